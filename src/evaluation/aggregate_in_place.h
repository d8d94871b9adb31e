// Simple aggregations and comprehensions walked where their items are: a
// graph collection's records read in place (decided from the graph's
// columns where they can be), a group's items, or resolved items. Each
// filter, predicate and projection is a compiled part bound to the
// enclosing variables' values, so no item's condition is substituted or
// expanded, or a filter or predicate the bound walk expands for each item
// (one holding a join); the result and the first error are those of the
// expansion.
#pragma once

#include "evaluation/bindings.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/part_outcomes.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

// The aggregation over `source`; `filter` (with `compiled`, the part it
// walks) is null when the aggregation has none, or when `bound` tests
// each item in its place.
PolicyExpected<json::Value> aggregate_in_place(const expr::Aggregation& a, const Source& source,
                                               const CompiledCondition* compiled, CompiledCondition::Walker* filter,
                                               const RecordReader& reader, const BoundTest* bound = nullptr);

// The comprehension over `source`: `selects` walks its predicate (or,
// when it is null, `bound` tests each item) and `projects` its
// projection (or, when it is null, `bound_projection` expands it for each
// item), each value folded as it arrives (converted into the target unit,
// when there is one). `projections_only`: only the projections' errors
// are wanted, the values not folded.
PolicyExpected<json::Value> comprehend_in_place(const expr::AggregationComprehension& c, const Source& source,
                                                CompiledCondition::Walker* selects,
                                                CompiledCondition::Walker* projects, const RecordReader& reader,
                                                const BoundTest* bound = nullptr,
                                                const BoundValue* bound_projection = nullptr,
                                                bool projections_only = false);

}  // namespace mq
