// Simple aggregations and comprehensions walked where their items are: a
// graph collection's records read in place (decided from the graph's
// columns where they can be), a group's items, or resolved items. Each
// filter, predicate and projection is a compiled part bound to the
// enclosing variables' values, so no item's condition is substituted or
// expanded; the result and the first error are those of the expansion.
#pragma once

#include "evaluation/bindings.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

// The aggregation over `source`; `filter` (with `compiled`, the part it
// walks) is null when the aggregation has none.
PolicyExpected<json::Value> aggregate_in_place(const expr::Aggregation& a, const Source& source,
                                               const CompiledCondition* compiled, CompiledCondition::Walker* filter,
                                               const RecordReader& reader);

// The comprehension over `source`: `selects` walks its predicate and
// `projects` its projection, each value folded as it arrives (converted
// into the target unit, when there is one).
PolicyExpected<json::Value> comprehend_in_place(const expr::AggregationComprehension& c, const Source& source,
                                                CompiledCondition::Walker& selects,
                                                CompiledCondition::Walker& projects, const RecordReader& reader);

}  // namespace mq
