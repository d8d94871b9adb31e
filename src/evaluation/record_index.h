// A record's member, or a value, as a key test compares it: identifiers,
// texts, numbers and bools each as equality between two literals compares
// them, arrays and objects by a hash of their content (the index that
// numbers the keys is key_index.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "evaluation/records.h"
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

}  // namespace mq
