// Constraints on typed field values: decimal bounds, length and item-count
// bounds, and a pattern of the graph.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/decimal.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {
namespace json { class Writer; }

struct FieldConstraint {
  enum class Kind : uint8_t { Min, Max, ExclusiveMin, ExclusiveMax, MinLength, MaxLength, MinItems, MaxItems, Pattern };

  Kind kind = Kind::Min;
  Decimal bound;       // Min .. ExclusiveMax
  uint32_t count = 0;  // MinLength .. MaxItems
  Uuid pattern;        // Pattern

  static FieldConstraint decimal_bound(Kind k, Decimal b) { return FieldConstraint{k, b, 0, {}}; }
  static FieldConstraint count_bound(Kind k, uint32_t n) { return FieldConstraint{k, {}, n, {}}; }
  static FieldConstraint pattern_ref(Uuid id) { return FieldConstraint{Kind::Pattern, {}, 0, id}; }

  bool is_decimal_bound() const { return kind <= Kind::ExclusiveMax; }
  bool is_count_bound() const { return kind >= Kind::MinLength && kind <= Kind::MaxItems; }

  // "min", "max", "exclusive_min", ..., "pattern".
  std::string_view kind_name() const;

  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

}  // namespace mq
