// One field of a collection's records added to a fold, from the graph's
// columns where they hold the value exactly and from the record otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "graph/attribute_columns.h"
#include "graph/graph.h"
#include "evaluation/column_filter.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/records.h"

namespace mq {

// Adds a kept record's value of one field to the fold, from a column where
// it holds the value exactly.
class ValueColumn {
 public:
  ValueColumn(const RecordReader& reader, RecordKind kind, const std::string& key)
      : reader_(reader), key_(key), field_(record_field(kind, key)) {
    if (field_ == RecordField::Quantity) {
      quantities_ = reader.graph().flow_quantities();
    } else if (field_ == RecordField::Attribute) {
      numbers_ = attribute_number_column(reader, kind, key);
      values_ = numbers_->values.data();
      kinds_ = numbers_->is_number.data();
    }
  }

  // Whether adding a value may read the record (a column holds each value
  // of a flow's quantity, and of an attribute every record holds as an
  // integer, without it).
  bool reads_records() const {
    if (quantities_) return false;
    return !numbers_ || !numbers_->all_integers;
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

  // The value at `position` when a column holds it as an integer of
  // magnitude at most 2^53, as add() would add it; false otherwise.
  bool integer(size_t position, int64_t& out) const {
    if (quantities_) return DecimalFold::whole(quantities_[position], out);
    if (!kinds_ || kinds_[position] != NumberColumn::kInteger) return false;
    out = static_cast<int64_t>(values_[position]);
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

}  // namespace mq
