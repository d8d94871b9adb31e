// A glob pattern (support/glob.h) matched without a regular-expression
// engine: its tokens become a small automaton over code points, run by
// keeping the set of its live steps, so one match costs at most the text's
// length times the pattern's, whatever the pattern holds. It answers as the
// pattern's regular expression (`to_regex`) matched whole would.
//
// The automaton takes some twelve bytes per pattern character, several
// times the pattern's text, and builds in one pass over it. So a matcher
// holds one pattern's automaton at a time: callers that hold many patterns
// keep their text and load each where they match it. Loading and matching
// reuse the matcher's buffers, so once they have grown a match allocates
// nothing.
#pragma once

#include "support/expected.h"
#include "support/glob.h"
#include "support/glob_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mq::glob {

class GlobMatcher {
 public:
  explicit GlobMatcher(GlobOptions options = {}) : options_(options) {}

  // Builds the automaton of `pattern` (valid UTF-8) in place of the last
  // one, or says why the pattern is malformed; then nothing matches until
  // a pattern loads.
  Expected<void, GlobError> load(std::string_view pattern);

  // Whether the whole of `text` (valid UTF-8) matches the loaded pattern.
  bool matches(std::string_view text);

 private:
  enum class Op : uint8_t { Char, Any, AnyButSeparator, Class, NotClass, Split, Jump, Match };
  // Char: `a` the code point. Class, NotClass: the token list's ranges
  // [a, a + b). Split: go on at `a` and at `b` (kNone: nowhere). Jump: go
  // on at `a`.
  struct Step {
    Op op;
    uint32_t a;
    uint32_t b;
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  class Builder;
  // Alternatives open while building.
  struct Open {
    uint32_t split;  // the split that enters the last alternative
    uint32_t jumps;  // the alternatives' jumps to the end, chained; kNone ends the chain
  };
  bool consumes(const Step& step, char32_t c) const;
  void add(std::vector<uint32_t>& list, uint32_t from, uint32_t round);

  GlobOptions options_;
  TokenList tokens_;
  std::vector<Step> steps_;  // empty: nothing loaded
  std::vector<Open> open_;   // scratch of a load: at most as deep as alternatives nest
  // Scratch of a match: the character each step last joined a list at,
  // the live steps before and after a character, steps still to follow.
  std::vector<uint32_t> seen_, live_, next_, pending_;
};

// What every text `pattern` matches whole holds, found from the pattern's
// tokens and placed in its own text: its leading literal characters (with
// the "/" that a "/**" after them begins with) and its trailing ones, each
// cut short where an escape makes the pattern's text differ from what it
// matches; after a leading "**/", the literal text that begins a component
// rather than the text; the few bytes a match may begin with; the longest
// literal text between. None for a malformed pattern.
struct RequiredLiterals {
  uint32_t prefix = 0;  // pattern[0, prefix) begins every match
  uint32_t suffix = 0;  // the pattern's last `suffix` bytes end every match
  // For a pattern that begins with "**/": pattern[3, 3 + component_prefix)
  // begins every match at the start of one of its components.
  uint32_t component_prefix = 0;
  // When few: the bytes one of which begins every match, for a pattern
  // that begins with alternatives or a set rather than with literal text
  // ("{src,lib}/**"). None (0) when any byte may, or the empty text matches.
  uint8_t leads = 0;
  char lead[4] = {};
  // pattern[infix_at, infix_at + infix_size): the longest literal text
  // outside every alternative and written without escapes, which every
  // match holds somewhere ("*orders*"); none (0) where the ends hold it.
  uint32_t infix_at = 0;
  uint32_t infix_size = 0;
};
RequiredLiterals required_literals(std::string_view pattern);

// Whether `text` holds what `required` (of `pattern`) says a match holds:
// refusing a text by it costs a few comparisons, where a match costs an
// automaton. False only where a match is false.
bool holds_required_literals(std::string_view pattern, const RequiredLiterals& required, std::string_view text);

}  // namespace mq::glob
