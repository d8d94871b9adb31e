// A glob pattern read into a flat list of tokens: the one reading of the
// syntax (support/glob.h lists it) that the regular-expression translation
// and the matcher both build from. Alternatives are bracketed by
// AltOpen/AltSep/AltClose rather than nested, so nothing that reads the list
// needs to recurse.
#pragma once

#include "support/expected.h"
#include "support/glob.h"
#include "support/unicode.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::glob {

enum class TokenKind {
  Literal,
  Any,                  // ?
  Star,                 // *
  RecursivePrefix,      // **/ at the start
  RecursiveSuffix,      // /** at the end
  RecursiveZeroOrMore,  // /**/ inside
  Class,
  AltOpen,
  AltSep,
  AltClose,
};

struct Token {
  TokenKind kind = TokenKind::Literal;
  uint32_t at = 0;  // the byte of the pattern it begins at (a literal's "\", if escaped)
  char32_t ch = 0;  // Literal
  bool negated = false;  // Class
  uint32_t first = 0;    // Class: its ranges are the list's [first, first + count)
  uint32_t count = 0;
};

struct TokenList {
  std::vector<Token> tokens;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // of every class, low and high
};

// The code point at byte `at` of `text` and its length in bytes: ASCII,
// which most paths are, without the decoder.
inline char32_t text_char(std::string_view text, size_t at, size_t& len) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    len = 1;
    return byte;
  }
  return unicode::decode_at(text, at, len);
}

// Reads `pattern` (valid UTF-8) into `out`, emptied first (a list read
// into again keeps its capacity), or says why the pattern is malformed.
Expected<void, GlobError> read_tokens(std::string_view pattern, TokenList& out);

}  // namespace mq::glob
