// Deterministic identifiers of named model elements: the same element
// declared in the same namespace has the same identity on every machine.
#pragma once

#include <string_view>

#include "support/uuid.h"

namespace mq {

// Name-based (v5, SHA-1) UUID of namespace + "::" + name under the DNS
// namespace. Nothing is trimmed or case-folded.
Uuid concept_id(std::string_view ns, std::string_view name);

// Identifier of an entity instance: the name hashed is entity_type + ":" + name.
Uuid instance_concept_id(std::string_view ns, std::string_view entity_type, std::string_view name);

}  // namespace mq
