/*
 * Parses a text from a chosen start rule with the shared QEL grammar, capping nesting at what the
 * current thread's stack can hold. A grammar that failed to load comes back as a failure report at
 * offset 0.
 */
#include "parser/language_parser.h"

#include <string>

#include "parser/runtime.h"
#include "parser/stack_budget.h"

namespace mq::parser {

Expected<ParseTree, ParseFailure> LanguageParser::parse(GrammarRule start_rule,
                                                        std::string_view text) {
  std::string_view error;
  const peg::Grammar* grammar = qel_grammar(&error);
  if (!grammar) {
    return unexpected(make_failure(text, 0, {}, {}, "grammar unavailable: " + std::string(error)));
  }
  peg::Options options;
  options.max_nesting = nesting_within_stack(kMaxNesting, kStackPerNestingLevel, kStackReserve);
  // Records whether the stack, rather than kMaxNesting, set the limit.
  options.limited_by_stack = options.max_nesting < kMaxNesting;
  return peg::run(*grammar, static_cast<uint16_t>(start_rule), text, options);
}

}  // namespace mq::parser
