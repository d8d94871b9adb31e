// A graph collection's records by the value of one member: the one index
// that every walk tied to the names around it by a key test reads (a join,
// a lookup of a bound value, a keyed condition among other conjuncts),
// built once per evaluation for each collection and member. Every record
// has its place, numbered in walk order: each distinct key numbered in the
// order first met (identifiers, texts, numbers and bools each compared as
// equality between two literals compares them; arrays and objects one key
// per content), records whose member is null or absent apart.
//
// What a key test `item.key = value` meets on a record is written here
// once: null when either side is null or absent, else whether the keys
// are one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/key_numbers.h"
#include "evaluation/record_index.h"
#include "evaluation/records.h"
#include "evaluation/text_bytes.h"
#include "support/hash_tables.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

// What the test `item.key = value` meets on one record.
enum class KeyOutcome : uint8_t { Holds = 0, Fails = 1, Null = 2 };

// What a key test (`=`, else `!=`, under `negations` NOTs) expands to on a
// record it meets as `outcome`: the literal true or false (whether the
// keys are one, or differ) or null, which the item's condition folds with
// its other literals; under NOTs, which the expansion never folds, that
// literal inside them, and so no literal. Every walk that decides a key
// test without expanding it (a join, a lookup, a keyed decision) reads it
// from here.
struct KeyTestExpansion {
  enum class Literal : uint8_t { True, False, Null };
  Literal inside = Literal::Null;  // the literal the test folds to
  unsigned negations = 0;

  // Whether the item's condition is this literal, and the literal true.
  bool is_literal() const { return negations == 0; }
  bool literal_true() const { return negations == 0 && inside == Literal::True; }
  // Whether a null stands in it: two-valued evaluation fails there.
  bool null() const { return inside == Literal::Null; }
  // Its truth in three-valued logic: the literal's, negated by each NOT.
  bool holds() const { return !null() && (inside == Literal::True) == (negations % 2 == 0); }
  bool fails() const { return !null() && !holds(); }
  // The literal inside the NOTs.
  json::Value literal() const { return null() ? json::Value() : json::Value(inside == Literal::True); }
};
inline KeyTestExpansion key_test_expansion(KeyOutcome outcome, bool equal, unsigned negations) {
  using L = KeyTestExpansion::Literal;
  const L inside = outcome == KeyOutcome::Null                 ? L::Null
                   : (outcome == KeyOutcome::Holds) == equal ? L::True
                                                               : L::False;
  return KeyTestExpansion{inside, negations};
}

// A value on the other side of a key test, as the index knows it: null
// (or absent), or the number of the key it equals, or no record's key.
struct KeyValue {
  static constexpr uint32_t kNoKey = UINT32_MAX - 1;
  bool null = false;
  uint32_t key = kNoKey;
};

// How many records the test meets as each outcome, by KeyOutcome.
using KeyCounts = std::array<size_t, 3>;

class KeyIndex {
 public:
  // The key of a record whose member is null or absent.
  static constexpr uint32_t kNull = UINT32_MAX;

  static KeyIndex build(const Graph& graph, const RecordCollection& collection, std::string_view key);

  // How many records the collection has.
  size_t size() const { return records_.size(); }
  // How many records' member is null or absent.
  size_t nulls() const { return nulls_; }
  // How many distinct keys the records hold.
  size_t distinct() const { return key_counts_.size(); }
  // The record at `ordinal` (walk order) and its key number (kNull when
  // its member is null or absent).
  const RecordRef& record(size_t ordinal) const { return records_[ordinal]; }
  uint32_t key_of(size_t ordinal) const { return record_keys_[ordinal]; }
  // Each record's key number by the record's position among its kind's
  // records (kNull where it holds none), read once.
  std::vector<uint32_t> keys_by_position() const;
  // How many records hold key number `key`.
  size_t count_of(uint32_t key) const { return key_counts_[key]; }
  // Each key's records together, in walk order: key k's ordinals at
  // ordinals[start[k] .. start[k + 1]); records of no key left out.
  struct ByKey {
    std::vector<uint32_t> start;
    std::vector<uint32_t> ordinals;
  };
  ByKey by_key() const;

  // A value as the index knows it; `compared` grows by the arrays and
  // objects compared with it.
  KeyValue find(const json::Value& value, uint64_t& compared) const;
  KeyValue find(const JoinKey& key) const;

  // What the test meets on a record of key `record_key`.
  static KeyOutcome outcome(uint32_t record_key, const KeyValue& value) {
    if (value.null || record_key == kNull) return KeyOutcome::Null;
    return record_key == value.key ? KeyOutcome::Holds : KeyOutcome::Fails;
  }
  // How many records the test meets as each outcome.
  KeyCounts outcomes(const KeyValue& value) const {
    if (value.null) return {0, 0, size()};
    const size_t holds = value.key < KeyValue::kNoKey ? key_counts_[value.key] : 0;
    return {holds, size() - nulls_ - holds, nulls_};
  }

  // How many records' member equals this key, this text, this identifier,
  // or this array or object by content.
  size_t count(const JoinKey& key) const { return counted(find(key)); }
  size_t count(std::string_view text) const { return counted(find_text(text)); }
  size_t count(const Uuid& id) const { return counted(find_id(id)); }
  size_t count_container(const json::Value& container, uint64_t& compared) const {
    return counted(find_container(container, compared));
  }

 private:
  explicit KeyIndex(size_t expected) : expected_(expected) {}
  size_t counted(const KeyValue& v) const { return v.key < KeyValue::kNoKey ? key_counts_[v.key] : 0; }
  KeyValue find_text(std::string_view text) const;
  KeyValue find_id(const Uuid& id) const;
  KeyValue find_container(const json::Value& container, uint64_t& compared) const;
  // The table for the kind a record's key has, sized for every record at
  // its first key: a member is mostly of one kind, so only its table grows.
  template <class Table>
  Table& table(Table& t) {
    if (t.size() == 0) t = Table(expected_);
    return t;
  }
  // The key number of a table's number `number`, a new key when it is new.
  uint32_t keyed(std::vector<uint32_t>& keys, uint32_t number) {
    if (number == keys.size()) {
      keys.push_back(static_cast<uint32_t>(key_counts_.size()));
      key_counts_.push_back(0);
    }
    return keys[number];
  }
  template <class Table, class Key>
  static KeyValue find_in(const Table& table, const std::vector<uint32_t>& keys, const Key& key) {
    const uint32_t number = table.find(key);
    return KeyValue{false, number == Table::kNone ? KeyValue::kNoKey : keys[number]};
  }
  uint32_t add_container(json::Value value);
  // The key number of record `r`'s member (kNull for null or absent), a
  // new key when it is new.
  uint32_t key_of_record(const RecordReader& reader, const RecordRef& r, RecordField field, std::string_view key);

  bool by_id_ = false;  // the member is an identifier of every record
  // Each kind's distinct keys numbered in the order first met, and each
  // such number's key number. Join equality is `=`'s, which makes 1 and
  // 1.0 one key: a group key's text or exact content would keep them two.
  FirstSightNumbers<Uuid, UuidKeyHash> ids_;
  std::vector<uint32_t> id_keys_;
  FirstSightNumbers<TextKey, TextKeyHash> texts_;
  std::vector<uint32_t> text_keys_;
  FirstSightNumbers<uint64_t, NumberBitsHash> numbers_;  // by double bits
  std::vector<uint32_t> number_keys_;
  uint32_t bool_keys_[2] = {kNull, kNull};
  // Arrays and objects, one key per distinct content, found by a hash
  // that equal contents share.
  std::vector<std::pair<json::Value, uint32_t>> containers_;
  HashedMap<std::vector<uint32_t>> container_slots_;
  std::vector<RecordRef> records_;      // in walk order
  std::vector<uint32_t> record_keys_;   // by record
  std::vector<uint32_t> key_counts_;    // by key
  size_t nulls_ = 0;
  size_t expected_ = 0;
};

}  // namespace mq
