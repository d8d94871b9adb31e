/*
 * Folds one aggregate function over a graph collection a block at a time. Filter answers come from
 * the ColumnFilter when there is one. A fully decided block is counted, or folded from integer
 * columns, without touching records. Any other block is walked record by record through the
 * BlockSelector, which reads a record only where the value column needs it.
 */
#include "evaluation/column_aggregate.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "graph/graph.h"
#include "evaluation/block_selector.h"
#include "evaluation/column_filter.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/value_column.h"

namespace mq {

PolicyExpected<json::Value> aggregate_by_columns(AggregateFunction function, const std::optional<std::string>& field,
                                                 const RecordCollection& collection,
                                                 CompiledCondition::Walker* filter, const RecordReader& reader) {
  const Graph& graph = reader.graph();
  // Count, and any function without a field, read no values, so no value column is built.
  const bool reads = function != AggregateFunction::Count && field;
  std::optional<ValueColumn> values;
  if (reads) values.emplace(reader, collection.kind, *field);
  ColumnFilter* columns = filter ? filter->column_filter() : nullptr;
  const BlockSelector selector(graph, collection, filter);
  size_t kept = 0;
  DecimalFold fold(function);
  std::optional<PolicyError> error;
  auto walk_block = [&](size_t start, size_t len, const uint8_t* answers) {
    // A block the columns decide whole: count what is kept, add the values
    // when they are integers the column holds.
    size_t undecided = 0, holds = len;
    // Without answers, every record is kept. With answers, an answer shifted right by one is
    // non-zero only when undecided, and holds counts the records decided as kept.
    if (answers) {
      holds = 0;
      for (size_t i = 0; i < len; ++i) {
        undecided += answers[i] >> 1;
        holds += selector.decided_keeps(answers[i]);
      }
    }
    // A collection with an entity type always takes the record walk below.
    if (undecided == 0 && !collection.entity_type) {
      if (!reads) {
        kept += holds;
        return true;
      }
      auto keeps = [&](size_t i) { return !answers || selector.decided_keeps(answers[i]); };
      // When add_integers cannot fold the block from the column, the block falls through to the
      // record walk.
      if (values->add_integers(fold, start, len, keeps)) {
        kept += holds;
        return true;
      }
    }
    auto walked = selector.each_kept(start, len, answers, every_position, [&](size_t, size_t position) {
      ++kept;
      if (values) values->add(fold, position, [&] { return record_at(graph, collection.kind, position); });
      return true;
    });
    if (!walked) error = std::move(walked).error();
    return walked.has_value();
  };
  if (columns) {
    columns->each_block(walk_block);
  } else {
    // Without columns, the records are cut into blocks of kBlock, with the last one shorter, and
    // each block is charged to EvaluationWork just as ColumnFilter::decide charges the blocks it
    // decides.
    const size_t n = record_count(graph, collection.kind);
    for (size_t start = 0; start < n; start += ColumnFilter::kBlock) {
      const size_t len = std::min(ColumnFilter::kBlock, n - start);
      EvaluationWork::walk(len);
      walk_block(start, len, nullptr);
    }
  }
  if (error) return unexpected(std::move(*error));
  return simple_aggregation_result(function, field.has_value(), kept, fold);
}

}  // namespace mq
