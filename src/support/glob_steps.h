// A glob pattern's tokens (support/glob_tokens.h) as a small automaton of
// steps over code points, run by keeping the set of its live threads: the
// automaton for patterns of any size (support/glob_matcher.h picks it for
// those too large for one machine word of positions).
//
// Memory. A step takes eight bytes: one per wildcard, set and alternative
// boundary, one or two per "**" component, and one per run of literal
// text, which it reads in the pattern's own text (so a match is given the
// pattern it was built from); a set adds eight bytes per range. So a pattern
// of long literal text costs a few steps.
//
// Time. Building is one pass over the tokens. A match costs the text's
// length times the threads live at once. A thread inside a "*" loop makes
// every earlier thread of the same alternative redundant (whatever they go
// on to match, the loop matches too), so those are dropped: a pattern of
// many stars ("*a*a...*b") runs in time linear in the text. Only loops in
// different alternatives stay live side by side, so no match costs more
// than the text's length times the pattern's.
#pragma once

#include "support/glob_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::glob {

// Where matches of step automata work: reused from one match (and one
// pattern) to the next, so once its buffers have grown a match allocates
// nothing.
class GlobScratch {
 private:
  friend class GlobSteps;
  struct Thread {
    uint32_t step;
    uint32_t offset;  // into a literal run: the bytes of it already matched
  };
  // The list each position last joined, by number (lists are numbered
  // across matches, so nothing needs clearing between them); the live
  // threads before and after a character; steps still to follow.
  std::vector<uint64_t> seen_;
  uint64_t list_ = 0;
  uint32_t latest_loop_ = 0;  // the last loop step the list being built holds
  std::vector<Thread> live_, next_;
  std::vector<uint32_t> pending_;
};

class GlobSteps {
 public:
  // The automaton of `pattern`, whose tokens are `tokens`, under either
  // reading of "/" (`separator`: "*" and "?" never match it); a pattern of
  // fewer than 2^26 bytes, so that steps and runs count in 28 bits.
  GlobSteps(std::string_view pattern, const TokenList& tokens, bool separator);

  // Whether the whole of `text` (valid UTF-8) matches `pattern`, the text
  // the automaton was built from.
  bool matches(std::string_view pattern, std::string_view text, GlobScratch& scratch) const;

  // The heap bytes the automaton holds.
  size_t bytes() const;

 private:
  // Literal: the pattern's bytes [a, a + b). Slash: "/". Class, NotClass:
  // ranges_[a, a + b). Loop (any character), LoopButSeparator (any but
  // "/"): consume and stay, or go on; `a` is the first step whose threads a
  // thread here makes redundant. Directories, "(.*/)?": go on at once, or
  // consume any character and stay, and go on after a "/". Split: go on at
  // the next step and at `b`. Jump: go on at `b`.
  enum class Op : uint8_t {
    Literal,
    Slash,
    Any,
    AnyButSeparator,
    Class,
    NotClass,
    Loop,
    LoopButSeparator,
    Directories,
    Split,
    Jump,
    Match
  };
  struct Step {
    uint32_t a = 0;
    uint32_t b : 28 = 0;
    uint32_t op : 4 = 0;
  };
  static_assert(sizeof(Step) == 8);

  class Builder;
  static Op op(const Step& step) { return static_cast<Op>(step.op); }
  bool consumes(const Step& step, char32_t c) const;
  void add(GlobScratch& scratch, std::vector<GlobScratch::Thread>& list, uint32_t from) const;
  void drop_redundant(std::vector<GlobScratch::Thread>& list, uint32_t latest_loop) const;
  static constexpr uint32_t kNoLoop = UINT32_MAX;

  std::vector<Step> steps_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;  // of every set, low and high
};

}  // namespace mq::glob
