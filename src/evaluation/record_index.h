// A graph collection's records counted by the text of one member, built
// once per evaluation so that a quantifier whose condition is a quantifier
// joining its item to that collection by equality of members decides each
// item by a lookup instead of a walk over the collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "policy/expression.h"
#include "evaluation/records.h"
#include "support/text_hash.h"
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
// one. None when an equality with it folds to no plain true or false
// against every key (null or absent) or compares by content (an array or
// an object), with `container` set for the latter.
std::optional<JoinKey> join_key(const RecordReader& reader, const RecordRef& r, RecordField field,
                                std::string_view key, char* buffer, bool& container);

class RecordIndex {
 public:
  // None when some record's member is no identifier, text, number or bool:
  // equality with it is not a plain true or false.
  static std::optional<RecordIndex> build(const Graph& graph, const RecordCollection& collection,
                                          std::string_view key);

  // How many records the collection has.
  size_t size() const { return size_; }
  // How many records' member equals this key.
  size_t count(const JoinKey& key) const;
  // How many records' member is exactly this text.
  size_t count(std::string_view text) const;
  size_t count(const Uuid& id) const;

 private:
  bool by_id_ = false;  // the member is an identifier of every record
  std::unordered_map<Uuid, uint32_t> ids_;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> texts_;
  std::unordered_map<uint64_t, uint32_t> numbers_;  // by double bits
  uint32_t bools_[2] = {0, 0};
  size_t size_ = 0;
};

// A quantifier whose condition is a quantifier over a graph collection
// testing `inner.variable.inner_key = outer.variable.outer_key` (or `!=`,
// either operand first), and nothing else.
struct JoinShape {
  const expr::Quantifier* inner = nullptr;
  RecordCollection collection;
  std::string_view inner_key, outer_key;
  bool equal = true;  // Equal, else NotEqual

  // None for any other quantifier. The caller still checks that no
  // enclosing binding captures the inner collection's name.
  static std::optional<JoinShape> of(const expr::Quantifier& outer);
};

}  // namespace mq
