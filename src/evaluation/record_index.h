// A graph collection's records counted by the value of one member, built
// once per evaluation so that a quantifier testing that member for
// equality with one value (a join) is decided by a lookup instead of a
// walk over the collection. Every record has its place: identifiers,
// texts, numbers and bools each in their own buckets, records whose
// member is null or absent counted apart, arrays and objects grouped by
// content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/key_numbers.h"
#include "evaluation/records.h"
#include "evaluation/text_bytes.h"
#include "support/hash_tables.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

// One record's member as equality between two literals compares it: an
// identifier, a text, a number (numbers compare as doubles, so 1 and 1.0
// are one key) or a bool; a number never equals a text or a bool.
struct JoinKey {
  enum class Kind : uint8_t { Id, Text, Number, Bool };
  Kind kind = Kind::Text;
  const Uuid* id = nullptr;
  std::string_view text;
  uint64_t bits = 0;  // a number's double (0.0 for -0.0), a bool's 0 or 1
};

// The record's member `key` (its place `field`) as a join key, the text
// of an identifier written into `buffer` (36 bytes) when it is read as
// one. None when it is null or absent, or an array or an object: then
// `value` holds the member (null when absent).
std::optional<JoinKey> join_key(const RecordReader& reader, const RecordRef& r, RecordField field,
                                std::string_view key, char* buffer, json::Value& value);
// A JSON value as a join key; none for null, an array or an object.
std::optional<JoinKey> join_key(const json::Value& value);

// Texts are held as views of the records' own: an index lives no longer
// than the evaluation of an unchanged graph it was built for.
class RecordIndex {
 public:
  static RecordIndex build(const Graph& graph, const RecordCollection& collection, std::string_view key);

  // How many records the collection has.
  size_t size() const { return size_; }
  // How many records' member is null or absent: equality with them folds
  // to null whatever the other side holds.
  size_t nulls() const { return nulls_; }
  // How many records' member equals this key.
  size_t count(const JoinKey& key) const;
  // How many records' member is exactly this text.
  size_t count(std::string_view text) const;
  size_t count(const Uuid& id) const;
  // How many records' member is an array or object equal to `container`
  // by content; `compared` grows by the number of values compared.
  size_t count_container(const json::Value& container, uint64_t& compared) const;

 private:
  explicit RecordIndex(size_t expected) : expected_(expected) {}
  // The table for the kind a record's key has, sized for every record at
  // its first key: a member is mostly of one kind, so only its table grows.
  template <class Table>
  Table& table(Table& t) {
    if (t.size() == 0) t = Table(expected_);
    return t;
  }
  void add_container(json::Value value);
  // The count kept for `number` in `counts`, from a table's number of a key.
  static void add(std::vector<uint32_t>& counts, uint32_t number) {
    if (number == counts.size()) counts.push_back(0);
    ++counts[number];
  }
  template <class Table, class Key>
  static size_t count_in(const Table& table, const std::vector<uint32_t>& counts, const Key& key) {
    const uint32_t number = table.find(key);
    return number == Table::kNone ? 0 : counts[number];
  }

  bool by_id_ = false;  // the member is an identifier of every record
  // Each distinct key numbered in the order first met, and its count.
  FirstSightNumbers<Uuid, UuidKeyHash> ids_;
  std::vector<uint32_t> id_counts_;
  FirstSightNumbers<TextKey, TextKeyHash> texts_;
  std::vector<uint32_t> text_counts_;
  FirstSightNumbers<uint64_t, NumberBitsHash> numbers_;  // by double bits
  std::vector<uint32_t> number_counts_;
  uint32_t bools_[2] = {0, 0};
  // Arrays and objects, one entry per distinct content, found by a hash
  // that equal contents share.
  std::vector<std::pair<json::Value, uint32_t>> containers_;
  HashedMap<std::vector<uint32_t>> container_slots_;
  size_t nulls_ = 0;
  size_t size_ = 0;
  size_t expected_ = 0;
};

}  // namespace mq
