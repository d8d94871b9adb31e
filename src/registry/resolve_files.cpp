#include "registry/resolve_files.h"

#include "registry/file_selector.h"
#include "registry/prefix_index.h"
#include "registry/registry_paths.h"
#include "support/hash_tables.h"
#include "support/search_work.h"

#include <algorithm>
#include <optional>

namespace mq::registry {

namespace fs = std::filesystem;

namespace {

struct Claim {
  const std::string* namespace_name;
  uint64_t specificity;
};

RegistryError walk_failure(const std::string& directory, std::error_code ec) {
  std::string text = "cannot read directory ";
  text += quoted_path(directory);
  text += ": ";
  text += ec.message();
  return RegistryError::walk(std::move(text));
}

enum class Step { Next, Skip, Stop };  // go on (entering a directory), go on without entering it, end

// Walks the whole tree below `root` (links are entries, never followed)
// and asks `visit(path, relative, entry)` at every entry, in the order the
// system lists each directory.
template <class Visit>
Expected<void, RegistryError> walk_tree(const fs::path& root, Visit&& visit) {
  const std::string& root_text = root.native();
  const size_t prefix = root_text.ends_with('/') ? root_text.size() : root_text.size() + 1;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return mq::unexpected(walk_failure(root.native(), ec));
  std::string relative;
  std::string current;
  for (const fs::recursive_directory_iterator end; it != end;) {
    SearchWork::visit();
    const fs::path& path = it->path();
    relative = display_text(std::string_view(path.native()).substr(prefix));
    switch (visit(path.native(), std::string_view(relative), *it)) {
      case Step::Stop: return {};
      case Step::Skip: it.disable_recursion_pending(); break;
      case Step::Next: break;
    }
    current = path.native();
    it.increment(ec);
    if (ec) return mq::unexpected(walk_failure(current, ec));
  }
  return {};
}

bool is_directory(const fs::directory_entry& entry) {
  std::error_code kind_ec;
  return entry.symlink_status(kind_ec).type() == fs::file_type::directory;
}

// The walk of one excluding pattern alone: it selects nothing, but leaves
// out the directories it excludes, so only its own walk says whether and
// where it fails.
Expected<void, RegistryError> walk_excluding(const fs::path& root, const FileSelector& selector) {
  glob::GlobScratch scratch;
  return walk_tree(root, [&](const std::string&, std::string_view relative, const fs::directory_entry& entry) {
    const bool directory = selector.needs_kind() && is_directory(entry);
    return selector.test(relative, directory, scratch) == FileSelector::Verdict::Exclude ? Step::Skip : Step::Next;
  });
}

struct Pattern {
  const CompiledNamespace* entry;
  FileSelector selector;
};

}  // namespace

bool path_text_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // The separator ends a component, so it sorts before every byte.
    const unsigned ca = a[i] == '/' ? 0u : static_cast<unsigned char>(a[i]) + 1u;
    const unsigned cb = b[i] == '/' ? 0u : static_cast<unsigned char>(b[i]) + 1u;
    return ca < cb;
  }
  return a.size() < b.size();
}

Expected<std::vector<NamespaceBinding>, RegistryError> resolve_files(const NamespaceRegistry& registry,
                                                                     bool fail_on_ambiguity) {
  // The patterns in registry order, up to the first that does not build.
  std::vector<Pattern> patterns;
  std::optional<RegistryError> glob_failure;
  for (const CompiledNamespace& entry : registry.namespaces) {
    for (const std::string& pattern : entry.patterns) {
      auto selector = FileSelector::build(pattern);
      if (!selector) {
        glob_failure = std::move(selector.error());
        break;
      }
      patterns.push_back({&entry, std::move(*selector)});
    }
    if (glob_failure) break;
  }
  PrefixIndex index;
  for (uint32_t i = 0; i < patterns.size(); ++i) {
    const FileSelector& selector = patterns[i].selector;
    if (!selector.selects()) continue;
    if (std::optional<std::string_view> text = selector.component_literal_prefix()) index.add_at_component(*text, i);
    else index.add_path(selector.literal_prefix(), i);
  }
  index.seal();

  // One walk for every pattern. Each pattern's own walk would meet the same
  // entries in the same order, so the outcome is what the patterns, taken
  // one whole walk after another, would give: a path's claims are settled
  // in pattern order, and the failure reported is the first by pattern, then
  // by place in the walk.
  TextMap<Claim> claims;
  struct Tie {
    uint32_t pattern;
    RegistryError error;
  };
  std::optional<Tie> tie;  // the tie met first by pattern, then by place in the walk
  std::vector<uint32_t> candidates;
  glob::GlobScratch scratch;
  auto visit = [&](const std::string& path, std::string_view relative, const fs::directory_entry& entry) {
    index.candidates(relative, candidates);
    std::optional<bool> directory;
    Claim* held = nullptr;
    for (uint32_t i : candidates) {
      if (tie && tie->pattern <= i) break;  // a tie by an earlier pattern is reported first
      const FileSelector& selector = patterns[i].selector;
      if (selector.needs_kind() && !directory) directory = is_directory(entry);
      if (selector.test(relative, directory.value_or(false), scratch) != FileSelector::Verdict::Select) continue;
      const CompiledNamespace& claimant = *patterns[i].entry;
      if (!held) {
        held = &claims.try_emplace(path, Claim{&claimant.namespace_name, claimant.specificity}).first->second;
        continue;
      }
      if (*held->namespace_name == claimant.namespace_name || held->specificity > claimant.specificity) continue;
      if (held->specificity < claimant.specificity) {
        *held = Claim{&claimant.namespace_name, claimant.specificity};
        continue;
      }
      std::vector<std::string> names{*held->namespace_name, claimant.namespace_name};
      std::sort(names.begin(), names.end());
      if (fail_on_ambiguity) {
        tie = Tie{i, RegistryError::ambiguous(display_text(path), std::move(names))};
        break;
      }
      if (claimant.namespace_name < *held->namespace_name) held->namespace_name = &claimant.namespace_name;
    }
    return Step::Next;
  };
  Expected<void, RegistryError> walked;
  if (!patterns.empty()) walked = walk_tree(registry.root, visit);
  for (uint32_t i = 0; i < patterns.size(); ++i) {
    if (tie && tie->pattern == i) return mq::unexpected(std::move(tie->error));
    if (walked) continue;
    // Every walk that enters all it meets fails where this one failed; one
    // that leaves directories out may fail elsewhere, or not at all.
    if (!patterns[i].selector.excludes()) return mq::unexpected(std::move(walked.error()));
    if (auto own = walk_excluding(registry.root, patterns[i].selector); !own) return mq::unexpected(std::move(own.error()));
  }
  if (glob_failure) return mq::unexpected(std::move(*glob_failure));
  std::vector<std::pair<const std::string*, const Claim*>> order;
  order.reserve(claims.size());
  for (const auto& [path, claim] : claims) order.emplace_back(&path, &claim);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return path_text_less(*a.first, *b.first); });
  std::vector<NamespaceBinding> bindings;
  bindings.reserve(order.size());
  for (const auto& [path, claim] : order) bindings.push_back(NamespaceBinding{*claim->namespace_name, *path});
  return bindings;
}

}  // namespace mq::registry
