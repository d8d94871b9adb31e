// Random expressions written the way users write them: whatever parses must
// print as text that parses back to the same tree.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formatter/expression_source.h"
#include "parser/source_parser.h"
#include "policy/expression_children.h"
#include "policy/expression_text.h"

namespace mq::formatter {
namespace {

// Generates source text by recursive descent over precedence layers: or, then and, then not, then
// comparisons, then + and -, then * and /, then unary, then primaries. Only primaries recurse back
// to expression, and always with depth - 1, so depth bounds the nesting.
class Writer {
 public:
  // A fixed seed makes the whole sequence of generated texts repeat from run to run, so a failure
  // reproduces.
  explicit Writer(uint32_t seed) : rng_(seed) {}

  std::string expression(int depth) {
    // Each further OR term is added with probability 1/6, so a chain has 1, 2, 3... terms with
    // geometrically falling odds; the mixed spellings check that the keyword is read
    // case-insensitively.
    std::string out = conjunction(depth);
    while (chance(6)) out += pick({" or ", " OR ", " Or "}) + conjunction(depth);
    return out;
  }

 private:
  // True with probability 1/one_in, for example chance(6) draws from 0..5 and succeeds only on 0.
  bool chance(int one_in) { return std::uniform_int_distribution<int>(0, one_in - 1)(rng_) == 0; }
  std::string pick(std::initializer_list<const char*> options) {
    // Every call passes a literal list of at least two options, so the upper bound never wraps.
    auto i = std::uniform_int_distribution<size_t>(0, options.size() - 1)(rng_);
    return *(options.begin() + i);
  }

  std::string conjunction(int depth) {
    std::string out = negation(depth);
    while (chance(6)) out += " and " + negation(depth);
    return out;
  }
  std::string negation(int depth) {
    std::string out;
    while (chance(5)) out += "not ";
    return out + comparison(depth);
  }
  std::string comparison(int depth) {
    std::string out = additive(depth);
    // At most one operator is added here, so the text never chains comparisons such as a < b < c.
    if (chance(2))
      out += pick({" = ", " != ", " >= ", " <= ", " > ", " < ", " contains ", " startswith ", " endswith ",
                   " matches ", " before ", " after ", " during ", " has_role "}) +
             additive(depth);
    return out;
  }
  std::string additive(int depth) {
    std::string out = multiplicative(depth);
    while (chance(6)) out += pick({" + ", " - "}) + multiplicative(depth);
    return out;
  }
  std::string multiplicative(int depth) {
    std::string out = unary(depth);
    while (chance(7)) out += pick({" * ", " / "}) + unary(depth);
    return out;
  }
  std::string unary(int depth) {
    std::string out;
    while (chance(5)) out += "-";
    out += primary(depth);
    if (chance(6)) out += " as \"u\"";
    return out;
  }
  std::string collection() {
    return pick({"flows", "entities", "resources", "instances", "relations", "entity_instances",
                 "entity_instances of \"T\""});
  }
  std::string primary(int depth) {
    // At depth <= 0 only cases 0 to 5 can be drawn, and all of them are leaves, which ends the
    // recursion. Otherwise 0 to 16 are drawn, and 15 and 16 reach the default, so 5 of the 17
    // values give parentheses.
    int limit = depth <= 0 ? 6 : 17;
    switch (std::uniform_int_distribution<int>(0, limit - 1)(rng_)) {
      case 0: return pick({"x", "total", "_v1", "notes", "orders", "android", "assets", "index", "roles"});
      case 1: return pick({"0", "1.5", "42", "100000000000000000"});
      case 2: return pick({"\"s\"", "\"a\\\"b\"", "\"\"\"2024-01-01T00:00:00Z\"\"\"", "\"t\\tx\""});
      case 3: return pick({"5 \"kg\"", "2.50 \"lb\""});
      case 4: return pick({"true", "FALSE", "\"2024-01-01T00:00:00Z\"", "[1, \"a\", true]"});
      case 5: return pick({"a.b", "order.total", "role<ops.admin>", "role<r>", "interval(\"a\", \"b\")"});
      case 6:
      case 7:
      case 8: return "(" + expression(depth - 1) + ")";
      // An aggregate over a whole collection, optionally followed by a member access.
      case 9: return pick({"count", "sum", "min", "max", "avg"}) + "(" + collection() + (chance(2) ? ".q" : "") + ")";
      case 10:
      case 11: {
        // An aggregate over a bound variable, with an optional time window and an optional where
        // filter before the body.
        std::string out = pick({"count", "sum", "avg"}) + "(f in " + collection();
        if (chance(2)) out += " over last 3 \"days\"";
        if (chance(2)) out += " where " + expression(depth - 1);
        return out + ": " + expression(depth - 1) + ")";
      }
      case 12:
      case 13:
        return pick({"forall", "exists", "exists_unique", "ForAll"}) + " e in " + collection() + ": (" +
               expression(depth - 1) + ")";
      case 14:
        return "group_by(g in " + collection() + (chance(2) ? " where " + expression(depth - 1) : "") + ": " +
               expression(depth - 1) + ") { " + expression(depth - 1) + " }";
      default: return "(" + expression(depth - 1) + ")";
    }
  }

  std::mt19937 rng_;
};

// Wraps the text as a policy declaration and returns that policy's expression, or nullopt when the
// text does not parse or yields no declaration.
std::optional<Expression> parse(const std::string& text) {
  auto parsed = ast::parse_source("policy p as: " + text);
  if (!parsed || parsed->declarations.empty()) return std::nullopt;
  return std::get<ast::PolicyDecl>(parsed->declarations.front().node).expression;
}

bool round_trips(const Expression& e) {
  // Prints the tree as source, parses the printed text and compares the two trees structurally.
  std::optional<Expression> back = parse(expression_source(e));
  return back && Expression::eq(e, *back);
}

// The smallest subtree that does not come back, to make a failure readable.
const Expression* smallest_failing(const Expression& root) {
  const Expression* at = &root;
  // Steps into the first child that fails to round-trip on its own, and repeats until none does.
  // The result is the root itself or a node whose non-variable children all come back. Variables
  // and empty slots are never chosen.
  for (bool descended = true; descended;) {
    descended = false;
    auto slots = detail::child_slots_of<const ExprPtr>(at->node());
    for (const ExprPtr* slot : slots) {
      if (*slot && (*slot)->kind() != ExprKind::Variable && !round_trips(**slot)) {
        at = slot->get();
        descended = true;
        break;
      }
    }
  }
  return at;
}

TEST(ExpressionRandom, WhatParsesPrintsAsTextThatParsesBackTheSame) {
  Writer writer(20261212);
  int parsed_count = 0;
  int text_form_count = 0;
  // Texts that do not parse are skipped, so only the parseable share is checked. At depth 2 a
  // primary nests at most two levels deep.
  for (int i = 0; i < 3000; ++i) {
    std::string source = writer.expression(2);
    std::optional<Expression> original = parse(source);
    if (!original) continue;
    ++parsed_count;
    std::string printed = expression_source(*original);
    std::optional<Expression> back = parse(printed);
    // The printed text must parse, and it must give the same tree as the original.
    ASSERT_TRUE(back.has_value()) << "source: " << source << "\nprinted: " << printed;
    ASSERT_TRUE(Expression::eq(*original, *back))
        << "source: " << source << "\nsmallest: " << expression_source(*smallest_failing(*original));
    // Where the model's own text form reads back, the formatter writes
    // exactly that.
    std::string text = to_text(*original);
    std::optional<Expression> via_text = parse(text);
    // The printed text has to equal to_text exactly, but only for trees whose to_text output
    // itself parses back to the same tree.
    if (via_text && Expression::eq(*original, *via_text)) {
      ++text_form_count;
      ASSERT_EQ(printed, text) << "source: " << source;
    }
  }
  // These lower bounds catch a generator that drifts into mostly unparseable text, or into trees
  // that to_text cannot print, where the loop would pass with almost nothing checked.
  EXPECT_GT(parsed_count, 1000);
  EXPECT_GT(text_form_count, 100);
}

}  // namespace
}  // namespace mq::formatter
