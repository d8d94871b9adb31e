// A glob pattern (support/glob.h) compiled once into an automaton that
// matches without a regular-expression engine, and answers as the pattern's
// regular expression (`to_regex`) matched whole would.
//
// A pattern of at most 64 positions, which everyday patterns are, becomes
// a position automaton in one machine word (support/glob_bits.h); a longer
// one a step automaton (support/glob_steps.h) that reads its literal text
// in the pattern's own and whose matches stay linear in the text however
// many stars the pattern holds. Either costs a small multiple of the
// pattern's text and is built in one pass over it.
//
// A compiled glob never changes; the buffers a step automaton works in are
// a GlobScratch that the caller keeps for a call or a walk.
#pragma once

#include "support/expected.h"
#include "support/glob.h"
#include "support/glob_bits.h"
#include "support/glob_steps.h"

#include <cstddef>
#include <string_view>
#include <variant>

namespace mq::glob {

class CompiledGlob {
 public:
  // Matches nothing.
  CompiledGlob() = default;

  // The automaton of `pattern` (valid UTF-8), or why the pattern is
  // malformed; or of a pattern already read into `tokens`.
  static Expected<CompiledGlob, GlobError> compile(std::string_view pattern, GlobOptions options = {});
  static Expected<CompiledGlob, GlobError> compile(std::string_view pattern, const TokenList& tokens,
                                                   GlobOptions options = {});

  // Whether the whole of `text` (valid UTF-8) matches `pattern`, the text
  // the automaton was compiled from (whose literal text it reads there
  // rather than keep a copy).
  bool matches(std::string_view pattern, std::string_view text, GlobScratch& scratch) const;
  bool matches(std::string_view pattern, std::string_view text) const;

  // The heap bytes the automaton holds.
  size_t bytes() const;

 private:
  std::variant<std::monostate, GlobBits, GlobSteps> automaton_;
};

}  // namespace mq::glob
