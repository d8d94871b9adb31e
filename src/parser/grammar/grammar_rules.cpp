/*
 * Compiles the embedded grammar text once and checks that its rules line up with the GrammarRule
 * numbering, one for one. It then gives the nesting rules their slots and prepares the grammar. A
 * load failure is kept as a message rather than thrown, so every later call to qel_grammar returns
 * null with that same reason. rule_name and rule_from_name translate between rule numbers and rule
 * text through the same name table.
 */
#include "parser/grammar/grammar_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "parser/peg/grammar_notation.h"
#include "parser/grammar/grammar_source.h"
#include "parser/peg/runtime.h"

namespace mq::parser {
namespace {

constexpr const auto& kNames = kGrammarRuleNames;

// Either a compiled grammar or the reason there is none; error stays empty when the load succeeds.
struct Loaded {
  std::optional<peg::Grammar> grammar;
  std::string error;
};

Loaded load() {
  Loaded out;
  auto compiled = peg::compile_grammar(grammar_source());
  if (!compiled) {
    out.error = compiled.error().message();
    return out;
  }
  peg::Grammar& g = *compiled;
  // The rule numbers of the grammar file must be those of GrammarRule.
  if (g.rules.size() != kGrammarRuleCount) {
    out.error = "grammar defines " + std::to_string(g.rules.size()) + " rules, expected " +
                std::to_string(kGrammarRuleCount);
    return out;
  }
  // The names are checked, not only the count: a reordered rule list with the right length would
  // otherwise map GrammarRule numbers onto the wrong rules.
  for (size_t i = 0; i < kGrammarRuleCount; ++i) {
    if (g.rules[i].name != kNames[i]) {
      out.error = "grammar rule " + std::to_string(i) + " is '" + g.rules[i].name +
                  "', expected '" + std::string(kNames[i]) + "'";
      return out;
    }
  }
  // Slots follow kNestingRules order: expression 0, not_expr 1, unary_expr 2, array_literal 3,
  // object_literal 4.
  int slot = 0;
  for (GrammarRule r : kNestingRules) g.rules[static_cast<size_t>(r)].nesting_slot = slot++;
  peg::prepare(g);
  out.grammar = std::move(g);
  return out;
}

}  // namespace

std::string_view rule_name(GrammarRule rule) {
  const auto i = static_cast<size_t>(rule);
  // A number past the table, such as one cast from a raw value, yields "unknown" instead of being
  // read out of bounds.
  return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

std::optional<GrammarRule> rule_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<GrammarRule>(i);
  }
  return std::nullopt;
}

ParseFailure make_failure(std::string_view text, size_t offset, std::vector<GrammarRule> expected,
                          std::vector<GrammarRule> unexpected, std::string message) {
  return make_basic_failure(text, offset, std::move(expected), std::move(unexpected),
                            std::move(message));
}

const peg::Grammar* qel_grammar(std::string_view* error) {
  // The Loaded is built once and never rebuilt. The error view points into this static, so it
  // stays valid after the call returns.
  static const Loaded loaded = load();
  if (error) *error = loaded.error;
  return loaded.grammar ? &*loaded.grammar : nullptr;
}

}  // namespace mq::parser
