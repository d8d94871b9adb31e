// Message texts with named holes: "{s}" in a text stands for the value of
// the hole named "s". Each subsystem keeps its texts in one table and fills
// them here, so the rule for a hole is written once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mq {

struct MessageHole {
  std::string_view name;
  std::string_view value;
};

// Appends `text` to `out` with each hole replaced by its value; a brace that
// starts no known hole is copied as it is, and a value's own braces are never
// read as holes.
void fill_message(std::string& out, std::string_view text, std::initializer_list<MessageHole> holes);

}  // namespace mq
