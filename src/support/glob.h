// Glob patterns translated into RE2 regular expressions, so that matching
// runs in time linear in the path whatever the pattern holds.
//
//   ?        one character        *      any run of characters
//   [a-z]    one of a set         [!a]   one character outside it ([^a] too)
//   {a,b}    any one alternative  \c     the character c itself, in a set too
//   **       as a whole path component: "**/" at the start also matches
//            nothing, "/**" at the end everything below, "/**/" one "/" or
//            any run of directories; elsewhere it is "*" (so "**" alone
//            matches every path, "**/" alone only the empty path and
//            those ending in "/")
//
// In a set, a "]" first is a member, and so is a "-" that does not stand
// between two members ("[-a]", "[a-]", the second "-" of "[a-c-e]").
//
// With `literal_separator`, `?` and `*` never match "/" (the gitignore
// reading); without, "/" is an ordinary character.
#pragma once

#include "support/expected.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mq::glob {

// Why a pattern is malformed.
struct GlobError {
  enum class Kind : uint8_t {
    NestedTooDeep,
    UnopenedAlternatives,
    TrailingBackslash,
    UnclosedAlternatives,
    UnclosedClass,
    InvalidRange,  // low, high: the range's ends
    TooLong,       // too long to compile (64 MiB or more)
  };
  Kind kind = Kind::NestedTooDeep;
  char32_t low = 0;
  char32_t high = 0;

  // A one-line description.
  std::string message() const;
};

struct GlobOptions {
  bool literal_separator = false;
};

// The regular expression (unanchored: callers match it whole) of `pattern`,
// which must be valid UTF-8.
Expected<std::string, GlobError> to_regex(std::string_view pattern, GlobOptions options = {});

}  // namespace mq::glob
