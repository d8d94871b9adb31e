// The numbered rule set of the QEL grammar. The numbers follow the order of
// the rules in grammar.peg; they order rules in failure reports, and a rule's
// name is its text wherever a rule is shown. The enum and the name table are
// generated from grammar.peg at build time (grammar_rule_table.h); the parse
// tree and failure report of the grammar name their rules with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammar/grammar_rule_table.h"
#include "parser/peg/failure.h"
#include "parser/peg/tree.h"

namespace mq::parser {

// The rule's name exactly as the grammar writes it.
std::string_view rule_name(GrammarRule rule);
std::optional<GrammarRule> rule_from_name(std::string_view name);

using ParseNode = BasicParseNode<GrammarRule>;
using NodeRange = BasicNodeRange<GrammarRule>;
using ParseTree = BasicParseTree<GrammarRule>;
using ParseFailure = BasicParseFailure<GrammarRule>;

// A failure report of the QEL grammar (see make_basic_failure).
ParseFailure make_failure(std::string_view text, size_t offset, std::vector<GrammarRule> expected,
                          std::vector<GrammarRule> unexpected, std::string message);

namespace peg {
struct Grammar;
}

// The QEL grammar compiled from grammar.peg, built once on first use (safe
// from any thread). Null only if the embedded grammar text is malformed, with
// the reason in `error`.
const peg::Grammar* qel_grammar(std::string_view* error = nullptr);

// Rules through which every recursion of the grammar passes; the parser
// bounds how many invocations of each may be active at once.
inline constexpr GrammarRule kNestingRules[] = {
    GrammarRule::expression, GrammarRule::not_expr, GrammarRule::unary_expr,
    GrammarRule::array_literal, GrammarRule::object_literal};

}  // namespace mq::parser
