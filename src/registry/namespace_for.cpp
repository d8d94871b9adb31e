/*
 * Maps one path to a namespace. The path is anchored at the registry root when relative, resolved,
 * and cut to its text below the root with "/" separators. Every entry whose patterns match that
 * text is then weighed by specificity, and only the entries tied at the highest value are kept. A
 * single survivor wins. Several are sorted by name and either reported as ambiguous or settled by
 * the smallest name. A path outside the root, or one that no entry matches, gets the default
 * namespace.
 */
#include "registry/namespace_for.h"

#include "registry/registry_paths.h"

#include <algorithm>
#include <vector>

namespace mq::registry {

namespace fs = std::filesystem;

namespace {

// Backslashes become slashes and every leading "./" is dropped, so ".\a" becomes "./a" and then
// "a", and "././a" becomes "a" as well.
std::string relative_text(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  size_t from = 0;
  while (text.compare(from, 2, "./") == 0) from += 2;
  return text.substr(from);
}

}  // namespace

Expected<std::string, RegistryError> namespace_for(const NamespaceRegistry& registry, std::string_view path,
                                                   bool fail_on_ambiguity) {
  if (auto refused = refuse_nul(path)) return mq::unexpected(std::move(*refused));
  fs::path p(path);
  if (path.empty() || path.front() != '/') p = registry.root / p;
  // A path that does not exist is resolved as far as it does, so ".." and
  // links lead where they really lead whether or not the file is there.
  std::optional<std::string> below = text_below(registry.root, resolved_path(p));
  if (!below) return registry.default_namespace;
  const std::string text = relative_text(std::move(*below));

  // best starts at 0, so an entry whose patterns all begin with a wildcard (specificity 0) still
  // joins the candidates when nothing more specific matches.
  uint64_t best = 0;
  std::vector<const CompiledNamespace*> candidates;
  // One scratch is shared by every entry's automata for this path.
  glob::GlobScratch scratch;
  for (const CompiledNamespace& entry : registry.namespaces) {
    if (!entry.patterns.matches(text, scratch)) continue;
    if (entry.specificity > best) {
      best = entry.specificity;
      // A strictly more specific match discards all earlier candidates.
      candidates.assign(1, &entry);
    } else if (entry.specificity == best) {
      candidates.push_back(&entry);
    }
  }
  if (candidates.empty()) return registry.default_namespace;
  if (candidates.size() == 1) return candidates.front()->namespace_name;
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const CompiledNamespace* entry : candidates) names.push_back(entry->namespace_name);
  // Sorting makes both the fallback winner and the error's name list independent of the order of
  // entries in the file.
  std::sort(names.begin(), names.end());
  if (fail_on_ambiguity) return mq::unexpected(RegistryError::ambiguous(std::string(path), std::move(names)));
  return std::move(names.front());
}

}  // namespace mq::registry
