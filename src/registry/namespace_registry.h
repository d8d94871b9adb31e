// A loaded namespace registry: which namespace each source file of a
// project belongs to, read from the project's ".qel-registry.toml".
//
// Loading reads the file and checks it in this order: readable, UTF-8, TOML
// of the right shape, version 1, at least one entry, a root that can be made
// canonical, then per entry: patterns present and every one compiling.
#pragma once

#include "registry/pattern_set.h"
#include "registry/registry_error.h"
#include "support/expected.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

inline constexpr std::string_view kRegistryFileName = ".qel-registry.toml";
// The largest registry file read; the file is read whole.
inline constexpr uint64_t kMaxRegistryFileBytes = 16ull << 20;

struct CompiledNamespace {
  std::string namespace_name;
  PatternSet patterns;                // as written, in order; plain glob rules
  uint64_t specificity = 0;           // the largest of the patterns'
};

struct NamespaceRegistry {
  std::filesystem::path root;  // canonical directory of the registry file
  std::string default_namespace;
  std::vector<CompiledNamespace> namespaces;
};

// Loads the registry file at `path` (relative paths from the working
// directory).
Expected<NamespaceRegistry, RegistryError> load_registry(std::string_view path);

// Looks for ".qel-registry.toml" from `path` (its directory when it names a
// regular file) upward and loads the nearest; nothing when there is none.
Expected<std::optional<NamespaceRegistry>, RegistryError> discover_registry(std::string_view path);

}  // namespace mq::registry
