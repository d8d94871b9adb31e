// A glob pattern (support/glob.h) matched without a regular-expression
// engine: its tokens become a small automaton over code points, run by
// keeping the set of its live steps, so one match costs at most the text's
// length times the pattern's, whatever the pattern holds. It answers as the
// pattern's regular expression (`to_regex`) matched whole would.
//
// A program takes some twelve bytes per pattern character, several times the
// pattern's text, and builds in one pass over it: callers that hold many
// patterns keep their text and build a program where they match, rather
// than keep a program per pattern.
#pragma once

#include "support/expected.h"
#include "support/glob.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::glob {

class GlobProgram {
 public:
  // The program of `pattern` (valid UTF-8), or why it is malformed.
  static Expected<GlobProgram, GlobError> compile(std::string_view pattern, GlobOptions options = {});

  // Whether the whole of `text` (valid UTF-8) matches.
  bool matches(std::string_view text) const;

 private:
  enum class Op : uint8_t { Char, Any, AnyButSeparator, Class, NotClass, Split, Jump, Match };
  // Char: `a` the code point. Class, NotClass: ranges_[a, a + b). Split: go
  // on at `a` and at `b` (kNone: nowhere). Jump: go on at `a`.
  struct Step {
    Op op;
    uint32_t a;
    uint32_t b;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  class Builder;
  bool consumes(const Step& step, char32_t c) const;

  std::vector<Step> steps_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// The text that begins every text `pattern` matches whole: its leading
// literal characters, and the "/" that a "/**" after them begins with.
// Empty when the pattern begins with a wildcard, and for a malformed one.
std::string literal_prefix(std::string_view pattern);

}  // namespace mq::glob
