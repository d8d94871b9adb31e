// One line of a gitignore file, read as a rule over paths relative to the
// directory it governs:
//
//   # ...         a comment: no rule            (\# for a literal "#")
//   !pattern      the rule negates what it matches (\! for a literal "!")
//   pattern/      matches directories only
//   /pattern      anchored at the directory, as is any pattern holding "/";
//                 without one it matches a name at any depth
//   dir/**        everything below dir, but not dir itself
//
// Trailing blanks are dropped unless escaped ("\ "). A "\" escapes as in
// the glob itself, where `*` and `?` never match "/".
#pragma once

#include "support/expected.h"
#include "support/glob.h"

#include <string>
#include <string_view>

namespace mq::glob {

struct IgnoreRule {
  enum class Effect { None, Match, Negate };
  Effect effect = Effect::None;  // None: a comment or a blank line
  bool only_directories = false;
  // The glob (literal separators) matched against the whole relative path,
  // as rewritten from the line: "**/" put in front of a name at any depth,
  // "/*" after a trailing "/**"; and its regex.
  std::string glob;
  std::string regex;
};

// The rule of `line` (valid UTF-8), or the glob's failure.
Expected<IgnoreRule, GlobError> ignore_rule(std::string_view line);

}  // namespace mq::glob
