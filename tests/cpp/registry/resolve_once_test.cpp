// resolve_files walks the tree once for every pattern; here it is held to
// the plain reading it replaces, one whole walk per pattern in registry
// order with each pattern's regular expression, on drawn trees and
// registries, and its work to the size of the tree and the registry.
#include "registry/file_selector.h"
#include "registry/literal_prefix.h"
#include "registry/namespace_registry.h"
#include "registry/registry_paths.h"
#include "registry/resolve_files.h"
#include "regex_reference.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support/search_work.h"

namespace mq::registry {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// One walk per pattern, in registry order; a path's claims settled as each
// walk meets it; the first failure ends everything.
Expected<std::vector<NamespaceBinding>, RegistryError> resolve_pattern_by_pattern(const NamespaceRegistry& registry,
                                                                                  bool fail_on_ambiguity) {
  // Maps each selected path to its current claim: a pointer to the namespace name held in the
  // registry, which outlives this function, and that namespace's specificity.
  std::map<std::string, std::pair<const std::string*, uint64_t>> claims;
  for (const CompiledNamespace& entry : registry.namespaces) {
    for (const std::string& pattern : entry.patterns) {
      // Each pattern is first built with the real FileSelector, so a pattern that fails to build,
      // such as the test's "[", returns its error before any walk. Matching itself is done by the
      // regex-based ReferenceSelector.
      if (auto built = FileSelector::build(pattern); !built) return mq::unexpected(std::move(built.error()));
      const testing::ReferenceSelector selector(pattern);
      const std::string& root_text = registry.root.native();
      // This is the offset where the relative path begins. A root of "/r" (2 chars) gives 3,
      // skipping the separator, while "/r/" gives 3 as well.
      const size_t prefix = root_text.ends_with('/') ? root_text.size() : root_text.size() + 1;
      std::error_code ec;
      // With a missing root, ec is set here and the failure names the root.
      fs::recursive_directory_iterator it(registry.root, fs::directory_options::none, ec);
      auto failure = [](const std::string& at, std::error_code e) {
        return RegistryError::walk("cannot read directory " + quoted_path(at) + ": " + e.message());
      };
      if (ec) return mq::unexpected(failure(registry.root.native(), ec));
      for (const fs::recursive_directory_iterator end; it != end;) {
        std::error_code kind_ec;
        // symlink_status does not follow links, so the test's "link" to "a" is tested as a
        // non-directory. With the default options the iterator does not descend into it either.
        const bool directory = it->symlink_status(kind_ec).type() == fs::file_type::directory;
        const std::string path = it->path().native();
        const std::string relative = display_text(std::string_view(path).substr(prefix));
        switch (selector.test(relative, directory)) {
          // An excluded directory is not descended into, so nothing beneath it can be selected by
          // this pattern.
          case FileSelector::Verdict::Exclude: it.disable_recursion_pending(); break;
          case FileSelector::Verdict::Skip: break;
          case FileSelector::Verdict::Select: {
            // The claim is inserted only if the path has none; otherwise `at` refers to the
            // existing claim.
            auto [at, added] = claims.try_emplace(path, &entry.namespace_name, entry.specificity);
            auto& [name, specificity] = at->second;
            // The existing claim is kept when it is new, belongs to the same namespace (two
            // entries may share a name, as "n2" does in the test), or is more specific.
            if (added || *name == entry.namespace_name || specificity > entry.specificity) break;
            if (specificity < entry.specificity) {
              at->second = {&entry.namespace_name, entry.specificity};
              break;
            }
            // Equal specificity in different namespaces is a tie. The names are sorted so the
            // error text does not depend on which claim came first.
            std::vector<std::string> names{*name, entry.namespace_name};
            std::sort(names.begin(), names.end());
            if (fail_on_ambiguity) return mq::unexpected(RegistryError::ambiguous(display_text(path), names));
            // Without failing, the alphabetically smaller name wins, so the result does not depend
            // on registry order.
            if (entry.namespace_name < *name) name = &entry.namespace_name;
            break;
          }
        }
        // Incrementing can fail, for example on an unreadable directory; the failure names the
        // path of the entry just visited.
        it.increment(ec);
        if (ec) return mq::unexpected(failure(path, ec));
      }
    }
  }
  std::vector<NamespaceBinding> out;
  for (const auto& [path, claim] : claims) out.push_back({*claim.first, path});
  // Paths are ordered by path_text_less, component by component, so the text from both resolvers
  // can be compared line by line.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return path_text_less(a.path, b.path); });
  return out;
}

// Builds a registry in memory without a registry file. Each namespace's specificity is the largest
// pattern_specificity among its patterns, folded into the CompiledNamespace's starting value.
NamespaceRegistry registry_of(const fs::path& root, const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  NamespaceRegistry r;
  r.root = root;
  r.default_namespace = "default";
  for (const auto& [name, patterns] : entries) {
    CompiledNamespace n;
    n.namespace_name = name;
    n.patterns = PatternSet(patterns);
    for (const auto& p : patterns) n.specificity = std::max(n.specificity, pattern_specificity(p));
    r.namespaces.push_back(std::move(n));
  }
  return r;
}

// Flattens a result to text so a mismatch prints in full; errors are compared by message only.
std::string outcome(const Expected<std::vector<NamespaceBinding>, RegistryError>& r) {
  if (!r) return "error: " + r.error().message();
  std::string s;
  for (const auto& b : *r) s += b.path + " -> " + b.namespace_name + "\n";
  return s;
}

TEST(ResolveFilesOnce, AgreesWithOneWalkPerPattern) {
  // The fixed seed makes each failing round, reported by number, reproducible.
  std::mt19937 rng(80);
  const std::vector<std::string> files = {"a/x.qel", "a/b/y.txt", "a/b/c/x.qel", "b/x.qel", ".h/x.qel", "x.qel",
                                          "y.txt", "ab/x.qel", "a-b/y.txt", "b/a/x.qel", "sales/q.qel",
                                          "sales/deep/er/z.qel", "a b/x.qel", "[a]/y.txt", "!x"};
  const std::vector<std::string> pool = {"*", "*.qel", "a/**", "a/*", "/b", "b/", "!a", "!a/**", "#c", "**/x.qel",
                                         "a/**/x.qel", "[ab]/*", "{a,b}/**", ".*", "a", "x.qel", "\\!x", "sales/**",
                                         "sales/deep/**", "sa*", "a/b/", "a b/*", "\\[a]/*", "**", "b/**/", "!b/",
                                         "a/x.qel", "sales/*/er/**", "", "  ", "ab", "a?b/*", "x*", "*.txt", "a?b",
                                         "[ab]", "q.q*", "d", "er", "[!x]x.qel", "{a,sales}", "y.txt", "!x.qel",
                                         "b*/", "a[/]b", "deep", "sa[l]es", "a[!x]b", "s{a,x}les"};
  // "n2" is listed twice, so two entries can share a namespace and reach the same-name branch.
  const std::vector<std::string> names = {"n1", "n2", "n3", "n2"};
  for (int round = 0; round < 80; ++round) {
    TempTree tree;
    for (const auto& f : files)
      if (rng() % 3) tree.write(f, "");
    if (rng() % 4 == 0) fs::create_directory_symlink(tree.root() / "a", tree.root() / "link");
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    // Each round has 1 to 4 entries, each with 1 to 3 patterns from the pool.
    for (int e = 1 + static_cast<int>(rng() % 4); e > 0; --e) {
      std::vector<std::string> patterns;
      for (int p = 1 + static_cast<int>(rng() % 3); p > 0; --p) patterns.push_back(pool[rng() % pool.size()]);
      // About 1 entry in 25 adds a pattern that fails to build; both resolvers must report the
      // same error.
      if (rng() % 25 == 0) patterns.push_back("[");  // does not build
      entries.emplace_back(names[rng() % names.size()], patterns);
    }
    const bool missing_root = rng() % 15 == 0;
    const fs::path root = fs::canonical(tree.root()) / (missing_root ? "missing" : "");
    // In about 1 round in 15 the root is a child that does not exist, so both resolvers must
    // report a walk failure at the root.
    const NamespaceRegistry registry = registry_of(missing_root ? root : fs::canonical(tree.root()), entries);
    for (bool fail : {false, true}) {
      ASSERT_EQ(outcome(resolve_files(registry, fail)), outcome(resolve_pattern_by_pattern(registry, fail)))
          << "round " << round << (fail ? " failing on ties" : "");
    }
  }
}

// A name matched at any depth may take in a "/" through a set or an
// alternative, and so begin at a component other than the last.
TEST(ResolveFilesOnce, NamesAtAnyDepthAcrossComponents) {
  TempTree tree;
  tree.write("a/b/y.txt", "");
  tree.write("q/a-b", "");
  tree.write("x/zb/a", "");
  // "a[!x]b" holds no "/", so it is matched at any depth, and its set
  // matches the "/" of "a/b".
  const NamespaceRegistry registry =
      registry_of(fs::canonical(tree.root()), {{"n1", {"a[!x]b"}}, {"n2", {"[!x]b"}}, {"n3", {"y.t*"}}});
  // "a[!x]b" claims the directory a/b and the file q/a-b, "[!x]b" claims x/zb, and "y.t*" claims
  // a/b/y.txt. The reference check comes first, so a disagreement is reported before the exact
  // list.
  auto bindings = resolve_files(registry, false);
  EXPECT_EQ(outcome(bindings), outcome(resolve_pattern_by_pattern(registry, false)));
  ASSERT_TRUE(bindings);
  std::vector<std::string> found;
  for (const auto& b : *bindings)
    found.push_back(b.path.substr(fs::canonical(tree.root()).native().size()) + " " + b.namespace_name);
  EXPECT_EQ(found, (std::vector<std::string>{"/a/b n1", "/a/b/y.txt n3", "/q/a-b n1", "/x/zb n2"}));
}

// n namespaces, each over one of n folders of two files, by the folder
// or by a file's name at any depth.
SearchWork work_resolving(size_t n, bool by_name) {
  TempTree tree;
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (size_t i = 0; i < n; ++i) {
    const std::string folder = "folder" + std::to_string(i);
    tree.write(folder + "/a.qel", "");
    tree.write(folder + "/sub/b" + std::to_string(i) + ".qel", "");
    entries.push_back({"ns" + std::to_string(i), {by_name ? "b" + std::to_string(i) + ".q*" : folder + "/**"}});
  }
  const NamespaceRegistry registry = registry_of(fs::canonical(tree.root()), entries);
  SearchWork work;
  WorkTally::Tally tally(work);
  // Every pattern covers its own folder or file, so there are no ties; failing on ties makes any
  // stray overlap fail the test.
  auto bindings = resolve_files(registry, true);
  EXPECT_TRUE(bindings) << bindings.error().message();
  if (bindings) EXPECT_EQ(bindings->size(), (by_name ? 1 : 3) * n);
  return work;
}

// A walk of the whole tree for every pattern made this quadratic.
TEST(ResolveFilesOnce, WorkGrowsWithTheTreeAndTheRegistry) {
  for (bool by_name : {false, true}) {
    const SearchWork small = work_resolving(100, by_name), large = work_resolving(400, by_name);
    // The tree and registry both grow by 4. Linear work grows about 4 times and is allowed up to
    // 4.5 times, while a walk per pattern would grow about 16 times.
    EXPECT_LE(large.compared, small.compared * 9 / 2) << small.compared << " -> " << large.compared;
    EXPECT_LE(large.visited, small.visited * 9 / 2) << small.visited << " -> " << large.visited;
  }
}

}  // namespace
}  // namespace mq::registry
