#include "registry/resolve_files.h"

#include "registry/file_selector.h"
#include "registry/registry_paths.h"
#include "support/hash_tables.h"

#include <algorithm>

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

// Walks the whole tree below `root` (links are entries, never followed)
// and calls `select(path)` for every entry the selector picks; a false
// answer ends the walk.
template <class Select>
Expected<void, RegistryError> walk(const fs::path& root, const FileSelector& selector, Select&& select) {
  const std::string& root_text = root.native();
  const size_t prefix = root_text.ends_with('/') ? root_text.size() : root_text.size() + 1;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return mq::unexpected(walk_failure(root.native(), ec));
  std::string relative;
  std::string current;
  for (const fs::recursive_directory_iterator end; it != end;) {
    const fs::path& path = it->path();
    bool is_directory = false;
    if (selector.needs_kind()) {
      std::error_code kind_ec;
      is_directory = it->symlink_status(kind_ec).type() == fs::file_type::directory;
    }
    relative = display_text(std::string_view(path.native()).substr(prefix));
    switch (selector.test(relative, is_directory)) {
      case FileSelector::Verdict::Select:
        if (!select(path.native())) return {};
        break;
      case FileSelector::Verdict::Exclude:
        it.disable_recursion_pending();  // a directory excluded is not entered
        break;
      case FileSelector::Verdict::Skip:
        break;
    }
    current = path.native();
    it.increment(ec);
    if (ec) return mq::unexpected(walk_failure(current, ec));
  }
  return {};
}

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
  TextMap<Claim> claims;
  std::optional<RegistryError> tie;
  for (const CompiledNamespace& entry : registry.namespaces) {
    for (const std::string& pattern : entry.patterns) {
      auto selector = FileSelector::build(pattern);
      if (!selector) return mq::unexpected(std::move(selector.error()));
      auto walked = walk(registry.root, *selector, [&](const std::string& path) {
        auto [at, inserted] = claims.try_emplace(path, Claim{&entry.namespace_name, entry.specificity});
        if (inserted) return true;
        Claim& held = at->second;
        if (*held.namespace_name == entry.namespace_name || held.specificity > entry.specificity) return true;
        if (held.specificity < entry.specificity) {
          held = Claim{&entry.namespace_name, entry.specificity};
          return true;
        }
        std::vector<std::string> names{*held.namespace_name, entry.namespace_name};
        std::sort(names.begin(), names.end());
        if (fail_on_ambiguity) {
          tie = RegistryError::ambiguous(display_text(path), std::move(names));
          return false;
        }
        if (entry.namespace_name < *held.namespace_name) held.namespace_name = &entry.namespace_name;
        return true;
      });
      if (!walked) return mq::unexpected(std::move(walked.error()));
      if (tie) return mq::unexpected(std::move(*tie));
    }
  }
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
