#include "fixture.h"
#include "evaluation/reference/expand.h"
#include "policy/expression_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

class Expansion : public EvaluationFixture {
 protected:
  std::string expanded(const Expression& e) {
    auto r = expand_expression(e, graph);
    return r ? to_debug_text(*r) : "error: " + r.error().message();
  }
  std::string expanded_text(const Expression& e) {
    auto r = expand_expression(e, graph);
    return r ? to_text(*r) : "error: " + r.error().message();
  }
};

TEST_F(Expansion, QuantifiersBecomeUnfoldedChains) {
  // Flow quantities are 10, 3 and 7.
  EXPECT_EQ(expanded_text(forall("f", "flows", gt(mem("f", "quantity"), lit(5)))),
            "(((true AND true) AND false) AND true)");
  EXPECT_EQ(expanded_text(exists("f", "flows", gt(mem("f", "quantity"), lit(5)))),
            "(((false OR true) OR false) OR true)");
  EXPECT_EQ(expanded_text(q(Quantifier::ExistsUnique, "f", v("flows"), gt(mem("f", "quantity"), lit(8)))), "true");
  EXPECT_EQ(expanded_text(q(Quantifier::ExistsUnique, "f", v("flows"), gt(mem("f", "quantity"), lit(5)))), "false");

  // Empty collections.
  EXPECT_EQ(expanded_text(forall("x", "roles_none", truth(false))), "error: Unknown collection: roles_none");
  EXPECT_EQ(expanded_text(q(Quantifier::ForAll, "x", arr({}), truth(false))), "true");
  EXPECT_EQ(expanded_text(q(Quantifier::Exists, "x", arr({}), truth(true))), "false");
  EXPECT_EQ(expanded_text(q(Quantifier::ExistsUnique, "x", arr({}), truth(true))), "false");
  EXPECT_EQ(expanded_text(Expression::group_by("x", arr({}), std::nullopt, v("x"), truth(false))), "true");

  // Conditions that do not reduce stay in the chain; ExistsUnique counts only
  // literal true, so unfolded Before never counts.
  EXPECT_EQ(expanded_text(q(Quantifier::ForAll, "x", arr({1}), mem("Warehouse", "active"))),
            "(true AND Warehouse.active)");
  auto before = bin(BinaryOp::Before, Expression::time("2024-01-01T00:00:00Z"), Expression::time("2025-01-01T00:00:00Z"));
  EXPECT_EQ(expanded_text(q(Quantifier::ExistsUnique, "x", arr({1}), std::move(before))), "false");

  // Nested quantifiers resolve the inner collection per outer item.
  auto nested = forall("a", "flows", exists("b", "flows", eq(mem("a", "resource"), mem("b", "resource"))));
  const std::string steel = "(((false OR true) OR true) OR false)";
  const std::string water = "(((false OR false) OR false) OR true)";
  EXPECT_EQ(expanded_text(nested), "(((true AND " + steel + ") AND " + steel + ") AND " + water + ")");
}

TEST_F(Expansion, FoldingTable) {
  struct Case {
    BinaryOp op;
    json::Value left, right;
    std::string out;
  };
  const json::Value null;
  Case cases[] = {
      {BinaryOp::Plus, 2, 3, "Literal(Number(5.0))"},
      {BinaryOp::Plus, 0.1, 0.2, "Literal(Number(0.3))"},
      {BinaryOp::Minus, 1, 3, "Literal(Number(-2.0))"},
      {BinaryOp::Multiply, 1.5, 4, "Literal(Number(6.0))"},
      {BinaryOp::Divide, 1, 4, "Literal(Number(0.25))"},
      {BinaryOp::Divide, 1, 0, "error: Division by zero"},
      {BinaryOp::Divide, 1.0, 0.0, "error: Division by zero"},
      {BinaryOp::Plus, "a", "b", "error: Left operand is not numeric"},
      {BinaryOp::Plus, 1, "b", "error: Right operand is not numeric"},
      {BinaryOp::Plus, 1e30, 1, "error: Left operand is not numeric"},
      {BinaryOp::Plus, 1e16, 1, "Literal(Number(1e+16))"},
      {BinaryOp::GreaterThan, 1e30, 5, "Literal(Bool(true))"},
      {BinaryOp::GreaterThan, 5, "a", "error: Right operand is not numeric"},
      {BinaryOp::LessThan, "a", 5, "error: Left operand is not numeric"},
      {BinaryOp::LessThanOrEqual, 1, 1.0, "Literal(Bool(true))"},
      {BinaryOp::Equal, 1, 1.0, "Literal(Bool(true))"},
      {BinaryOp::Equal, 1, "1", "Literal(Bool(false))"},
      {BinaryOp::Equal, json::Array{1}, json::Array{1.0}, "Literal(Bool(false))"},
      {BinaryOp::NotEqual, "a", "b", "Literal(Bool(true))"},
      {BinaryOp::Equal, null, null, "Literal(Null)"},
      {BinaryOp::And, null, false, "Literal(Null)"},
      {BinaryOp::Plus, 1, null, "Literal(Null)"},
      {BinaryOp::And, true, 1, "error: Right operand is not boolean"},
      {BinaryOp::And, 1, true, "error: Left operand is not boolean"},
      {BinaryOp::Or, false, true, "Literal(Bool(true))"},
      {BinaryOp::And, true, false, "Literal(Bool(false))"},
      {BinaryOp::Contains, "abc", "b", "Literal(Bool(true))"},
      {BinaryOp::StartsWith, "abc", "b", "Literal(Bool(false))"},
      {BinaryOp::EndsWith, "abc", "bc", "Literal(Bool(true))"},
      {BinaryOp::Contains, 5, "b", "error: Left operand is not string"},
      {BinaryOp::Contains, "abc", 5, "error: Right operand is not string"},
      {BinaryOp::Matches, "abc", "b", R"(Binary { op: Matches, left: Literal(String("abc")), right: Literal(String("b")) })"},
      {BinaryOp::HasRole, "a", "b", R"(Binary { op: HasRole, left: Literal(String("a")), right: Literal(String("b")) })"},
      {BinaryOp::During, "a", "b", R"(Binary { op: During, left: Literal(String("a")), right: Literal(String("b")) })"},
  };
  for (const auto& c : cases) {
    auto r = fold_binary_literals(c.op, lit(c.left), lit(c.right));
    std::string got = r ? to_debug_text(*r) : "error: " + r.error().message();
    EXPECT_EQ(got, c.out) << json::to_compact(c.left) << " " << binary_op_name(c.op) << " " << json::to_compact(c.right);
  }
  // Not over a literal is not folded; a non-literal operand keeps the node.
  EXPECT_EQ(expanded(NOT(truth(true))), "Unary { op: Not, operand: Literal(Bool(true)) }");
  EXPECT_EQ(expanded_text(gt(mem("Warehouse", "capacity"), lit(1))), "(Warehouse.capacity > 1)");
  // A fold failure deep inside a quantifier fails the whole expansion.
  EXPECT_EQ(expanded(forall("f", "flows", bin(BinaryOp::Plus, text("a"), mem("f", "quantity")))),
            "error: Left operand is not numeric");
  // The left operand's error is reported before the right is expanded.
  EXPECT_EQ(expanded(AND(v("unknown_var"), bin(BinaryOp::Divide, lit(1), lit(0)))),
            "error: Division by zero");
  EXPECT_EQ(expanded(AND(bin(BinaryOp::Divide, lit(1), lit(0)), forall("x", "nope", truth(true)))),
            "error: Division by zero");
}

TEST_F(Expansion, GroupBy) {
  // Flows grouped by resource: Steel carries two flows, Water one.
  auto at_most_one = [](const char* limit) {
    return Expression::group_by("f", v("flows"), std::nullopt, mem("f", "resource"),
                                bin(BinaryOp::LessThanOrEqual, count(v("f")), lit(std::stoi(limit))));
  };
  EXPECT_EQ(expanded_text(at_most_one("1")), "false");
  EXPECT_EQ(expanded_text(at_most_one("2")), "true");
  // A filter keeps only items where it is literally true.
  auto filtered = Expression::group_by("f", v("flows"), gt(mem("f", "quantity"), lit(5)), mem("f", "resource"),
                                       bin(BinaryOp::LessThanOrEqual, count(v("f")), lit(1)));
  EXPECT_EQ(expanded_text(filtered), "true");

  // Keys: 1 and "1" share a group, 1 and 1.0 do not, a missing key is "null".
  json::Object a, b, c, d;
  a.emplace("k", 1);
  b.emplace("k", "1");
  c.emplace("k", 1.0);
  auto groups_of_two = [&](json::Array items) {
    return expanded_text(Expression::group_by("x", arr(std::move(items)), std::nullopt, mem("x", "k"),
                                              eq(count(v("x")), lit(2))));
  };
  EXPECT_EQ(groups_of_two({a, b}), "true");
  EXPECT_EQ(groups_of_two({a, c}), "false");
  json::Object null_key;
  null_key.emplace("k", "null");
  EXPECT_EQ(groups_of_two({d, null_key}), "true");

  // The grouped variable is an array: a member access on it is null, and an
  // aggregation filter names its items "item".
  EXPECT_EQ(expanded_text(Expression::group_by("x", arr({a}), std::nullopt, mem("x", "k"),
                                               eq(count(v("x"), eq(mem("item", "k"), lit(1))), lit(1)))),
            "true");

  // Keys are expanded, not evaluated: a member of a named entity is no literal.
  EXPECT_EQ(expanded_text(Expression::group_by("x", arr({a}), std::nullopt, mem("Warehouse", "active"), truth(true))),
            "error: Group key must evaluate to a literal");
  EXPECT_EQ(expanded_text(Expression::group_by("x", arr({a}), std::nullopt, v("x"), truth(true))),
            R"(error: Group key must be a string, number, bool, or null literal, got {"k":1})");
}

TEST_F(Expansion, AggregationsBecomeLiteralsExceptUnderCasts) {
  EXPECT_EQ(expanded(count(v("flows"))), "Literal(Number(3))");
  EXPECT_EQ(expanded(Expression::cast(count(v("flows")), "kg")),
            R"(Cast { operand: Aggregation { function: Count, collection: Variable("flows"), field: None, filter: None }, target_type: "kg" })");
  EXPECT_EQ(expanded(count(v("nope"))), "error: Unknown collection: nope");
}

TEST(ExpansionDepth, LongChainsAndDeepInput) {
  // A ForAll over many items builds a chain as deep as the collection; the
  // tree is expanded, copied and destroyed without recursion.
  json::Array many(100000, json::Value(1));
  Graph g;
  auto r = expand_expression(q(Quantifier::ForAll, "x", arr(std::move(many)), gt(v("x"), lit(0))), g);
  ASSERT_TRUE(r);
  Expression copy = *r;
  EXPECT_EQ(copy, *r);

  // A hand-built And chain of the same depth expands without recursion too.
  Expression chain = truth(true);
  for (int i = 0; i < 100000; ++i) chain = AND(std::move(chain), gt(lit(i), lit(-1)));
  auto folded = expand_expression(chain, g);
  ASSERT_TRUE(folded);
  EXPECT_EQ(to_debug_text(*folded), "Literal(Bool(true))");

  // Thousands of nested binders are refused instead of overflowing.
  Expression nested = truth(true);
  for (int i = 0; i < 5000; ++i) nested = q(Quantifier::ForAll, "x", arr({1}), std::move(nested));
  auto refused = expand_expression(nested, g);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Expression nesting exceeds 256 levels");
}

}  // namespace
}  // namespace mq
