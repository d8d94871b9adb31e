// What every text a glob pattern (support/glob.h) matches whole holds, read
// from the pattern's tokens: text a path can be refused by with a few
// comparisons, before any automaton runs.
#pragma once

#include "support/glob_tokens.h"

#include <cstdint>
#include <string_view>

namespace mq::glob {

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
// The same of a pattern already read into `tokens`.
RequiredLiterals required_literals(std::string_view pattern, const TokenList& tokens);

// Whether `text` holds what `required` (of `pattern`) says a match holds:
// refusing a text by it costs a few comparisons, where a match costs an
// automaton. False only where a match is false.
bool holds_required_literals(std::string_view pattern, const RequiredLiterals& required, std::string_view text);


}  // namespace mq::glob
