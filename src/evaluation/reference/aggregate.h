// Aggregations over graph collections: the simple form (a function over one
// member of each item, with an optional filter) and the comprehension form
// (a variable bound to each item, an optional time window, a predicate, a
// projection and an optional target unit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/expression.h"
#include "support/decimal.h"
#include "policy/policy_error.h"
#include "support/json_value.h"
#include "support/time.h"

namespace mq {

class Graph;

// COUNT gives an unsigned integer; SUM, MIN, MAX and AVG a floating-point
// number, or null when there is nothing to aggregate (SUM gives 0.0).
// `filter` may be null.
PolicyExpected<json::Value> evaluate_aggregation(AggregateFunction function, const Expression& collection,
                                           const std::optional<std::string>& field, const Expression* filter,
                                           const Graph& graph);

// Windows keep the items whose "timestamp" (else "created_at") is at or
// after now minus the window. The contributed values are collected, then
// read, converted and reduced in turn: with a target unit, each quantity
// value is converted from its own unit; plain numbers are taken as they are.
PolicyExpected<json::Value> evaluate_aggregation_comprehension(AggregateFunction function, std::string_view variable,
                                                         const Expression& collection,
                                                         const std::optional<WindowSpec>& window,
                                                         const Expression& predicate, const Expression& projection,
                                                         const std::optional<std::string>& target_unit,
                                                         const Graph& graph);

// The item's member `field` as a decimal: numbers through their shortest
// decimal text, decimal texts; none for anything else.
std::optional<Decimal> item_field_decimal(std::string_view field, const json::Value& item);

// Now minus the window: the earliest instant a windowed item may carry.
// Messages: the window duration's range, an invalid window unit.
PolicyExpected<DateTime> window_cutoff(const WindowSpec& window);

// Whether the item lies inside the window: its "timestamp" (or, when it
// has no such member, "created_at") is a date-time at or after the cutoff.
bool inside_window(const json::Value& item, const DateTime& cutoff);

// The name a simple aggregation's filter uses for its item ("flow",
// "entity", ..., kValueItemName).
std::string_view implicit_item_name(const Expression& collection);
// The item name over a collection that is a value, not a graph collection.
inline constexpr std::string_view kValueItemName = "item";

}  // namespace mq
