// The values of the non-boolean parts of an expanded policy expression, and
// the operand tests both evaluators share: texts, quantities, comparisons
// across units and the role test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "policy/expression.h"
#include "support/decimal.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class Graph;

// A decimal with an optional unit symbol; without unit it is a plain number.
struct Quantity {
  Decimal value;
  std::optional<std::string> unit;
};

// {"__quantity_unit": unit, "__quantity_value": decimal text, scale kept}
json::Value quantity_object(const Decimal& value, std::string unit);

// Literals, quantities, timestamps, intervals, members of named entities
// and resources, unit casts and aggregations.
PolicyExpected<json::Value> resolve_runtime_value(const Expression& e, const Graph& graph);

// The value of a Literal node; "Expected literal value" otherwise.
PolicyExpected<json::Value> literal_value(const Expression& e);

// The operand's value (literal, else run-time) as a text.
PolicyExpected<std::string> string_operand(const Expression& e, const Graph& graph);

// The operand's value (literal, else run-time) as a quantity.
PolicyExpected<Quantity> quantity_operand(const Expression& e, const Graph& graph);

// Numbers, numeric texts and quantity objects; none for other values.
PolicyExpected<std::optional<Quantity>> quantity_from_object(const json::Value& v);

// Texts (plain or scientific), integers exactly, floats by the decimal
// type's conversion.
PolicyExpected<Decimal> decimal_from_value(const json::Value& v);

// Two-valued ordering comparison of two quantity operands; `op` is one of
// GreaterThan, LessThan, GreaterThanOrEqual, LessThanOrEqual.
PolicyExpected<bool> compare_quantities(const Expression& left, const Expression& right, const Graph& graph,
                                        BinaryOp op);

// The two values in one unit (the left one's), or none when they cannot be
// compared. Fails only when the unit registry cannot be read.
PolicyExpected<std::optional<std::pair<Decimal, Decimal>>> align_quantities(const std::optional<Quantity>& left,
                                                                      const std::optional<Quantity>& right);

// The HasRole operator: whether the left value names (or holds) a role
// equal to the right text, ignoring ASCII case.
PolicyExpected<bool> has_role(const Expression& left, const Expression& right, const Graph& graph);

}  // namespace mq
