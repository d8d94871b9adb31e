/*
 * Checks whole policy evaluations on the shared EvaluationFixture graph, reducing each result to
 * "true", "false", "unknown" or "error: " plus its message, so one table states the outcome of an
 * expression in both two-valued and three-valued logic. Further tests call the two evaluators
 * directly on unexpanded nodes and run the boolean-context check alone. Others cover violations
 * and severities by modality, large flow graphs made by counted_flows, and quantity tests at
 * lengths around the eight-flow batch. The last holds a nested join to
 * evaluate_policy_by_expansion at the nesting limit.
 */
#include "fixture.h"
#include "evaluation/evaluate_policy.h"
#include "evaluation/reference/expand.h"
#include "policy/expression_text.h"

namespace mq {
namespace {

using namespace mq::test;

// The outcome of a whole evaluation (check, expand, evaluate) in one logic.
class Evaluation : public EvaluationFixture {
 protected:
  // Two-valued outcome of the fixture's policy around `e`.
  std::string two(const Expression& e) { return run(e, false); }
  // Three-valued outcome of the fixture's policy around `e`.
  std::string three(const Expression& e) { return run(e, true); }
  // The logic is a setting on the graph, so it is set before every evaluation. An error wins over
  // any truth value, and an empty tristate reads as "unknown".
  std::string run(const Expression& e, bool three_valued) {
    graph.set_evaluation_mode(three_valued);
    auto r = evaluate_policy(policy(e), graph);
    if (!r) return "error: " + r.error().message();
    if (!r->is_satisfied_tristate) return "unknown";
    return *r->is_satisfied_tristate ? "true" : "false";
  }
};

// Shorthand for a time literal from an RFC 3339 text.
Expression ts(const char* t) { return Expression::time(t); }
// Builds any binary operator by name, for the operators the fixture gives no helper of their own.
Expression op(BinaryOp o, Expression l, Expression r) { return bin(o, std::move(l), std::move(r)); }

TEST_F(Evaluation, OutcomesInBothLogics) {
  struct Case {
    Expression e;
    std::string two_valued, three_valued;
  };
  // Two-valued logic reports this when a comparison operand is not a literal, member access or
  // aggregation, as for v("x") or a sum. The same cases give "unknown" in three-valued logic.
  const std::string unresolvable =
      "error: Expected a runtime-resolvable expression (literal, member access, or aggregation)";
  // Each row gives an expression, its two-valued outcome and its three-valued outcome. A missing
  // member reads as false in two-valued logic but unknown in three-valued logic, and most kind
  // errors turn into unknown. Structural faults, unknown patterns and unknown collections stay
  // errors in both logics.
  Case cases[] = {
      // Quantifiers and aggregations over the fixture (flow quantities 10, 3, 7).
      {forall("f", "flows", gt(mem("f", "quantity"), lit(0))), "true", "true"},
      {forall("f", "flows", gt(mem("f", "quantity"), lit(5))), "false", "false"},
      {exists("f", "flows", eq(mem("f", "quantity"), lit(3))), "true", "true"},
      {gt(count(v("flows")), lit(2)), "true", "true"},
      {NOT(gt(count(v("flows")), lit(5))), "true", "true"},
      {forall("e", "entities", op(BinaryOp::HasRole, mem("e", "name"), text("admin"))), "false", "false"},
      {exists("e", "entities", op(BinaryOp::HasRole, mem("e", "name"), text("admin"))), "true", "true"},
      {exists("i", "entity_instances:Order", gt(mem("i", "total"), lit(12))), "true", "true"},
      // Member values in boolean position.
      {mem("Warehouse", "active"), "true", "true"},
      {mem("Warehouse", "missing"), "false", "unknown"},
      {lit(json::Value()), "error: Expected boolean literal, got: null", "unknown"},
      {lit(5), "error: Expected boolean literal, got: 5", "unknown"},
      {mem("Warehouse", "capacity"),
       "error: Expected boolean value for member 'Warehouse.capacity', but found Number(100)", "unknown"},
      {mem("Warehouse", "code"),
       R"(error: Expected boolean value for member 'Warehouse.code', but found String("5"))", "unknown"},
      // Equality: kinds in two-valued logic, values in three-valued logic.
      {eq(mem("Warehouse", "code"), lit(5)), "false", "true"},
      {eq(mem("Warehouse", "level"), text("abc")), "false", "unknown"},
      {eq(mem("Warehouse", "name"), text("Warehouse")), "true", "true"},
      {op(BinaryOp::NotEqual, mem("Warehouse", "name"), text("Factory")), "true", "true"},
      {eq(dec("1", "kg"), dec("1000", "g")), "false", "true"},
      {eq(dec("1", "kg"), dec("1", "m")), "false", "false"},
      {eq(mem("Warehouse", "missing"), lit(1)), "false", "unknown"},
      {op(BinaryOp::NotEqual, mem("Warehouse", "missing"), lit(1)), "true", "unknown"},
      // Ordering across units.
      {gt(dec("1", "kg"), dec("500", "g")), "true", "true"},
      {gt(dec("1", "kg"), lit(5)), "error: Cannot compare quantity with unit 'kg' to unitless value", "unknown"},
      {gt(lit(5), dec("1", "kg")), "error: Cannot compare unitless value to quantity with unit 'kg'", "unknown"},
      {gt(dec("1", "kg"), dec("1", "m")), "error: Unit conversion failed: Cannot convert between Length and Mass",
       "unknown"},
      {gt(mem("Warehouse", "capacity"), lit(50)), "true", "true"},
      {gt(mem("Warehouse", "missing"), lit(50)), "error: Expected numeric value, got: null", "unknown"},
      {gt(v("x"), lit(1)), unresolvable, "unknown"},
      {gt(Expression::cast(mem("Warehouse", "capacity"), "kg"), dec("0.05", "kg")), "true", "true"},
      // Casts in boolean position.
      {Expression::cast(lit(1), "kg"),
       R"(error: Expected boolean from cast, got: {"__quantity_unit":"kg","__quantity_value":"1"})", "unknown"},
      {Expression::cast(truth(true), "kg"), "error: Cannot cast non-numeric value true to kg",
       "error: Cannot cast non-numeric value true to kg"},
      // Text operators.
      {op(BinaryOp::Contains, mem("Warehouse", "name"), text("house")), "true", "true"},
      {op(BinaryOp::StartsWith, mem("Warehouse", "name"), text("ware")), "false", "false"},
      {op(BinaryOp::EndsWith, mem("Warehouse", "name"), text("")), "true", "true"},
      {op(BinaryOp::Contains, mem("Warehouse", "capacity"), text("1")), "error: Expected string value", "unknown"},
      {AND(truth(false), op(BinaryOp::Contains, mem("Warehouse", "missing"), lit(5))), "error: Expected string value",
       "false"},
      {OR(truth(true), op(BinaryOp::Contains, mem("Warehouse", "capacity"), text("5"))),
       "error: Expected string value", "true"},
      // Patterns.
      {op(BinaryOp::Matches, text("ABC"), text("Code")), "true", "true"},
      {op(BinaryOp::Matches, text("abc"), text("Code")), "false", "false"},
      {op(BinaryOp::Matches, mem("Warehouse", "name"), text("Code")), "false", "false"},
      {op(BinaryOp::Matches, text("ABC"), text("Nope")), "error: Pattern 'Nope' not found in namespace 'default'",
       "error: Pattern 'Nope' not found in namespace 'default'"},
      {op(BinaryOp::Matches, mem("Warehouse", "missing"), text("Nope")), "error: Expected string value", "unknown"},
      // Timestamps.
      {op(BinaryOp::Before, ts("2024-01-01T00:00:00Z"), ts("2024-01-01T00:00:01Z")), "true", "true"},
      {op(BinaryOp::After, ts("2024-01-01T00:00:00Z"), ts("2024-01-01T00:00:01Z")), "false", "false"},
      {op(BinaryOp::Before, ts("2024-01-01T00:00:00Z"), ts("2024-01-01T01:00:00+01:00")), "false", "false"},
      {op(BinaryOp::After, ts("2024-01-01T00:00:00Z"), ts("2024-01-01T01:00:00+01:00")), "false", "false"},
      {op(BinaryOp::Before, text("soon"), ts("2024-01-01T00:00:00Z")),
       "error: Failed to parse left timestamp 'soon': input contains invalid characters", "unknown"},
      {op(BinaryOp::Before, ts("2024-01-01T00:00:00Z"), text("2024-01-01")),
       "error: Failed to parse right timestamp '2024-01-01': premature end of input", "unknown"},
      {op(BinaryOp::During, mem("Warehouse", "missing"), ts("2024-01-01T00:00:00Z")), "error: Expected string value",
       "error: 'during' operator requires interval semantics which are not yet implemented. Use 'before' and "
       "'after' for timestamp comparisons."},
      {op(BinaryOp::During, ts("2024-01-01T00:00:00Z"), ts("2024-01-01T00:00:00Z")),
       "error: 'during' operator requires interval semantics which are not yet implemented. Use 'before' and "
       "'after' for timestamp comparisons.",
       "error: 'during' operator requires interval semantics which are not yet implemented. Use 'before' and "
       "'after' for timestamp comparisons."},
      // Roles.
      {op(BinaryOp::HasRole, text("Warehouse"), text("ADMIN")), "true", "true"},
      {op(BinaryOp::HasRole, text("Warehouse"), lit(1)), "error: Expected string value",
       "error: Expected string value"},
      // Kleene logic.
      {AND(mem("Warehouse", "missing"), truth(false)), "false", "false"},
      {AND(mem("Warehouse", "missing"), truth(true)), "false", "unknown"},
      {OR(mem("Warehouse", "missing"), truth(true)), "true", "true"},
      {OR(mem("Warehouse", "missing"), truth(false)), "false", "unknown"},
      {NOT(mem("Warehouse", "missing")), "true", "unknown"},
      // Malformed structure fails in both logics.
      {NEG(truth(true)), "error: Negate operator not supported in boolean context",
       "error: Negate operator not supported in boolean context"},
      {NEG(lit(5)), "error: Expected boolean literal, got: 5", "error: Negate operator not supported in boolean context"},
      {gt(op(BinaryOp::Plus, mem("Warehouse", "capacity"), lit(1)), lit(0)), unresolvable, "unknown"},
      {op(BinaryOp::Plus, mem("Warehouse", "capacity"), lit(1)),
       "error: Arithmetic operations not supported in boolean context",
       "error: Arithmetic operations not supported in boolean context"},
      {v("x"), "error: Cannot evaluate unexpanded variable: x", "error: Cannot evaluate unexpanded variable: x"},
      {dec("1", "kg"), "error: Cannot evaluate quantity literal in boolean context",
       "error: Cannot convert quantity to boolean; compare against a threshold instead"},
      {ts("2024-01-01T00:00:00Z"), "error: Cannot evaluate time literal in boolean context",
       "error: Cannot convert time to boolean; use temporal comparison operators"},
      {Expression::interval("a", "b"), "error: Cannot evaluate interval literal in boolean context",
       "error: Cannot convert interval to boolean; use temporal comparison operators"},
      {Expression::role_reference("r"), "error: Cannot evaluate role reference outside application policy context",
       "error: Cannot evaluate role reference outside application policy context"},
      {count(v("flows")),
       "error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)",
       "error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"},
      {AND(truth(true), NOT(count(v("flows")))),
       "error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)",
       "error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"},
      {forall("f", "nope", truth(true)), "error: Unknown collection: nope", "error: Unknown collection: nope"},
  };
  // Each expression runs twice on the same graph, once per logic. to_text shows which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(two(c.e), c.two_valued) << to_text(c.e);
    EXPECT_EQ(three(c.e), c.three_valued) << to_text(c.e);
  }
}

// Calls the evaluators directly, skipping expansion, to show how each kind of node that expansion
// would remove is refused. The policy only gives context; its own expression is not evaluated.
TEST_F(Evaluation, UnexpandedNodesReachingTheEvaluators) {
  Policy p = policy(truth(true));
  auto two_error = [&](const Expression& e) {
    auto r = evaluate_two_valued(p, e, graph);
    return r ? std::string("ok") : r.error().message();
  };
  // Two-valued logic names each unexpanded kind in its message: quantifier, group_by, aggregation
  // and aggregation comprehension.
  EXPECT_EQ(two_error(forall("x", "flows", truth(true))), "Cannot evaluate non-expanded quantifier");
  EXPECT_EQ(two_error(Expression::group_by("x", v("flows"), std::nullopt, v("x"), truth(true))),
            "Cannot evaluate non-expanded group_by");
  EXPECT_EQ(two_error(count(v("flows"))), "Cannot evaluate non-expanded aggregation");
  EXPECT_EQ(two_error(Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("flows"), std::nullopt,
                                                            truth(true), v("x"), std::nullopt)),
            "Cannot evaluate non-expanded aggregation comprehension");

  auto three = [&](const Expression& e) -> std::string {
    auto r = evaluate_three_valued(p, e, graph);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(three(forall("x", "flows", truth(true))), "Cannot evaluate non-expanded quantifier");
  EXPECT_EQ(three(Expression::group_by("x", v("flows"), std::nullopt, v("x"), truth(true))),
            "Cannot evaluate non-expanded group_by");
  // For a bare count, three-valued logic reports the boolean-context error instead of the
  // unexpanded-node message.
  EXPECT_EQ(three(count(v("flows"))),
            "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)");
}

// check_boolean_context fails where an aggregation stands directly in boolean position: alone, as
// an OR operand, as a quantifier body, or as group_by's third argument. It passes where the
// aggregation sits under a comparison, a negation, a cast, a quantifier's collection or group_by's
// fourth argument.
TEST_F(Evaluation, BooleanContextCheck) {
  struct Case {
    Expression e;
    bool passes;
  };
  Case cases[] = {
      {count(v("flows")), false},
      {gt(count(v("flows")), lit(0)), true},
      {NOT(gt(count(v("flows")), lit(0))), true},
      {OR(truth(true), count(v("flows"))), false},
      {NEG(count(v("flows"))), true},
      {eq(count(v("flows")), count(v("flows"))), true},
      {forall("x", "flows", count(v("flows"))), false},
      {q(Quantifier::ForAll, "x", count(v("flows")), truth(true)), true},
      {Expression::group_by("x", v("flows"), count(v("flows")), v("x"), truth(true)), false},
      {Expression::group_by("x", v("flows"), std::nullopt, count(v("flows")), truth(true)), true},
      {Expression::cast(count(v("flows")), "kg"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(check_boolean_context(c.e, true)), c.passes) << to_text(c.e);
  // With the second argument false, a bare aggregation passes, so that flag is what turns the
  // check on.
  EXPECT_TRUE(check_boolean_context(count(v("flows")), false));
}

// The violation list has at most one entry, named after the policy "P". The message tells a false
// result from an unknown one, and Permission gives Info where the other modalities give Error.
TEST_F(Evaluation, ViolationsAndSeverities) {
  struct Case {
    Expression e;
    bool three_valued;
    Modality modality;
    bool satisfied;
    std::optional<bool> tristate;
    std::string message;
    Severity severity;
  };
  // An unknown result has is_satisfied false and an empty tristate. The same missing member
  // evaluated in two-valued logic is plainly false.
  Case cases[] = {
      {truth(true), true, Modality::Obligation, true, true, "", Severity::Error},
      {truth(false), false, Modality::Obligation, false, false, "Policy 'P' was violated", Severity::Error},
      {truth(false), true, Modality::Prohibition, false, false, "Policy 'P' was violated", Severity::Error},
      {truth(false), true, Modality::Permission, false, false, "Policy 'P' was violated", Severity::Info},
      {mem("Warehouse", "missing"), true, Modality::Obligation, false, std::nullopt,
       "Policy 'P' evaluation is UNKNOWN (NULL)", Severity::Error},
      {mem("Warehouse", "missing"), true, Modality::Permission, false, std::nullopt,
       "Policy 'P' evaluation is UNKNOWN (NULL)", Severity::Info},
      {mem("Warehouse", "missing"), false, Modality::Permission, false, false, "Policy 'P' was violated",
       Severity::Info},
  };
  for (const auto& c : cases) {
    graph.set_evaluation_mode(c.three_valued);
    auto r = evaluate_policy(policy(c.e, c.modality), graph);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->is_satisfied, c.satisfied);
    EXPECT_EQ(r->is_satisfied_tristate, c.tristate);
    // An empty expected message means no violation is expected at all.
    if (c.message.empty()) {
      EXPECT_TRUE(r->violations.empty());
    } else {
      ASSERT_EQ(r->violations.size(), 1u);
      EXPECT_EQ(r->violations[0].name, "P");
      EXPECT_EQ(r->violations[0].message, c.message);
      EXPECT_EQ(r->violations[0].severity, c.severity);
    }
  }
  // The graph is only read.
  EXPECT_EQ(graph.policies().size(), 0u);
}

// A graph of `n` flows from A to B whose quantities are first, first + 1, ...
Graph counted_flows(int64_t n, int64_t first) {
  // Entities A and B and a resource R in kg. Flow i carries first + i, so counted_flows(3, 0)
  // gives quantities 0, 1 and 2.
  Graph g;
  Entity a("A", "default"), b("B", "default");
  Resource r("R", *lookup_unit("kg"), "default");
  EXPECT_TRUE(g.add_entity(a));
  EXPECT_TRUE(g.add_entity(b));
  EXPECT_TRUE(g.add_resource(r));
  // EXPECT_TRUE works inside this plain helper too: it records a failure against the running test
  // without stopping it.
  for (int64_t i = 0; i < n; ++i) EXPECT_TRUE(g.add_flow(Flow(r.id, a.id, b.id, Decimal::from_i64(first + i))));
  return g;
}

// Quantities run from 1 to 100000, all greater than 0, so the policy holds in both logics.
TEST(EvaluationScale, ForAllOverManyFlowsInBothLogics) {
  Graph g = counted_flows(100000, 1);
  Policy p("Positive", "default", forall("f", "flows", gt(mem("f", "quantity"), lit(0))));
  for (bool three : {false, true}) {
    g.set_evaluation_mode(three);
    auto result = evaluate_policy(p, g);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->is_satisfied);
  }
  // A long chain of unknowns (no flow has the member) stays unknown.
  Policy unknown("Unknown", "default", forall("f", "flows", mem("f", "flag")));
  g.set_evaluation_mode(true);
  auto result = evaluate_policy(unknown, g);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->is_satisfied_tristate, std::nullopt);
}

// Quantity tests over the flows are decided eight flows at a time: every
// operator, with the quantity on either side, must count exactly the flows
// the scalar comparison passes, at lengths around and across a word of eight.
TEST(EvaluationScale, QuantityTestsCountEveryFlowAtAnyLength) {
  // All six comparisons, each checked with the quantity on either side.
  const BinaryOp ops[] = {BinaryOp::Equal,    BinaryOp::NotEqual,           BinaryOp::GreaterThan,
                          BinaryOp::LessThan, BinaryOp::GreaterThanOrEqual, BinaryOp::LessThanOrEqual};
  // Reference comparison. The default branch serves only LessThanOrEqual, the one operator of the
  // six left unnamed.
  auto scalar = [](BinaryOp op, int64_t l, int64_t r) {
    switch (op) {
      case BinaryOp::Equal: return l == r;
      case BinaryOp::NotEqual: return l != r;
      case BinaryOp::GreaterThan: return l > r;
      case BinaryOp::LessThan: return l < r;
      case BinaryOp::GreaterThanOrEqual: return l >= r;
      default: return l <= r;
    }
  };
  // Lengths below, at and just past one word of eight and two words of eight, plus a partial third
  // word at 23.
  for (int64_t n : {1, 7, 8, 9, 16, 17, 23}) {
    Graph g = counted_flows(n, 0);
    for (BinaryOp op : ops) {
      for (bool quantity_left : {true, false}) {
        // Literals at the first, a middle and the last quantity, and beyond.
        for (int64_t k : {int64_t{-1}, int64_t{0}, n / 2, n - 1, n}) {
          size_t passing = 0;
          // Counts the passing flows with the operands in the same order as the expression.
          for (int64_t i = 0; i < n; ++i) passing += (quantity_left ? scalar(op, i, k) : scalar(op, k, i)) ? 1 : 0;
          Expression test = quantity_left ? bin(op, mem("f", "quantity"), lit(k)) : bin(op, lit(k), mem("f", "quantity"));
          const struct {
            mq::Quantifier quantifier;
            bool expected;
          } cases[] = {{mq::Quantifier::ForAll, passing == static_cast<size_t>(n)},
                       {mq::Quantifier::Exists, passing > 0},
                       {mq::Quantifier::ExistsUnique, passing == 1}};
          for (const auto& c : cases) {
            Policy p("Counted", "default", q(c.quantifier, "f", v("flows"), test));
            // No flow lacks a quantity, so both logics must give the same count.
            for (bool three : {false, true}) {
              g.set_evaluation_mode(three);
              auto result = evaluate_policy(p, g);
              ASSERT_TRUE(result) << result.error().message();
              EXPECT_EQ(result->is_satisfied, c.expected)
                  << "n " << n << " op " << static_cast<int>(op) << " literal " << k << " quantity left "
                  << quantity_left << " quantifier " << static_cast<int>(c.quantifier) << " three " << three;
            }
          }
        }
      }
    }
  }
}

// A join under enclosing binders meets the nesting limit at the depth the
// expansion meets it, with its error; one level less, it gives the
// expansion's outcome.
TEST_F(Evaluation, AJoinMeetsTheNestingLimitAsTheExpansion) {
  // Depths 250 to 258 are tried, each policy a level deeper than the last. The test requires only
  // agreement with the expansion at each depth, whatever depth the limit falls at.
  for (int depth = 250; depth <= 258; ++depth) {
    Expression e = forall("f", "flows", exists("e", "entities", eq(mem("e", "id"), mem("f", "to_entity"))));
    // Each wrap is an Exists over a one-element array. It leaves the truth unchanged while adding
    // one level of nesting around the join.
    for (int i = 0; i < depth; ++i) e = q(mq::Quantifier::Exists, "x", arr({json::Value(1)}), std::move(e));
    Policy p = policy(std::move(e));
    auto got = evaluate_policy(p, graph);
    auto expected = evaluate_policy_by_expansion(p, graph);
    // Both must succeed or both must fail. Then either the outcomes or the error messages must
    // match.
    ASSERT_EQ(got.has_value(), expected.has_value()) << depth;
    if (expected) EXPECT_EQ(got->is_satisfied, expected->is_satisfied) << depth;
    else EXPECT_EQ(got.error().message(), expected.error().message()) << depth;
  }
}

}  // namespace
}  // namespace mq
