// The namespace of one path: the entries whose patterns match its text
// below the registry's root, settled by specificity, then by name.
#pragma once

#include "registry/namespace_registry.h"

#include <string>
#include <string_view>

namespace mq::registry {

// Relative paths are taken from the registry's root, never from the working
// directory. A path outside the root, or one no pattern matches, gets the
// default namespace. Several best matches are Ambiguous when
// `fail_on_ambiguity`, otherwise the smallest name wins.
Expected<std::string, RegistryError> namespace_for(const NamespaceRegistry& registry, std::string_view path,
                                                   bool fail_on_ambiguity);

}  // namespace mq::registry
