#include <gtest/gtest.h>

#include <string>

#include "formatter/expression_source.h"
#include "parser/source_parser.h"
#include "policy/expression_text.h"

namespace mq::formatter {
namespace {

Expression policy_expression(const std::string& text) {
  auto parsed = ast::parse_source("policy p as: " + text);
  EXPECT_TRUE(parsed.has_value()) << text << "\n" << (parsed ? "" : parsed.error().message());
  if (!parsed) return Expression::literal(json::Value(nullptr));
  EXPECT_EQ(parsed->declarations.size(), 1u) << text;
  if (parsed->declarations.empty()) return Expression::literal(json::Value(nullptr));
  return std::get<ast::PolicyDecl>(parsed->declarations.front().node).expression;
}

// Each source expression prints as shown, and the printed text parses back
// to the same tree.
TEST(ExpressionSource, PrintsReadableTextThatParsesBack) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      // The text form, unchanged where it reads back.
      {"a and b or c", "((a AND b) OR c)"},
      {"x >= 1", "(x >= 1.0)"},
      {"count(flows) > 1", "(COUNT(flows) > 1.0)"},
      {"sum(flows.quantity) != 2.5", "(SUM(flows.quantity) != 2.5)"},
      {"avg(f in flows over last 15 \"minutes\" where f.q > 0: f.q) < 3",
       "(AVG(f in flows OVER LAST 15 \"minutes\" WHERE (f.q > 0.0): f.q) < 3.0)"},
      {"not x contains [1, \"a\", true]", "NOT (x CONTAINS [1.0,\"a\",true])"},
      {"role<ops.admin> has_role u", "(role<ops.admin> HAS_ROLE u)"},
      {"t before \"2024-01-01T00:00:00Z\"", "(t BEFORE \"2024-01-01T00:00:00Z\")"},
      {"-a * b", "(- a * b)"},
      {"x as \"kg\" > 1", "(x as \"kg\" > 1.0)"},
      // Equality and the two prefix tests are words of the grammar only in
      // their own spelling.
      {"a = b", "(a = b)"},
      {"a startswith \"x\"", "(a STARTSWITH \"x\")"},
      {"a endswith \"x\"", "(a ENDSWITH \"x\")"},
      // Quantities keep their unit quoted.
      {"w < 5 \"kg\"", "(w < 5 \"kg\")"},
      // Quantifiers in their keyword form.
      {"forall f in flows: (f.q > 0)", "ForAll f in flows: ((f.q > 0.0))"},
      {"exists r in relations: (r.x)", "Exists r in relations: (r.x)"},
      {"exists_unique e in entity_instances of \"Order\": (e.ok)",
       "Exists_Unique e in entity_instances of \"Order\": (e.ok)"},
      {"count(entity_instances of \"A\\\"B\") > 0", "(COUNT(entity_instances of \"A\\\"B\") > 0.0)"},
      {"group_by(e in entity_instances of \"T\": e.k) { true }",
       "group_by(e in entity_instances of \"T\": e.k) { true }"},
      // Parentheses where a negation or a cast would bind differently.
      {"(not a) = b", "((NOT a) = b)"},
      {"(not a) + 1 > 0", "(((NOT a) + 1.0) > 0.0)"},
      {"-(not a)", "- (NOT a)"},
      {"(-a) as \"kg\"", "(- a) as \"kg\""},
      {"((a as \"x\") as \"y\")", "(a as \"x\") as \"y\""},
      {"not not a and not (a or b)", "(NOT NOT a AND NOT (a OR b))"},
      // Texts that would otherwise change meaning.
      {"i = interval(\"a\\\"b\", \"c\")", "(i = interval(\"a\\\"b\", \"c\"))"},
      {"s = \"\"\"2024-01-01T00:00:00Z\"\"\"", "(s = \"\"\"2024-01-01T00:00:00Z\"\"\")"},
      {"s = \"tab\\there\"", "(s = \"tab\\there\")"},
      {"sum(f in flows over last 1 \"d\\\"y\": f.q) > 0", "(SUM(f in flows OVER LAST 1 \"d\\\"y\": f.q) > 0.0)"},
      {"x = 100000000000000000", "(x = 100000000000000000)"},
      // A name that begins with "not" reads as NOT at the start of an
      // expression, so its chain goes without parentheses where that groups
      // the same.
      {"x = notional * 2 + 1", "(x = notional * 2.0 + 1.0)"},
      {"x = a + notes.total / 2", "(x = (a + notes.total / 2.0))"},
      {"x > Nothing as \"u\" - 1", "(x > Nothing as \"u\" - 1.0)"},
      {"x = a * (b + notional)", "(x = (a * (b + notional)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Expression original = policy_expression(c.source);
    std::string printed = expression_source(original);
    EXPECT_EQ(printed, c.printed);
    Expression back = policy_expression(printed);
    EXPECT_TRUE(Expression::eq(original, back)) << to_debug_text(original) << "\n" << to_debug_text(back);
  }
}

TEST(ExpressionSource, LongChainsPrintWithoutRecursion) {
  Expression e = Expression::variable("x0");
  for (int i = 1; i < 50000; ++i)
    e = Expression::binary(BinaryOp::Or, std::move(e), Expression::variable("x" + std::to_string(i)));
  std::string printed = expression_source(e);
  // A chain that long is written flat, as the reader bounds nesting.
  EXPECT_EQ(printed.substr(0, 14), "(x0 OR x1 OR x");
  EXPECT_EQ(printed.substr(printed.size() - 11), " OR x49999)");
}

}  // namespace
}  // namespace mq::formatter
