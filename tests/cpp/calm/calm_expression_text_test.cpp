// The CALM text form of every expression variant.
#include "calm/calm_expression_text.h"
#include "parser/policy_expression.h"
#include "policy/expression_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace mq::calm {
namespace {

Expression var(const char* name) { return Expression::variable(name); }
Expression num(int n) { return Expression::literal(json::Value(n)); }
Expression gt(Expression a, Expression b) { return Expression::binary(BinaryOp::GreaterThan, std::move(a), std::move(b)); }
// The parse result is dereferenced, so the text must be a valid decimal.
Expression dec(const char* text) { return Expression::quantity(*Decimal::parse(text), "kg"); }

// The expected texts fix the printer's spacing. Binary operations and quantifier bodies are
// parenthesised, negation is "- x" with a space, and an aggregation over a field keeps a space
// before its closing parenthesis.
TEST(CalmExpressionText, EveryVariant) {
  // A comprehension whose condition is the literal true leaves out WHERE, while literal false is
  // written "WHERE false". A variable named entity_instances: plus a type name becomes the typed
  // collection only where a collection is expected.
  const struct {
    Expression e;
    std::string text;
  } cases[] = {
      {num(5), "5"},
      {Expression::literal(json::Value("a\"b\n")), R"("a\"b\n")"},
      {Expression::literal(json::Value(true)), "true"},
      {dec("12.50"), R"(12.50 "kg")"},
      {Expression::time("2024-01-01T00:00:00Z"), R"("2024-01-01T00:00:00Z")"},
      {Expression::interval("09:00", "17:00"), R"(interval("09:00", "17:00"))"},
      {var("x"), "x"},
      {Expression::binary(BinaryOp::And, gt(var("x"), num(1)), var("y")), "((x > 1) and y)"},
      {Expression::unary(UnaryOp::Not, var("x")), "not x"},
      {Expression::unary(UnaryOp::Negate, var("x")), "- x"},
      {Expression::cast(var("x"), "kg"), R"(x as "kg")"},
      {Expression::quantifier(Quantifier::ForAll, "x", var("entities"),
                              Expression::binary(BinaryOp::Equal, Expression::member_access("x", "a"), num(1))),
       "forall x in entities: ((x.a = 1))"},
      {Expression::quantifier(Quantifier::ExistsUnique, "x", var("flows"), var("ok")), "exists_unique x in flows: (ok)"},
      {Expression::quantifier(Quantifier::Exists, "x", var("flows"), var("ok")), "exists x in flows: (ok)"},
      {Expression::member_access("x", "a"), "x.a"},
      {Expression::aggregation(AggregateFunction::Count, var("orders"), std::nullopt, std::nullopt), "count(orders)"},
      {Expression::aggregation(AggregateFunction::Count, var("orders"), "amount", std::nullopt), "count(orders.amount )"},
      {Expression::aggregation(AggregateFunction::Min, var("orders"), std::nullopt, gt(var("x"), num(1))),
       "min(orders where (x > 1))"},
      {Expression::aggregation(AggregateFunction::Sum, var("orders"), "amount", gt(var("x"), num(1))),
       "sum(orders.amount where (x > 1))"},
      {Expression::aggregation_comprehension(AggregateFunction::Sum, "f", var("flows"), std::nullopt,
                                             Expression::literal(json::Value(true)),
                                             Expression::member_access("f", "quantity"), std::nullopt),
       "sum(f in flows: f.quantity)"},
      {Expression::aggregation_comprehension(AggregateFunction::Max, "f", var("flows"), std::nullopt,
                                             Expression::literal(json::Value(false)),
                                             Expression::member_access("f", "quantity"), std::nullopt),
       "max(f in flows WHERE false: f.quantity)"},
      {Expression::aggregation_comprehension(AggregateFunction::Avg, "f", var("flows"), WindowSpec{5, "minutes"},
                                             gt(Expression::member_access("f", "x"), num(1)),
                                             Expression::member_access("f", "quantity"), std::string("kg")),
       R"(avg(f in flows over last 5 "minutes" WHERE (f.x > 1): f.quantity as "kg"))"},
      {Expression::group_by("f", var("flows"), std::nullopt, Expression::member_access("f", "to"), var("c")),
       "group_by(f in flows: f.to) { c }"},
      {Expression::group_by("f", var("flows"), gt(var("q"), num(0)), Expression::member_access("f", "to"), var("c")),
       "group_by(f in flows where (q > 0): f.to) { c }"},
      {Expression::role_reference("Admin"), "role<Admin>"},
      // The typed collection in the grammar's words; elsewhere such a name is a plain variable.
      {Expression::aggregation(AggregateFunction::Count, var("entity_instances:A"), std::nullopt, std::nullopt),
       R"(count(entity_instances of "A"))"},
      {Expression::quantifier(Quantifier::Exists, "x", var("entity_instances:a\"b"), var("ok")),
       R"(exists x in entity_instances of "a\"b": (ok))"},
      {Expression::group_by("f", var("entity_instances:A"), std::nullopt, var("k"), var("c")),
       R"(group_by(f in entity_instances of "A": k) { c })"},
      {Expression::aggregation_comprehension(AggregateFunction::Sum, "f", var("entity_instances:"), std::nullopt,
                                             Expression::literal(json::Value(true)), var("f"), std::nullopt),
       R"(sum(f in entity_instances of "": f))"},
      {var("entity_instances:A"), "entity_instances:A"},
  };
  for (const auto& c : cases) EXPECT_EQ(calm_expression_text(c.e), c.text);
}

// Every quoted text goes out with the language's string escapes and comes
// back through the import's reader as the same tree.
TEST(CalmExpressionText, QuotedTextsReadBackToTheSameTree) {
  // Texts holding a quote, a backslash, a newline, a tab or a carriage return, alone and in runs,
  // so each escape is tried next to others.
  const std::string texts[] = {"k\"g", "a\\b", "line\nfeed", "tab\there", "cr\rx", "\\\"", "\"\"\"", "\\"};
  for (const std::string& t : texts) {
    // Each expression puts the text in a different quoted place: a quantity's unit, a cast's unit,
    // a string literal, both interval bounds and a window's unit.
    const Expression cases[] = {
        Expression::quantity(*Decimal::parse("2.5"), t),
        Expression::cast(var("x"), t),
        Expression::literal(json::Value(t)),
        Expression::interval(t, t),
        Expression::aggregation_comprehension(AggregateFunction::Sum, "f", var("flows"), WindowSpec{5, t},
                                              Expression::literal(json::Value(true)),
                                              Expression::member_access("f", "quantity"), std::nullopt),
    };
    for (const Expression& e : cases) {
      const std::string text = calm_expression_text(e);
      // The text is read back by the policy parser, and the trees are compared through their debug
      // text. A parse failure stops the test with the parser's message.
      auto back = ast::parse_policy_expression(text);
      ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message();
      EXPECT_EQ(to_debug_text(*back), to_debug_text(e)) << text;
    }
  }
  // A cast unit holding a quote and a newline, checked as text: both come out escaped.
  EXPECT_EQ(calm_expression_text(Expression::cast(var("x"), "k\"g\n")), R"(x as "k\"g\n")");
  // A comprehension's target unit reads back as a cast of its projection;
  // its text is escaped all the same.
  EXPECT_EQ(calm_expression_text(Expression::aggregation_comprehension(
                AggregateFunction::Sum, "f", var("flows"), std::nullopt, Expression::literal(json::Value(true)),
                var("q"), std::string("k\\g"))),
            R"(sum(f in flows: q as "k\\g"))");
}

TEST(CalmExpressionText, OperatorWords) {
  const char* words[] = {"and", "or", "=", "!=", ">", "<", ">=", "<=", "+", "-", "*", "/", "contains",
                         "startswith", "endswith", "matches", "has_role", "before", "after", "during"};
  // words is indexed by each BinaryOp's numeric value, so its order must follow the enum's.
  ASSERT_EQ(std::size(words), static_cast<size_t>(kBinaryOpCount));  // a new operator needs its word here
  // Every operator is written as "(a word b)" with single spaces.
  for (int i = 0; i < kBinaryOpCount; ++i)
    EXPECT_EQ(calm_expression_text(Expression::binary(static_cast<BinaryOp>(i), var("a"), var("b"))),
              std::string("(a ") + words[i] + " b)");
}

TEST(CalmExpressionText, DeepChainsDoNotRecurse) {
  Expression e = var("x");
  // A hundred thousand nested negations, deep enough that a printer recursing once per level could
  // exhaust the stack.
  for (int i = 0; i < 100000; ++i) e = Expression::unary(UnaryOp::Not, std::move(e));
  const std::string text = calm_expression_text(e);
  // Each level adds "not ", four characters, before the innermost "x": 100000 × 4 + 1 = 400001.
  EXPECT_EQ(text.size(), 100000u * 4 + 1);
}

}  // namespace
}  // namespace mq::calm
