// The entry of the QEL grammar: parse a text from a start rule into a parse
// tree, or fail with the report of the furthest position reached.
#pragma once

#include <string_view>

#include "parser/peg/failure.h"
#include "parser/peg/runtime.h"
#include "parser/grammar/grammar_rules.h"
#include "parser/peg/tree.h"
#include "support/expected.h"

namespace mq::parser {

// How deeply expressions (parentheses and the forms that hold expressions),
// negations, unary minus, array literals and object literals may each nest.
inline constexpr size_t kMaxNesting = 256;

// Stack that one nesting level may take, in the grammar or afterwards in
// the syntax-tree builder (measured at up to about 5.5 KB in release
// builds), and stack kept aside for everything else. On a thread whose
// stack cannot hold kMaxNesting levels the limit is lowered to what fits.
// Address-sanitized builds pad every frame and take several times that.
#if defined(__SANITIZE_ADDRESS__)
#define MQ_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MQ_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(MQ_ADDRESS_SANITIZED)
inline constexpr size_t kStackPerNestingLevel = 64 * 1024;
#else
inline constexpr size_t kStackPerNestingLevel = 7 * 1024;
#endif
inline constexpr size_t kStackReserve = 64 * 1024;

class LanguageParser {
 public:
  // Matches `start_rule` at offset 0 of `text`. The system starts from
  // `program` (whole files; must consume the whole text) and `expression`
  // (one expression; may end before the text does). The tree refers to
  // `text`, which must outlive it.
  static Expected<ParseTree, ParseFailure> parse(GrammarRule start_rule, std::string_view text);
  // The same, handing the matched nodes of `sink.rule` over as they are
  // matched; the tree then lacks them.
  static Expected<ParseTree, ParseFailure> parse(GrammarRule start_rule, std::string_view text,
                                                 peg::NodeSink& sink);

 private:
  static Expected<ParseTree, ParseFailure> run(GrammarRule start_rule, std::string_view text,
                                               peg::NodeSink* sink);
};

}  // namespace mq::parser
