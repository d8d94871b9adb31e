/*
 * Measures positions in UTF-8 text: decode_char reads one scalar value at a byte offset,
 * count_chars counts scalar values over a byte range, and line_column turns a byte offset into a
 * line and a column. line_column finds the line start, then uses count_chars to count the columns.
 * count_chars calls decode_char only for bytes of 0x80 or more. A malformed sequence stands as one
 * U+FFFD, one byte long, so counting always moves forward.
 */
#include "parser/position.h"

#include <cstring>

namespace mq::parser {

// Needs pos < s.size(): the first byte is read before `avail` is checked.
char32_t decode_char(std::string_view s, size_t pos, size_t& len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t avail = s.size() - pos;
  const unsigned char b0 = p[0];
  len = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only start an overlong form, and 0xF5 to 0xFF go past U+10FFFF,
  // so those bytes fall to U+FFFD.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (avail < n) return 0xFFFD;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits. For E2 82 AC: 0x2, then 0x82, then 0x20AC. That is at
    // least 0x800, so the character is accepted.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates all give U+FFFD with len left at 1.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

size_t count_chars(std::string_view s, size_t from, size_t to) {
  size_t count = 0;
  size_t len = 0;
  // If `to` falls inside a multibyte character, that character still counts once, and `i` steps
  // past `to`.
  for (size_t i = from; i < to; i += len) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      len = 1;
    } else {
      decode_char(s, i, len);
    }
    ++count;
  }
  return count;
}

LineColumn line_column(std::string_view text, size_t offset) {
  // An offset past the end is clamped, so it gives the position just after the last character.
  if (offset > text.size()) offset = text.size();
  LineColumn lc;
  size_t line_start = 0;
  const char* base = text.data();
  const char* at = base;
  const char* stop = base + offset;
  while (at < stop) {
    // memchr jumps from newline to newline instead of checking each byte.
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(stop - at));
    if (!nl) break;
    ++lc.line;
    at = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(at - base);
  }
  // The column counts characters, not bytes, from the last line start. Add 1 so the first column
  // is 1.
  lc.column = 1 + count_chars(text, line_start, offset);
  return lc;
}

}  // namespace mq::parser
