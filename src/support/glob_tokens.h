// A glob pattern read into a flat list of tokens: the one reading of the
// syntax (support/glob.h lists it) that the regular-expression translation
// and the matcher both build from. Alternatives are bracketed by
// AltOpen/AltSep/AltClose rather than nested, so nothing that reads the list
// needs to recurse.
#pragma once

#include "support/expected.h"
#include "support/glob.h"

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
  char32_t ch = 0;  // Literal
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class
};

// The tokens of `pattern` (valid UTF-8), or why it is malformed.
Expected<std::vector<Token>, GlobError> read_tokens(std::string_view pattern);

}  // namespace mq::glob
