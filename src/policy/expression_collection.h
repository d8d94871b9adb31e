// How a tree holds the collection a quantifier, aggregation or group walks:
// a variable named after it, the typed form `entity_instances of "Type"`
// as the name "entity_instances:Type".
#pragma once

#include <optional>
#include <string_view>

#include "policy/expression.h"

namespace mq {

inline constexpr std::string_view kEntityInstancesOfPrefix = "entity_instances:";

// The type a collection names in the typed form, when it is written so.
inline std::optional<std::string_view> entity_instances_type(const Expression& collection) {
  const auto* v = collection.as<expr::Variable>();
  if (!v || !v->name.starts_with(kEntityInstancesOfPrefix)) return std::nullopt;
  return std::string_view(v->name).substr(kEntityInstancesOfPrefix.size());
}

}  // namespace mq
