// namespace_for and resolve_files over drawn registries (long literal
// patterns, patterns that begin with a wildcard, patterns whose literal
// text overlaps, many namespaces, names repeated) and drawn trees, held to
// the plain reading: each pattern's regular expression on its own, entries
// in registry order, settled by specificity and then by name.
#include "registry/literal_prefix.h"
#include "registry/namespace_for.h"
#include "registry/namespace_registry.h"
#include "registry/resolve_files.h"
#include "regex_reference.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace mq::registry {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

const std::string kLong = std::string(120, 'l');
// Directory and pattern texts built from these two share long literal runs that part only near
// their end.
const std::string kLonger = std::string(119, 'l') + "m";  // shares all but its last byte with kLong

// One draw in four takes a pattern from `wild`. The rest join a head to a tail, and heads include
// the empty text, "/", "!" and an escaped "!", so the leading characters that the gitignore
// reading treats specially are drawn as well.
std::string draw_pattern(std::mt19937& rng) {
  static const std::vector<std::string> heads = {"",          "src/", "src/a",      "a",   kLong, kLong + "/",
                                                 kLong + "/a", "ab",   kLonger,      ".e",  "s",   kLong.substr(0, 60),
                                                 "src/ab/",   "b/",   "x.q",        "\\!", "/",   "!"};
  static const std::vector<std::string> tails = {"",     "*",      "**",     "/**",   "*.qel", "?",    "[ab]*",
                                                 "/*",   "{x,y}.*", "/**/x*", "/",     "*/",    "[!a]", "{,b}"};
  static const std::vector<std::string> wild = {"*.qel", "**/x.qel", "{a,b}*", "[!s]*", "?*",  "*",
                                                "**",    "*/*.txt",  "**/" + kLong + "/**", "#c", "[ab]/**",
                                                "**/src/a*", "**/ab/x.q*", "**/x.qel", "**/**/s"};
  if (rng() % 4 == 0) return wild[rng() % wild.size()];
  return heads[rng() % heads.size()] + tails[rng() % tails.size()];
}

// Draws 2 to 15 paths, about one in four at the top level. The set drops repeated draws.
std::vector<std::string> draw_files(std::mt19937& rng) {
  static const std::vector<std::string> dirs = {"src", "a", "ab", "b", kLong, kLonger, ".e", "src/ab", "src/a",
                                                kLong + "/a", "\xc3\xa9"};
  static const std::vector<std::string> names = {"x.qel", "y.txt", ".env", "x.q", "ab", kLong, "s", "!b"};
  std::set<std::string> files;
  for (int n = 2 + static_cast<int>(rng() % 14); n > 0; --n) {
    const std::string name = names[rng() % names.size()];
    files.insert(rng() % 4 == 0 ? name : dirs[rng() % dirs.size()] + "/" + name);
  }
  // A file where another draw wants a directory of the same name is dropped.
  std::vector<std::string> out;
  for (const std::string& f : files) {
    bool clash = false;
    // Example: with both "ab" and "ab/x.qel" drawn, "ab" is dropped, since it cannot be both a
    // file and a directory.
    for (const std::string& g : files) clash |= g.size() > f.size() && g.starts_with(f + "/");
    if (!clash) out.push_back(f);
  }
  return out;
}

// Builds the registry in memory, without the loader, with 1 to 30 entries. Names repeat across
// entries, and "n2" is listed twice, so it is drawn more often.
NamespaceRegistry draw_registry(std::mt19937& rng, const fs::path& root) {
  static const std::vector<std::string> names = {"n1", "n2", "n3", "n4", "n5", "n2", "sales", "billing"};
  NamespaceRegistry r;
  r.root = root;
  r.default_namespace = "default";
  for (int e = 1 + static_cast<int>(rng() % 30); e > 0; --e) {
    CompiledNamespace entry;
    entry.namespace_name = names[rng() % names.size()];
    std::vector<std::string> patterns;
    for (int p = 1 + static_cast<int>(rng() % 3); p > 0; --p) {
      std::string pattern = draw_pattern(rng);
      // Patterns the loader would refuse are left out, and an entry left with no patterns is
      // skipped below.
      if (!check_pattern_set({pattern})) continue;  // the loader would refuse the registry
      // As in a loaded registry, an entry's specificity is the largest among its kept patterns.
      entry.specificity = std::max(entry.specificity, pattern_specificity(pattern));
      patterns.push_back(std::move(pattern));
    }
    if (patterns.empty()) continue;
    entry.patterns = PatternSet(std::move(patterns));
    r.namespaces.push_back(std::move(entry));
  }
  return r;
}

// Walks the entries in order and keeps only those where some pattern matches the whole path under
// the plain glob rules. A strictly higher specificity clears the names kept so far, and an equal
// one adds its name.
std::string reference_namespace_for(const NamespaceRegistry& registry, const std::string& text, bool fail) {
  uint64_t best = 0;
  std::vector<std::string> names;
  for (const CompiledNamespace& entry : registry.namespaces) {
    if (!testing::reference_plain_match(entry.patterns.texts(), text)) continue;
    if (entry.specificity > best) names.clear();
    if (entry.specificity >= best) {
      best = entry.specificity;
      names.push_back(entry.namespace_name);
    }
  }
  if (names.empty()) return registry.default_namespace;
  // Sorting puts the smallest name first, which is the tie's winner when `fail` is off. With
  // `fail` on, the sorted names go into the ambiguity message.
  std::sort(names.begin(), names.end());
  if (names.size() > 1 && fail) return "error: " + RegistryError::ambiguous(text, names).message();
  return names.front();
}

std::string namespace_outcome(const Expected<std::string, RegistryError>& r) {
  return r ? *r : "error: " + r.error().message();
}

// One walk per pattern with its regular expression, claims settled as each
// walk meets a path; the first failure ends everything.
std::string reference_resolve(const NamespaceRegistry& registry, bool fail) {
  // Maps each claimed absolute path to the namespace holding it and that entry's specificity.
  std::map<std::string, std::pair<std::string, uint64_t>> claims;
  // The extra 1 also strips the slash after the root, leaving the path relative to the root.
  const size_t prefix = registry.root.native().size() + 1;
  for (const CompiledNamespace& entry : registry.namespaces) {
    for (const std::string& pattern : entry.patterns) {
      // A pattern that FileSelector refuses ends the whole reference with its message, before that
      // pattern walks anything.
      if (auto built = FileSelector::build(pattern); !built) return "error: " + built.error().message();
      const testing::ReferenceSelector selector(pattern);
      for (auto it = fs::recursive_directory_iterator(registry.root); it != fs::recursive_directory_iterator();
           ++it) {
        const std::string path = it->path().native();
        // `symlink_status` keeps a link to a directory from counting as a directory.
        const bool directory = it->symlink_status().type() == fs::file_type::directory;
        const FileSelector::Verdict verdict = selector.test(path.substr(prefix), directory);
        // An excluded entry stops the walk from descending below it, so nothing beneath an
        // excluded directory is tested.
        if (verdict == FileSelector::Verdict::Exclude) it.disable_recursion_pending();
        if (verdict != FileSelector::Verdict::Select) continue;
        auto [at, added] = claims.try_emplace(path, entry.namespace_name, entry.specificity);
        auto& [name, specificity] = at->second;
        // Nothing changes when the path was just claimed, when the same name claims it again, or
        // when the holding claim has a higher specificity.
        if (added || name == entry.namespace_name || specificity > entry.specificity) continue;
        if (specificity < entry.specificity) {
          at->second = {entry.namespace_name, entry.specificity};
          continue;
        }
        // Equal specificity with different names: with `fail`, the first such tie ends the
        // reference with the sorted pair. Otherwise the smaller name keeps the path, e.g.
        // "billing" over "sales".
        std::vector<std::string> names{name, entry.namespace_name};
        std::sort(names.begin(), names.end());
        if (fail) return "error: " + RegistryError::ambiguous(path, names).message();
        name = std::min(name, entry.namespace_name);
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> sorted(claims.size());
  std::transform(claims.begin(), claims.end(), sorted.begin(),
                 [](const auto& c) { return std::make_pair(c.first, c.second.first); });
  // Bindings are listed in `path_text_less` order rather than the map's own order.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return path_text_less(a.first, b.first); });
  std::string out;
  // One "path -> name" line per binding, the same format `resolve_outcome` prints.
  for (const auto& [path, name] : sorted) out += path + " -> " + name + "\n";
  return out;
}

std::string resolve_outcome(const Expected<std::vector<NamespaceBinding>, RegistryError>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& b : *r) out += b.path + " -> " + b.namespace_name + "\n";
  return out;
}

TEST(RegistrySweep, BothOperationsAgreeWithEachPatternsRegularExpression) {
  std::mt19937 rng(121);
  // `bound` counts bindings and `ties` counts ambiguous outcomes, so the test can show the draws
  // reach both cases.
  int bound = 0, ties = 0;
  for (int round = 0; round < 120; ++round) {
    TempTree tree;
    const std::vector<std::string> files = draw_files(rng);
    for (const std::string& f : files) tree.write(f, "");
    // The canonical root keeps the registry root and the walked paths in the same form.
    const fs::path root = fs::canonical(tree.root());
    const NamespaceRegistry registry = draw_registry(rng, root);

    // Every file and directory of the tree, and paths that do not exist.
    std::set<std::string> queries;
    // Every file and every directory above it is queried.
    for (const std::string& f : files) {
      queries.insert(f);
      for (size_t at = f.find('/'); at != std::string::npos; at = f.find('/', at + 1)) queries.insert(f.substr(0, at));
    }
    // Odd draws append "/missing.qel", so some queried paths exist nowhere in the tree.
    for (int q = 0; q < 6; ++q) queries.insert(draw_files(rng).front() + (q % 2 ? "/missing.qel" : ""));
    for (bool fail : {false, true}) {
      for (const std::string& query : queries) {
        const std::string expected = reference_namespace_for(registry, query, fail);
        ASSERT_EQ(namespace_outcome(namespace_for(registry, query, fail)), expected)
            << "round " << round << " path " << query << (fail ? " failing on ties" : "");
        ties += expected.starts_with("error: ");
      }
      const std::string expected = reference_resolve(registry, fail);
      ASSERT_EQ(resolve_outcome(resolve_files(registry, fail)), expected)
          << "round " << round << (fail ? " failing on ties" : "");
      // Each line of the expected output is one binding.
      bound += static_cast<int>(std::count(expected.begin(), expected.end(), '\n'));
    }
  }
  // The draw meets bindings and ties, not only misses.
  EXPECT_GT(bound, 500);
  // These thresholds fail the test if the draws stop producing bindings or ties.
  EXPECT_GT(ties, 50);
}

}  // namespace
}  // namespace mq::registry
