// A simple aggregation over a graph collection's records, its filter
// decided from the graph's columns a block at a time and its values folded
// from the columns where they hold them; records the columns leave
// undecided, and values they do not hold exactly, are read from the records
// in their place in the walk. Results and errors are those of filtering and
// folding record by record.
#pragma once

#include <optional>
#include <string>

#include "evaluation/compiled_condition.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "evaluation/records.h"
#include "support/json_value.h"

namespace mq {

// `filter` may be null (every record is kept); when set, its column_filter()
// is not null. Counting gives the records kept; any other function without
// a field, the missing-field error.
PolicyExpected<json::Value> aggregate_by_columns(AggregateFunction function, const std::optional<std::string>& field,
                                                 const RecordCollection& collection,
                                                 CompiledCondition::Walker* filter, const RecordReader& reader);

}  // namespace mq
