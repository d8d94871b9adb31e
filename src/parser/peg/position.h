// Character counts and line/column positions over UTF-8 source text.
#pragma once

#include <cstddef>
#include <string_view>

namespace mq::parser {

struct LineColumn {
  size_t line = 1;
  size_t column = 1;
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

// 1-based line and column of a byte offset. Each line feed starts a line; the
// column counts characters (not bytes) from the start of the line.
LineColumn line_column(std::string_view text, size_t offset);

// Number of characters in s[from, to).
size_t count_chars(std::string_view s, size_t from, size_t to);

}  // namespace mq::parser
