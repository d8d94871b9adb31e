// Reading the text of a registry file (".qel-registry.toml") into its raw
// shape, before any of its values is checked for meaning:
//
//   version = 1                      integer 0..255, required
//   default_namespace = "default"    string, optional
//   [[namespaces]]                   tables, or [name, [patterns]] arrays
//   namespace = "sales"              string, required
//   patterns = ["sales/**"]          array of strings, required
//
// Keys other than these are ignored at both levels.
#pragma once

#include "registry/registry_error.h"
#include "support/expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

struct RawNamespace {
  std::string namespace_name;
  std::vector<std::string> patterns;
};

struct RawRegistry {
  uint8_t version = 0;
  std::optional<std::string> default_namespace;
  std::vector<RawNamespace> namespaces;
};

// Reads `text` (valid UTF-8) as TOML; every failure is a Parse error whose
// one-line message names a line and a column.
Expected<RawRegistry, RegistryError> read_registry_text(std::string_view text);

}  // namespace mq::registry
