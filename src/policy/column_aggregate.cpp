#include "policy/column_aggregate.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "graph/graph.h"
#include "policy/column_filter.h"
#include "policy/decimal_fold.h"

namespace mq {
namespace {

// Adds a kept record's value of one field to the fold, from a column where
// it holds the value exactly.
class ValueColumn {
 public:
  ValueColumn(const RecordReader& reader, RecordKind kind, const std::string& key)
      : reader_(reader), key_(key), field_(record_field(kind, key)) {
    if (field_ == RecordField::Quantity) {
      quantities_ = reader.graph().flow_quantities().data();
    } else if (field_ == RecordField::Attribute) {
      numbers_ = attribute_number_column(reader, kind, key);
      values_ = numbers_->values.data();
      kinds_ = numbers_->is_number.data();
    }
  }

  // Adds the values of the block's records that `kept(i)` keeps when the
  // column holds every one of them as an integer; false, adding nothing,
  // otherwise.
  template <class Kept>
  bool add_integers(DecimalFold& fold, size_t start, size_t len, Kept&& kept) const {
    if (!kinds_ && !quantities_) return false;
    int64_t integers[ColumnFilter::kBlock];
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
      if (!kept(i)) continue;
      const size_t position = start + i;
      if (kinds_) {
        if (kinds_[position] != NumberColumn::kInteger) return false;
        integers[n++] = static_cast<int64_t>(values_[position]);
      } else if (!DecimalFold::whole(quantities_[position], integers[n++])) {
        return false;
      }
    }
    fold.add_integers(integers, n);
    return true;
  }

  // The record at `position`; `record()` gives it when the column does
  // not hold its value.
  template <class Record>
  void add(DecimalFold& fold, size_t position, Record&& record) const {
    if (quantities_ && fold.add_whole(quantities_[position])) return;
    if (kinds_ && kinds_[position] == NumberColumn::kInteger)
      return fold.add_integer(static_cast<int64_t>(values_[position]));
    add_record_field(fold, reader_, record(), field_, key_);
  }

 private:
  const RecordReader& reader_;
  const std::string& key_;
  RecordField field_;
  const double* quantities_ = nullptr;
  std::shared_ptr<const NumberColumn> numbers_;
  const double* values_ = nullptr;
  const uint8_t* kinds_ = nullptr;
};

}  // namespace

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
