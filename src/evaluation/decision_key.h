// The key a kept decision (or memo) is found by: every input the decision
// reads, each written as a field of its own, a tag and its length before
// its bytes. Two keys are equal only when every field is: a count of zero
// and a list of group zeros, or two texts whose bytes run together, can
// never write the same key. Every kept decision of the evaluation is keyed
// through this one builder; beside each, the list of the fields it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class DecisionKey {
 public:
  // What a field holds; a field's tag says which input it is, so that two
  // inputs of one kind at one place still read apart.
  enum class Tag : uint8_t {
    Place,        // where a value's key falls: an index's key number
    NoKey,        // a value whose key no record holds
    NullKey,      // a null value's own place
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
  };

  void clear() { bytes_.clear(); }
  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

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

 private:
  // The tag, then the length in seven-bit groups: a field never reads as
  // the start of another.
  void head(Tag tag, size_t length) {
    bytes_ += static_cast<char>(tag);
    do {
      const uint8_t low = length & 0x7f;
      length >>= 7;
      bytes_ += static_cast<char>(low | (length ? 0x80 : 0));
    } while (length);
  }

  std::string bytes_;
};

}  // namespace mq
