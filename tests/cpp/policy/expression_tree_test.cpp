#include <gtest/gtest.h>

#include "policy/expression.h"

namespace mq {
namespace {

Expression var(const char* n) { return Expression::variable(n); }

Expression deep_chain(int depth) {
  Expression e = var("x0");
  for (int i = 1; i <= depth; ++i)
    e = Expression::binary(i % 2 ? BinaryOp::And : BinaryOp::Or, std::move(e), var("y"));
  return e;
}

Expression deep_unary_chain(int depth) {
  Expression e = var("x");
  for (int i = 0; i < depth; ++i) e = Expression::unary(UnaryOp::Not, std::move(e));
  return e;
}

TEST(ExpressionTree, VariantIndexFollowsDeclaredOrder) {
  EXPECT_EQ(var("x").node().index(), 4u);
  EXPECT_EQ(Expression::role_reference("r").node().index(), 13u);
  EXPECT_EQ(Expression::binary(BinaryOp::And, var("a"), var("b")).kind(), ExprKind::Binary);
  EXPECT_EQ(expr_kind_name(ExprKind::AggregationComprehension), "AggregationComprehension");
}

TEST(ExpressionTree, BuildersKeepFieldsAndOptionalChildren) {
  auto g = Expression::group_by("v", var("c"), std::nullopt, var("k"), var("cond"));
  const auto* gb = g.as<expr::GroupBy>();
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->variable, "v");
  EXPECT_EQ(gb->filter, nullptr);
  EXPECT_EQ(gb->key->as<expr::Variable>()->name, "k");

  auto a = Expression::aggregation(AggregateFunction::Sum, var("flows"), std::string("quantity"), var("f"));
  const auto* ag = a.as<expr::Aggregation>();
  ASSERT_NE(ag, nullptr);
  EXPECT_EQ(ag->field, std::optional<std::string>("quantity"));
  ASSERT_NE(ag->filter, nullptr);

  std::string name = "item";
  auto q = Expression::quantifier(Quantifier::Exists, name, var("xs"), var("ok"));
  EXPECT_EQ(q.as<expr::Quantifier>()->variable, "item");
}

TEST(ExpressionTree, CopyIsDeepAndIndependent) {
  auto src = Expression::binary(BinaryOp::Equal, Expression::member_access("o", "m"), var("x"));
  Expression copy = src.clone();
  EXPECT_TRUE(Expression::eq(src, copy));
  EXPECT_NE(copy.as<expr::Binary>()->left.get(), src.as<expr::Binary>()->left.get());
  copy.as<expr::Binary>()->right->as<expr::Variable>()->name = "changed";
  EXPECT_EQ(src.as<expr::Binary>()->right->as<expr::Variable>()->name, "x");
  EXPECT_FALSE(Expression::eq(src, copy));
}

TEST(ExpressionTree, EqualityComparesEveryFieldAndOptionalPresence) {
  auto with = [](std::optional<std::string> field) {
    return Expression::aggregation(AggregateFunction::Count, var("xs"), std::move(field), std::nullopt);
  };
  EXPECT_TRUE(Expression::eq(with(std::nullopt), with(std::nullopt)));
  EXPECT_FALSE(Expression::eq(with(std::nullopt), with("f")));
  EXPECT_FALSE(Expression::eq(var("a"), Expression::role_reference("a")));
  EXPECT_FALSE(Expression::eq(Expression::binary(BinaryOp::And, var("a"), var("b")),
                              Expression::binary(BinaryOp::Or, var("a"), var("b"))));
  auto comp = [](std::optional<WindowSpec> w) {
    return Expression::aggregation_comprehension(AggregateFunction::Sum, "x", var("xs"), std::move(w), var("p"),
                                                 var("x"), std::nullopt);
  };
  EXPECT_TRUE(Expression::eq(comp(WindowSpec{7, "days"}), comp(WindowSpec{7, "days"})));
  EXPECT_FALSE(Expression::eq(comp(WindowSpec{7, "days"}), comp(WindowSpec{7, "day"})));
  EXPECT_FALSE(Expression::eq(comp(WindowSpec{7, "days"}), comp(std::nullopt)));
}

TEST(ExpressionTree, MoveAssigningASubtreeIntoItsParentIsSafe) {
  auto e = Expression::unary(UnaryOp::Not, Expression::binary(BinaryOp::Or, var("a"), var("b")));
  e = std::move(*e.as<expr::Unary>()->operand);
  ASSERT_EQ(e.kind(), ExprKind::Binary);
  EXPECT_EQ(e.as<expr::Binary>()->right->as<expr::Variable>()->name, "b");
}

// Chains this deep come out of quantifier expansion; every operation must
// walk them without growing the native stack.
TEST(ExpressionTree, HundredThousandDeepChainsCopyCompareAndDestroy) {
  for (auto make : {deep_chain, deep_unary_chain}) {
    Expression a = make(100000);
    Expression b = a.clone();
    EXPECT_TRUE(Expression::eq(a, b));
    Expression c = make(100000);
    EXPECT_TRUE(Expression::eq(a, c));
    // A difference at the very bottom is found.
    Expression* bottom = &c;
    while (auto s = bottom->as<expr::Binary>()) bottom = s->left.get();
    while (auto s = bottom->as<expr::Unary>()) bottom = s->operand.get();
    bottom->as<expr::Variable>()->name = "other";
    EXPECT_FALSE(Expression::eq(a, c));
    Expression d = var("z");
    d = b;  // copy assignment over a leaf, then destruction of all
  }
}

}  // namespace
}  // namespace mq
