/*
 * Converts byte offsets in UTF-8 text to 1-based line and column, counting line feeds by byte scan
 * and columns by characters.
 */
#include "parser/peg/position.h"

#include <cstring>

#include "support/unicode.h"

namespace mq::parser {

size_t count_chars(std::string_view s, size_t from, size_t to) {
  size_t count = 0;
  size_t len = 0;
  for (size_t i = from; i < to; i += len) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      len = 1;
    } else {
      // For a non-ASCII lead byte, decode_at supplies len, so each multi-byte character counts
      // once.
      unicode::decode_at(s, i, len);
    }
    ++count;
  }
  return count;
}

LineColumn line_column(std::string_view text, size_t offset) {
  // Offsets past the end clamp to the text's end.
  if (offset > text.size()) offset = text.size();
  LineColumn lc;
  size_t line_start = 0;
  const char* base = text.data();
  const char* at = base;
  const char* stop = base + offset;
  while (at < stop) {
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(stop - at));
    if (!nl) break;
    ++lc.line;
    at = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(at - base);
  }
  lc.column = 1 + count_chars(text, line_start, offset);
  return lc;
}

}  // namespace mq::parser
