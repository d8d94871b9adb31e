// Glob patterns translated into RE2 regular expressions, so that matching
// runs in time linear in the path whatever the pattern holds.
//
//   ?        one character        *      any run of characters
//   [a-z]    one of a set         [!a]   one character outside it ([^a] too)
//   {a,b}    any one alternative  \c     the character c itself
//   **       as a whole path component: "**/" at the start also matches
//            nothing, "/**" at the end everything below, "/**/" one "/" or
//            any run of directories; elsewhere it is "*"
//
// With `literal_separator`, `?` and `*` never match "/" (the gitignore
// reading); without, "/" is an ordinary character.
#pragma once

#include "support/expected.h"

#include <string>
#include <string_view>

namespace mq::glob {

struct GlobOptions {
  bool literal_separator = false;
};

// The regular expression (unanchored: callers match it whole) of `pattern`,
// which must be valid UTF-8; or a one-line description of why the pattern
// is malformed.
Expected<std::string, std::string> to_regex(std::string_view pattern, GlobOptions options = {});

}  // namespace mq::glob
