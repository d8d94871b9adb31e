// A glob pattern (support/glob.h) matched without a regular-expression
// engine: its tokens become a small automaton over code points, compiled
// once per pattern and run by keeping the set of its live steps. It answers
// as the pattern's regular expression (`to_regex`) matched whole would.
//
// Memory. A step takes eight bytes: one per wildcard, set and alternative
// boundary, three or four per "**" component, and one per run of literal
// text, whose bytes the automaton keeps once; a set adds eight bytes per
// range. So a pattern of long literal text costs about its own length, and
// an everyday one ("**/w/**/*.qel") some ten steps.
//
// Time. Compiling is one pass over the pattern. A match costs the text's
// length times the steps live at once. A live step inside a "*" loop makes
// every earlier live step of the same alternative redundant (whatever they
// go on to match, the loop matches too), so those are dropped: a pattern of
// many stars ("*a*a...*b") runs in time linear in the text. Only loops in
// different alternatives stay live side by side, so no match costs more
// than the text's length times the pattern's.
//
// A compiled glob never changes; the buffers a match works in are a
// GlobScratch that the caller keeps for a call or a walk, so once they have
// grown a match allocates nothing.
#pragma once

#include "support/expected.h"
#include "support/glob.h"
#include "support/glob_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::glob {

// Where matches work: reused from one match (and one pattern) to the next.
class GlobScratch {
 private:
  friend class CompiledGlob;
  struct Thread {
    uint32_t step;
    uint32_t offset;  // into a literal run: the bytes of it already matched
  };
  // The list each position last joined, by number (lists are numbered
  // across matches, so nothing needs clearing between them); the live
  // threads before and after a character; steps still to follow.
  std::vector<uint64_t> seen_;
  uint64_t list_ = 0;
  std::vector<Thread> live_, next_;
  std::vector<uint32_t> pending_;
};

class CompiledGlob {
 public:
  // Matches nothing.
  CompiledGlob() = default;

  // The automaton of `pattern` (valid UTF-8), or why the pattern is
  // malformed.
  static Expected<CompiledGlob, GlobError> compile(std::string_view pattern, GlobOptions options = {});

  // Whether the whole of `text` (valid UTF-8) matches.
  bool matches(std::string_view text, GlobScratch& scratch) const;
  bool matches(std::string_view text) const;

  // The heap bytes the automaton holds.
  size_t bytes() const;

 private:
  // Literal: the bytes literals_[a, a + b). Class, NotClass: ranges_[a,
  // a + b). Loop (any character), LoopButSeparator (any but "/"): consume
  // and stay, or go on; `a` is the first step whose threads a thread here
  // makes redundant (itself, when none). Split: go on at the next step and
  // at `b`. Jump: go on at `b`.
  enum class Op : uint8_t { Literal, Any, AnyButSeparator, Class, NotClass, Loop, LoopButSeparator, Split, Jump, Match };
  struct Step {
    uint32_t a = 0;
    uint32_t b : 28 = 0;
    uint32_t op : 4 = 0;
  };
  static_assert(sizeof(Step) == 8);

  class Builder;
  Op op(const Step& step) const { return static_cast<Op>(step.op); }
  bool consumes(const Step& step, char32_t c) const;
  void add(GlobScratch& scratch, std::vector<GlobScratch::Thread>& list, uint32_t from) const;
  void drop_redundant(std::vector<GlobScratch::Thread>& list) const;

  std::vector<Step> steps_;  // empty: matches nothing
  std::vector<std::pair<char32_t, char32_t>> ranges_;  // of every set, low and high
  std::string literals_;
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
