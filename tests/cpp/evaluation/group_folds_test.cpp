/*
 * Checks plan_group_folds against a table of group conditions. Each case puts its condition into a
 * grouping named g over flows, keyed by g.to_entity, plans that grouping, and compares whether a
 * plan comes back with the case's expectation. When one does, the counts of its listed
 * aggregations and bound operands must match. Its index_of must also map each listed aggregation
 * node back to its own position.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/expr_builders.h"
#include "evaluation/group_folds.h"

namespace mq {
namespace {

using namespace mq::test;

// Builds an aggregation of f over the variable g, with an optional field and filter; count_g is
// its bare Count form, and gt wraps a GreaterThan test.
Expression over_g(AggregateFunction f, std::optional<std::string> field = std::nullopt,
                  std::optional<Expression> filter = std::nullopt) {
  return Expression::aggregation(f, v("g"), std::move(field), std::move(filter));
}
Expression count_g() { return over_g(AggregateFunction::Count); }
Expression gt(Expression l, Expression r) { return bin(BinaryOp::GreaterThan, std::move(l), std::move(r)); }

// Which group conditions the grouping's walk folds: the number of
// aggregations it folds and of enclosing variables tested beside them, or
// none when some use of the variable needs the group's items. Whether a
// grouping folds never shows in its outcome, only in its cost.
TEST(GroupFolds, FoldOnlyWhenEveryUseIsAnAggregationTheWalkCanStandIn) {
  struct Case {
    const char* what;
    Expression condition;
    // nullopt means no plan may be produced; otherwise first is the expected aggregations.size()
    // and second the expected bound_operands.size().
    std::optional<std::pair<size_t, size_t>> folds;  // aggregations, bound operands
  };
  std::vector<Case> cases;
  cases.push_back({"count", gt(count_g(), lit(0)), std::pair{1, 0}});
  cases.push_back({"two in one test", gt(over_g(AggregateFunction::Sum, "quantity"),
                                         over_g(AggregateFunction::Max, "level")), std::pair{2, 0}});
  cases.push_back({"through And and Not",
                   AND(gt(count_g(), lit(1)), NOT(bin(BinaryOp::LessThanOrEqual,
                                                      over_g(AggregateFunction::Avg, "quantity"), lit(5)))),
                   std::pair{2, 0}});
  // The filter reads only item and the count's own items, so v.level is the sole bound operand:
  // {1, 1}.
  cases.push_back({"filtered, against an enclosing variable",
                   gt(over_g(AggregateFunction::Count, std::nullopt, gt(mem("item", "quantity"), lit(1))),
                      mem("v", "level")),
                   std::pair{1, 1}});
  // A use repeated is read once: listed where first met.
  cases.push_back({"enclosing uses repeated, in tests of their own too",
                   AND(gt(count_g(), mem("v", "level")),
                       OR(bin(BinaryOp::Equal, mem("v", "level"), v("v")),
                          AND(bin(BinaryOp::Equal, v("v"), mem("v", "level")),
                              gt(mem("v", "level"), mem("w", "level"))))),
                   std::pair{1, 3}});
  // A condition with no aggregation still plans, just with both lists empty.
  cases.push_back({"no use at all", lit(true), std::pair{0, 0}});
  // The quantifier ranges over flows rather than g, so it does not stop the count beside it from
  // folding.
  cases.push_back({"beside a quantifier over another collection",
                   AND(Expression::quantifier(Quantifier::ForAll, "x", v("flows"), gt(mem("x", "quantity"), lit(0))),
                       gt(count_g(), lit(0))),
                   std::pair{1, 0}});
  cases.push_back({"a quantifier over the group",
                   Expression::quantifier(Quantifier::ForAll, "x", v("g"), gt(mem("x", "quantity"), lit(0))),
                   std::nullopt});
  cases.push_back({"a member of the group", bin(BinaryOp::Equal, mem("g", "quantity"), lit(json::Value())),
                   std::nullopt});
  // Arithmetic over count_g yields no plan, while the plain comparison in the first case does.
  cases.push_back({"arithmetic over an aggregation", gt(bin(BinaryOp::Plus, count_g(), lit(1)), lit(2)),
                   std::nullopt});
  cases.push_back({"the group inside a filter",
                   gt(over_g(AggregateFunction::Count, std::nullopt, gt(mem("item", "quantity"), count_g())), lit(0)),
                   std::nullopt});
  cases.push_back({"beside an aggregation of another collection",
                   gt(count_g(), Expression::aggregation(AggregateFunction::Count, v("flows"), std::nullopt,
                                                         std::nullopt)),
                   std::nullopt});
  // A variable named g.items is expected to block folding as a use of the group.
  cases.push_back({"a dotted use", gt(Expression::aggregation(AggregateFunction::Count, v("g.items"), std::nullopt,
                                                              std::nullopt), lit(0)),
                   std::nullopt});
  cases.push_back({"a comprehension over the group",
                   gt(Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("g"), std::nullopt,
                                                            lit(true), mem("x", "quantity"), std::nullopt),
                      lit(0)),
                   std::nullopt});
  cases.push_back({"under a cast", gt(Expression::cast(count_g(), "kg"), lit(0)), std::nullopt});
  // Taken by reference because each condition is moved into its grouping below and is not read
  // again.
  for (Case& c : cases) {
    Expression grouping = Expression::group_by("g", v("flows"), std::nullopt, mem("g", "to_entity"),
                                               std::move(c.condition));
    auto plan = plan_group_folds(*grouping.as<expr::GroupBy>());
    ASSERT_EQ(plan.has_value(), c.folds.has_value()) << c.what;
    // The ASSERT above has already stopped the loop on a mismatch, so c.folds holds a value
    // whenever plan does.
    if (!plan) continue;
    EXPECT_EQ(plan->aggregations.size(), c.folds->first) << c.what;
    EXPECT_EQ(plan->bound_operands.size(), c.folds->second) << c.what;
    // Each folded aggregation is found by its node, and an equal one
    // elsewhere is not.
    for (size_t i = 0; i < plan->aggregations.size(); ++i)
      EXPECT_EQ(plan->index_of(*plan->aggregations[i]), i) << c.what;
    // Built after planning as a separate node, so index_of must miss it even when the plan holds
    // an equal count; this also runs for plans with no aggregations.
    const Expression elsewhere = count_g();
    EXPECT_EQ(plan->index_of(*elsewhere.as<expr::Aggregation>()), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace mq
