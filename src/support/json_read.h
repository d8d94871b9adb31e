// JSON text input with the reader messages the system reports, each
// positioned as " at line L column C" (L from 1; C the bytes read on that
// line, 0 before its first byte). Nesting is limited to 127 levels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json_value.h"

namespace mq::json {

struct ReadError {
  std::string message;  // without position, e.g. "trailing characters"
  uint64_t line = 0;
  uint64_t column = 0;
  bool has_position = true;
  // message + " at line L column C" (or the bare message without position).
  std::string to_string() const;
};

// Reads exactly one JSON value with only whitespace around it.
Expected<Value, ReadError> parse(std::string_view text);

}  // namespace mq::json
