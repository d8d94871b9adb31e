/*
 * Builds name-based identifiers by hashing the text namespace "::" name under the DNS namespace.
 * An instance's name is first joined to its entity type with ":".
 */
#include "identity/concept_id.h"

#include <string>

namespace mq {

Uuid concept_id(std::string_view ns, std::string_view name) {
  std::string text;
  text.reserve(ns.size() + 2 + name.size());
  text.append(ns).append("::").append(name);
  return new_uuid_v5(kNamespaceDns, text);
}

// For example, ns "a", type "T" and name "x" hash the text "a::T:x".
Uuid instance_concept_id(std::string_view ns, std::string_view entity_type, std::string_view name) {
  std::string joined;
  joined.reserve(entity_type.size() + 1 + name.size());
  joined.append(entity_type).append(":").append(name);
  return concept_id(ns, joined);
}

}  // namespace mq
