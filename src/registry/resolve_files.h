// Every entry below the registry's root that some pattern selects, with its
// namespace. Each pattern is read as a gitignore line; one walk of the tree
// tests each entry against the patterns whose literal text begins its path
// (or one of its components, after a leading "**/"), and gives what a walk
// of its own for each pattern, in registry order, would give.
#pragma once

#include "registry/namespace_registry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mq::registry {

struct NamespaceBinding {
  std::string namespace_name;
  std::string path;  // absolute: root joined with the entry's path, as bytes
};

// Bindings sorted by path, component by component. A path claimed by
// several namespaces keeps the most specific; ties go to the smallest name,
// or are Ambiguous when `fail_on_ambiguity`.
Expected<std::vector<NamespaceBinding>, RegistryError> resolve_files(const NamespaceRegistry& registry,
                                                                     bool fail_on_ambiguity);

// Component-wise order of two absolute, normalised path texts: "/p/a/b"
// before "/p/a-b".
bool path_text_less(std::string_view a, std::string_view b);

}  // namespace mq::registry
