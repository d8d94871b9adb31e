#include "evaluation/column_aggregate.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "graph/graph.h"
#include "evaluation/column_filter.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/value_column.h"

namespace mq {

PolicyExpected<json::Value> aggregate_by_columns(AggregateFunction function, const std::optional<std::string>& field,
                                                 const RecordCollection& collection,
                                                 CompiledCondition::Walker* filter, const RecordReader& reader) {
  const Graph& graph = reader.graph();
  const bool reads = function != AggregateFunction::Count && field;
  std::optional<ValueColumn> values;
  if (reads) values.emplace(reader, collection.kind, *field);
  ColumnFilter* columns = filter ? filter->column_filter() : nullptr;
  // A filter that expands to no literal holds for no record it decides.
  const uint8_t decided_holds = !filter || filter->literal() ? 1 : 0;
  size_t kept = 0;
  DecimalFold fold(function);
  std::optional<PolicyError> error;
  auto record = [&](size_t position) { return record_at(graph, collection.kind, position); };
  auto keep = [&](size_t position) {
    ++kept;
    if (values) values->add(fold, position, [&] { return record(position); });
  };
  auto walk_block = [&](size_t start, size_t len, const uint8_t* answers) {
    // A block the columns decide whole: count what is kept, add the values
    // when they are integers the column holds.
    size_t undecided = 0, holds = len;
    if (answers) {
      holds = 0;
      for (size_t i = 0; i < len; ++i) {
        undecided += answers[i] >> 1;
        holds += answers[i] & decided_holds;
      }
    }
    if (undecided == 0 && !collection.entity_type) {
      if (!reads) {
        kept += holds;
        return true;
      }
      auto keeps = [&](size_t i) { return !answers || (answers[i] & decided_holds); };
      if (values->add_integers(fold, start, len, keeps)) {
        kept += holds;
        return true;
      }
    }
    for (size_t i = 0; i < len; ++i) {
      const size_t position = start + i;
      const bool decided = answers && answers[i] != ColumnFilter::kUndecided;
      if (decided && !(answers[i] & decided_holds)) continue;
      if (collection.entity_type && !collection.contains(record(position))) continue;
      if (answers && !decided) {
        auto holds = filter->holds(record(position));
        if (!holds) {
          error = std::move(holds).error();
          return false;
        }
        if (!*holds) continue;
      }
      keep(position);
    }
    return true;
  };
  if (columns) {
    columns->each_block(walk_block);
  } else {
    const size_t n = record_count(graph, collection.kind);
    for (size_t start = 0; start < n; start += ColumnFilter::kBlock)
      walk_block(start, std::min(ColumnFilter::kBlock, n - start), nullptr);
  }
  if (error) return unexpected(std::move(*error));
  return simple_aggregation_result(function, field.has_value(), kept, fold);
}

}  // namespace mq
