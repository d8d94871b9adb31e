// Where an item's key falls in a key index over an inner collection, and
// what was decided there. The places are each key's number, then null (a
// null or absent key), then no record's key: an item's outcome against the
// inner records depends on its place alone (and on how many records hold
// the key there, count()), so a strategy that decides once per place (a
// join, a walk told by key place) keeps each decision here.
//
// A record's place is read through a column of its key's member where the
// caller gives one (use_column): records whose member share a number fall
// alike, each number placed once. Placing a number costs a lookup, which
// pays only where numbers share places (1 and 1.0, keys no record holds):
// where the caller does not need the place, once many numbers were placed
// and few met a place met before, each new number keeps its own entry,
// unplaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/key_index.h"
#include "evaluation/record_index.h"
#include "evaluation/records.h"

namespace mq {

template <class T>
class PlaceTable {
 public:
  // With an empty index every item falls at no_key(), found without a
  // lookup, unless `look_up_when_empty`.
  PlaceTable(const KeyIndex& index, const std::optional<std::string>& member, bool look_up_when_empty = false)
      : index_(index), member_(member), look_up_when_empty_(look_up_when_empty),
        by_place_(index.distinct() + 2, nullptr) {}

  size_t null_place() const { return by_place_.size() - 2; }
  size_t no_key() const { return by_place_.size() - 1; }
  // How many of the index's records hold the key at `place`.
  uint64_t count(size_t place) const { return place < index_.distinct() ? index_.count_of(place) : 0; }
  // The key value that falls at `place`.
  KeyValue value(size_t place) const {
    if (place == null_place()) return KeyValue{true};
    return KeyValue{false, place < index_.distinct() ? static_cast<uint32_t>(place) : KeyValue::kNoKey};
  }

  // Reads the places of records of `kind` through `keys` (a number per
  // record position, below `distinct`; equal numbers only for members that
  // fall alike), kept while the table reads them.
  void use_column(RecordKind kind, std::shared_ptr<const std::vector<uint32_t>> keys, uint32_t distinct) {
    column_kind_ = kind;
    column_ = std::move(keys);
    by_column_.assign(distinct, nullptr);
  }

  // The item's entry; `met` says whether an item reached it before. With
  // `placed`, an entry no item reached before is always placed, its place
  // written there; `variable` names the item where it is no record.
  T& at(const ItemRef& item, std::string_view variable, const RecordReader& reader, bool& met,
        size_t* placed = nullptr) {
    if (const RecordRef* r = item.record()) return at(*r, variable, reader, met, placed);
    const size_t where = place_value(item, variable, reader);
    if (placed) *placed = where;
    return entry(where, met);
  }
  // The entry of a record whose column number was placed before, else
  // null: a walk reads it per record before asking at().
  T* known(const RecordRef& r) const {
    if (!column_ || r.kind != column_kind_ || r.position >= column_->size()) return nullptr;
    return by_column_[(*column_)[r.position]];
  }
  // The same for a record: a join asks once per record of its walk.
  T& at(const RecordRef& r, std::string_view variable, const RecordReader& reader, bool& met,
        size_t* placed = nullptr) {
    T** known = nullptr;
    if (column_ && r.kind == column_kind_ && r.position < column_->size()) known = &by_column_[(*column_)[r.position]];
    if (known && *known) {
      met = true;
      return **known;
    }
    if (known && !placed && placed_ >= kTried && shared_ * 8 < placed_) {
      met = false;
      return *(*known = &entries_.emplace_back());
    }
    const size_t where = member_ ? place_record(r, reader) : place_value(r, variable, reader);
    if (placed) *placed = where;
    T& at = entry(where, met);
    if (known) {
      ++placed_;
      shared_ += met;
      *known = &at;
    }
    return at;
  }

 private:
  static constexpr size_t kTried = 64;
  T& entry(size_t where, bool& met) {
    T*& at = by_place_[where];
    met = at != nullptr;
    if (!at) at = &entries_.emplace_back();
    return *at;
  }
  size_t place_of(const KeyValue& at, uint64_t compared) const {
    if (work_) {
      ++work_->looked_up;
      work_->compared += compared;
    }
    return at.null ? null_place() : at.key < KeyValue::kNoKey ? at.key : no_key();
  }
  // A record's member is read where it lies, no value copied but those a
  // key holds whole (null, absent, arrays, objects).
  size_t place_record(const RecordRef& r, const RecordReader& reader) const {
    if (index_.size() == 0 && !look_up_when_empty_) return no_key();
    if (field_kind_ != r.kind) {
      field_kind_ = r.kind;
      field_ = record_field(r.kind, *member_);
    }
    uint64_t compared = 0;
    std::array<char, 36> buffer;
    json::Value value;
    const std::optional<JoinKey> key = join_key(reader, r, field_, *member_, buffer.data(), value);
    return place_of(key ? index_.find(*key) : index_.find(value, compared), compared);
  }
  size_t place_value(const ItemRef& item, std::string_view variable, const RecordReader& reader) const {
    if (index_.size() == 0 && !look_up_when_empty_) return no_key();
    uint64_t compared = 0;
    const Binding b(variable, item, reader);
    const KeyValue at = index_.find(member_ ? b.member(*member_) : b.item(), compared);
    return place_of(at, compared);
  }

  const KeyIndex& index_;
  const std::optional<std::string>& member_;
  bool look_up_when_empty_;
  EvaluationWork* work_ = EvaluationWork::tallied();  // the evaluation's, asked once
  std::vector<T*> by_place_;  // into entries_, made on first use
  // Where records of `field_kind_` keep the key's member.
  mutable std::optional<RecordKind> field_kind_;
  mutable RecordField field_ = RecordField::Absent;
  RecordKind column_kind_ = RecordKind::Flow;
  std::shared_ptr<const std::vector<uint32_t>> column_;
  std::vector<T*> by_column_;
  std::deque<T> entries_;
  size_t placed_ = 0, shared_ = 0;
};

}  // namespace mq
