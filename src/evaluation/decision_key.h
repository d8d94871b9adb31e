// The key a kept decision (or memo) is found by: every input the decision
// reads, each written as a field of its own, a tag and its length before
// its bytes. Two keys are equal only when every field is: a count of zero
// and a list of group zeros, or two texts whose bytes run together, can
// never write the same key. Every kept decision of the evaluation is keyed
// through this one builder; beside each, the list of the fields it reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "evaluation/evaluation_work.h"
#include "policy/policy_error.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq {

class DecisionKey {
 public:
  // What a field holds; a field's tag says which input it is, so that two
  // inputs of one kind at one place still read apart.
  enum class Tag : uint8_t {
    Place,        // where a value's key falls: an index's key number
    NoKey,        // a value whose key no record holds
    NullKey,      // a null value's own place, or a test's null key
    Count,        // how many records a key meets
    Groups,       // the groups a key's records fall in, sorted
    Entry,        // a kept entry standing for what it was found by
    Part,         // what a part (a conjunct) expands to
    Situation,    // a situation's number
    Key,          // a key value's number in its index, or null
    Class,        // a class's text
    Reads,        // what a part reads of a record
    Outcome,      // an outcome's number
    Text,         // any other text
    Failed,       // an expansion's error: its kind (its texts follow)
    ErrorText,    // one of an error's texts, in their order
    Literal,      // a literal's kind (its bool or its text follows)
    False,        // a literal false
    True,         // a literal true
    Expanded,     // an expansion to no literal
    Value,        // a value's kind (its bits or its text follow)
    Bits,         // a number's (or a bool's) bits
    Quantifier,   // which quantifier decides
    ReadAs,       // how a part on both is decided for every value but a bool
    Numbers,      // a part's reads as its members' numbers in their columns
    Partition,    // the partition records fall in
    Group,        // a group's number
    Nulls,        // which values (or tests) are null, a bit each
    HasKey,       // a test's key that is not null
    NotNull,      // a value that is not null
    Record,       // a record's own ordinal
    Dimension,    // a dimension's number
    Either,       // a comparison either bool decides alike
    Unsettled,    // a comparison records of one kind may meet apart
    NoRecord,     // no record of a kind
    Side,         // how a comparison's side is met: its kind
    Keys,         // the keys a value found, as a key of their own
  };

  void clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }
  bool operator==(const DecisionKey& other) const { return bytes_ == other.bytes_; }

  DecisionKey& number(Tag tag, uint64_t n) {
    head(tag, sizeof n);
    bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    return *this;
  }
  DecisionKey& numbers(Tag tag, std::span<const uint32_t> ns) {
    head(tag, ns.size_bytes());
    bytes_.append(reinterpret_cast<const char*>(ns.data()), ns.size_bytes());
    return *this;
  }
  DecisionKey& text(Tag tag, std::string_view t) {
    head(tag, t.size());
    bytes_.append(t);
    return *this;
  }
  DecisionKey& address(Tag tag, const void* p) {
    head(tag, sizeof p);
    bytes_.append(reinterpret_cast<const char*>(&p), sizeof p);
    return *this;
  }
  // A field with no bytes: its tag alone says all.
  DecisionKey& flag(Tag tag) {
    head(tag, 0);
    return *this;
  }
  // Another key whole, as one field.
  DecisionKey& key(Tag tag, const DecisionKey& k) { return text(tag, k.bytes_); }

  // An expansion's error: its kind, then each of its texts.
  DecisionKey& error(const PolicyError& e) {
    number(Tag::Failed, static_cast<uint64_t>(e.kind));
    for (const std::string* s : {&e.subject, &e.target, &e.value, &e.detail}) text(Tag::ErrorText, *s);
    return *this;
  }
  // A literal as the expansion folds it: its kind, then a bool by its
  // value (written without making a text of it), any other but null by
  // its text.
  DecisionKey& literal(const json::Value& v) {
    number(Tag::Literal, static_cast<uint64_t>(v.kind()));
    if (v.is_bool()) flag(v.as_bool() ? Tag::True : Tag::False);
    else if (!v.is_null()) text(Tag::Text, json::to_compact(v));
    return *this;
  }
  // A value bound around, equal only to the same value: a number or a
  // bool by its kind and bits (a number's bits tell apart no fewer values
  // than its text does), a text by its bytes, any other by its text.
  DecisionKey& value(const json::Value& v) {
    const size_t start = bytes_.size();
    number(Tag::Value, static_cast<uint64_t>(v.kind()));
    switch (v.kind()) {
      case json::Kind::Null: break;
      case json::Kind::Bool: number(Tag::Bits, v.as_bool()); break;
      case json::Kind::U64: number(Tag::Bits, v.as_u64()); break;
      case json::Kind::I64: number(Tag::Bits, static_cast<uint64_t>(v.as_i64())); break;
      case json::Kind::F64: number(Tag::Bits, std::bit_cast<uint64_t>(v.as_f64())); break;
      case json::Kind::String: text(Tag::Text, v.as_string()); break;
      case json::Kind::Array:
      case json::Kind::Object: text(Tag::Text, json::to_compact(v)); break;
    }
    if (EvaluationWork* work = EvaluationWork::tallied()) work->keyed += bytes_.size() - start;
    return *this;
  }

 private:
  // The tag, then the length in seven-bit groups: a field never reads as
  // the start of another.
  // Written whole, one append: a key is built once per decision asked.
  void head(Tag tag, size_t length) {
    char out[1 + (sizeof length * 8 + 6) / 7];
    size_t n = 0;
    out[n++] = static_cast<char>(tag);
    do {
      const uint8_t low = length & 0x7f;
      length >>= 7;
      out[n++] = static_cast<char>(low | (length ? 0x80 : 0));
    } while (length);
    bytes_.append(out, n);
  }

  std::string bytes_;
};

}  // namespace mq
