// The comment block at the top of a file: the only comments that survive
// formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::formatter {

struct SourceComment {
  std::string text;  // after the first "//", trimmed
  uint64_t line = 0;  // from 1
};

// The run of comment lines (blank lines skipped) before the first line that
// holds anything else.
std::vector<SourceComment> leading_comments(std::string_view source);

// `s` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view s);

}  // namespace mq::formatter
