// A glob pattern's tokens (support/glob_tokens.h) as a position automaton
// whose live set is one machine word: each position is one character the
// pattern consumes (a literal character, a "?", a "*", a set; "**"
// components take two or three), and a character moves every live position
// at once. Everyday patterns ("**/w/**/*v*.qel") have a dozen positions, so
// a match costs a few word operations per character of the path; a pattern
// of more than 64 positions has none (support/glob_matcher.h then picks the
// step automaton of support/glob_steps.h).
//
// Memory: twelve bytes per position and eight per range of a set, besides
// the masks below: a few times the pattern's text.
#pragma once

#include "support/glob_tokens.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mq::glob {

class GlobBits {
 public:
  static constexpr size_t kMaxPositions = 64;

  // The automaton of a pattern's tokens under either reading of "/"
  // (`separator`: "*" and "?" never match it), or nothing when they hold
  // more than kMaxPositions positions.
  static std::optional<GlobBits> build(const TokenList& tokens, bool separator);

  // Whether the whole of `text` (valid UTF-8) matches.
  bool matches(std::string_view text) const;

  // The heap bytes the automaton holds.
  size_t bytes() const;

 private:
  class Builder;

  // Per position: the positions that may consume the character after the
  // one it consumed.
  std::vector<uint64_t> follow_;
  // Per literal position its code point; per set, where in tests_ its
  // ranges are listed, after those of every position: their count, then
  // each range's low and high ends.
  std::vector<uint32_t> tests_;
  uint64_t first_ = 0;          // the positions that may consume the first character
  uint64_t last_ = 0;           // the positions after which the text may end
  uint64_t any_ = 0;            // positions that consume every character
  uint64_t but_separator_ = 0;  // every character but "/"
  uint64_t literal_ = 0;        // the one character of tests_
  uint64_t set_ = 0;            // a character of their set
  uint64_t negated_set_ = 0;    // a character outside their set
  bool empty_ = false;          // whether the empty text matches
};

}  // namespace mq::glob
