/*
 * Trims Unicode White_Space from both ends of a text, and collects the leading block of // comment
 * lines together with their 1-based line numbers.
 */
#include "formatter/comments.h"

#include "support/unicode.h"

namespace mq::formatter {

std::string_view trim_white_space(std::string_view s) {
  size_t begin = s.size();
  size_t end = 0;
  // Walks code point by code point, noting where the first non-space starts and where the last one
  // ends, so inner spaces are kept.
  for (size_t pos = 0; pos < s.size();) {
    size_t len = 1;
    char32_t cp = unicode::decode_at(s, pos, len);
    if (!unicode::is_white_space(cp)) {
      if (begin == s.size()) begin = pos;
      end = pos + len;
    }
    pos += len;
  }
  // Empty or all-space input gives an empty view at the start of `s`.
  if (begin >= end) return s.substr(0, 0);
  return s.substr(begin, end - begin);
}

std::vector<SourceComment> leading_comments(std::string_view source) {
  std::vector<SourceComment> block;
  uint64_t number = 0;
  size_t start = 0;
  // The <= lets a last line with no newline, or an empty source, be read; stop + 1 then passes the
  // end and stops the loop.
  while (start <= source.size()) {
    size_t stop = source.find('\n', start);
    if (stop == std::string_view::npos) stop = source.size();
    ++number;
    std::string_view line = trim_white_space(source.substr(start, stop - start));
    if (!line.empty()) {
      if (line.substr(0, 2) != "//") break;
      block.push_back({std::string(trim_white_space(line.substr(2))), number});
    }
    start = stop + 1;
  }
  return block;
}

}  // namespace mq::formatter
