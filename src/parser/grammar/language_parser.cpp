/*
 * Runs the compiled QEL grammar over a text. Both public parse overloads call run, which fetches
 * the shared grammar and sizes the nesting limit to the current thread's stack. run then turns the
 * runtime's result into a QEL parse tree or failure report.
 */
#include "parser/grammar/language_parser.h"

#include <string>

#include "parser/peg/runtime.h"
#include "support/stack_budget.h"

namespace mq::parser {

Expected<ParseTree, ParseFailure> LanguageParser::parse(GrammarRule start_rule,
                                                        std::string_view text) {
  return run(start_rule, text, nullptr);
}

Expected<ParseTree, ParseFailure> LanguageParser::parse(GrammarRule start_rule, std::string_view text,
                                                        peg::NodeSink& sink) {
  return run(start_rule, text, &sink);
}

Expected<ParseTree, ParseFailure> LanguageParser::run(GrammarRule start_rule, std::string_view text,
                                                      peg::NodeSink* sink) {
  std::string_view error;
  const peg::Grammar* grammar = qel_grammar(&error);
  if (!grammar) {
    // An unusable grammar is reported as an ordinary failure at offset 0 with empty rule lists.
    return unexpected(make_failure(text, 0, {}, {}, "grammar unavailable: " + std::string(error)));
  }
  peg::Options options;
  options.max_nesting = nesting_within_stack(kMaxNesting, kStackPerNestingLevel, kStackReserve);
  // Set when the stack, not kMaxNesting, is what bounds nesting.
  options.limited_by_stack = options.max_nesting < kMaxNesting;
  auto parsed = peg::run(*grammar, static_cast<uint16_t>(start_rule), text, options, sink);
  // The runtime is run with a raw rule number; its failure is retyped to GrammarRule here before
  // it reaches callers.
  if (!parsed) return unexpected(rename_rules<GrammarRule>(std::move(parsed.error())));
  return ParseTree(*parsed);
}

}  // namespace mq::parser
