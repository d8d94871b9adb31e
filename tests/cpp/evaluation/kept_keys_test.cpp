// A grouping's answer kept across bindings is keyed by the values of the
// names around that its condition reads: each distinct use once, however
// often the condition repeats it, so that the bytes kept grow with the
// values read, not with their uses. The same uses taken into the
// condition are each read once, and its tests of those names alone are
// expanded once per binding: the outcome stays the reference's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluate_policy.h"
#include "evaluation/group_condition.h"
#include "evaluation/reference/evaluate.h"
#include "fixture.h"

namespace mq {
namespace {

using namespace mq::test;

constexpr size_t kEntities = 8;
constexpr size_t kText = 4096;

// The text entity i holds in `big`: each its own, kText bytes.
std::string big_text(size_t i) { return std::to_string(i) + std::string(kText - 1, 'y'); }

// Entities keyed 0..2 with a text and a number each, flows keyed 0..3.
Graph graph() {
  Graph g;
  Resource steel("Steel", *lookup_unit("kg"), "default");
  const Uuid steel_id = steel.id;
  EXPECT_TRUE(g.add_resource(std::move(steel)));
  std::vector<Uuid> ids;
  for (size_t i = 0; i < kEntities; ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("k", json::Value(static_cast<uint64_t>(i % 3)));
    e.set_attribute("big", json::Value(big_text(i)));
    e.set_attribute("n", json::Value(static_cast<uint64_t>(i % 2)));
    ids.push_back(e.id);
    EXPECT_TRUE(g.add_entity(std::move(e)));
  }
  for (size_t i = 0; i < 30; ++i) {
    Flow f(steel_id, ids[i % kEntities], ids[(3 * i + 1) % kEntities], *Decimal::parse("1"));
    f.set_attribute("k", json::Value(static_cast<uint64_t>(i % 4)));
    f.set_attribute("q", json::Value(static_cast<uint64_t>(i % 5)));
    EXPECT_TRUE(g.add_flow(std::move(f)));
  }
  return g;
}

// `o.big = "z0" or … or o.n = 7` with `uses` tests of o.big, balanced so
// that no parse would nest it deep; one of them holds entity 3's text.
Expression tests_of_o(size_t first, size_t uses) {
  if (uses == 1) {
    const std::string t = first == 1 ? big_text(3) : "z" + std::to_string(first);
    return eq(mem("o", "big"), lit(json::Value(t)));
  }
  return OR(tests_of_o(first, uses / 2), tests_of_o(first + uses / 2, uses - uses / 2));
}

Expression grouped_count(std::optional<Expression> filter) {
  return Expression::aggregation(AggregateFunction::Count, v("x"), std::nullopt, std::move(filter));
}

struct Shape {
  const char* what;
  std::optional<Expression> filter;  // the grouping's
  Expression key;
  std::optional<Expression> counted;  // the aggregation's filter
};

// One shape for each decision kept by the values around: the grouping's
// own key test (`!=`), each key's share of the groups (`=`), and an
// aggregation's key decision (`!=`).
std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"the grouping's filter", bin(BinaryOp::NotEqual, mem("x", "k"), mem("o", "k")), mem("x", "k"),
                 std::nullopt});
  out.push_back({"each key's share", std::nullopt, mem("x", "q"), eq(mem("item", "k"), mem("o", "k"))});
  out.push_back({"an aggregation's key decision", std::nullopt, mem("x", "q"),
                 bin(BinaryOp::NotEqual, mem("item", "k"), mem("o", "k"))});
  return out;
}

Expression policy_of(const Shape& s, size_t uses) {
  std::optional<Expression> filter, counted;
  if (s.filter) filter = *s.filter;
  if (s.counted) counted = *s.counted;
  Expression condition =
      OR(AND(tests_of_o(0, uses), eq(mem("o", "n"), lit(json::Value(1)))),
         bin(BinaryOp::GreaterThanOrEqual, grouped_count(std::move(counted)), lit(json::Value(3))));
  Expression grouping = Expression::group_by("x", v("flows"), std::move(filter), s.key, std::move(condition));
  return forall("o", "entities", std::move(grouping));
}

std::string outcome(const PolicyExpected<PolicyEvaluation>& r) {
  if (!r) return "error: " + r.error().message();
  if (!r->is_satisfied_tristate) return "unknown";
  return *r->is_satisfied_tristate ? "true" : "false";
}

TEST(KeptKeys, AKeptAnswerHoldsEachValueAroundOnceHoweverOftenItIsUsed) {
  Graph g = graph();
  for (const Shape& s : shapes()) {
    for (const bool three : {false, true}) {
      g.set_evaluation_mode(three);
      uint64_t keyed_once = 0;
      std::vector<std::pair<std::string, std::string>> routes_once;
      for (const size_t uses : {1, 8, 64}) {
        SCOPED_TRACE(std::string(s.what) + (three ? ", three-valued, " : ", two-valued, ") +
                     std::to_string(uses) + " uses");
        const Policy p("P", "default", policy_of(s, uses));
        EvaluationTrace trace;
        const std::string got = outcome(evaluate_policy_traced(p, g, trace));
        EXPECT_EQ(got, outcome(evaluate_policy_by_expansion(p, g)));
        if (uses == 1) {
          keyed_once = trace.work.keyed;
          routes_once = trace.routes;
          // Each binding's text is keyed, the decision reading it (where
          // the grouping's filter decides, a binding of a key met first
          // is decided without keeping: three keys).
          EXPECT_GE(keyed_once, (kEntities - 3) * kText);
          continue;
        }
        EXPECT_EQ(trace.work.keyed, keyed_once);
        EXPECT_EQ(trace.routes, routes_once);
      }
    }
  }
}

// A grouping's condition over a bound use repeated in many tests takes in
// each distinct use's value once; the tests of those values alone decide
// alike for every group, the count the rest.
TEST(KeptKeys, AConditionTakesInEachUseOnce) {
  const Expression condition = OR(AND(tests_of_o(0, 64), eq(v("o"), mem("o", "n"))),
                                  gt(grouped_count(std::nullopt), mem("o", "n")));
  GroupCondition::Scope scope;
  scope.bound = [](const Expression&) { return true; };
  scope.folded = [](const expr::Aggregation&) { return std::optional<size_t>(0); };
  const std::optional<GroupCondition> compiled = GroupCondition::compile(condition, scope);
  ASSERT_TRUE(compiled);
  for (const size_t entity : {3, 4}) {
    std::vector<std::string> taken;
    const GroupCondition bound = compiled->with_values([&](const Expression& e) {
      if (const auto* m = e.as<expr::MemberAccess>()) {
        taken.push_back(m->object + "." + m->member);
        return m->member == "big" ? json::Value(big_text(entity)) : json::Value(2);
      }
      taken.push_back(e.as<expr::Variable>()->name);
      return json::Value(2);
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"o.big", "o", "o.n"}));
    // Entity 3's text is tested for: true whatever the count; else the
    // count must pass o.n.
    for (const uint64_t n : {1, 2, 3}) {
      auto got = bound.expand([&](size_t) -> PolicyExpected<json::Value> { return json::Value(n); });
      ASSERT_TRUE(got);
      ASSERT_TRUE(*got);
      EXPECT_EQ(**got, json::Value(entity == 3 || n > 2)) << entity << " " << n;
    }
  }
}

// Drawn conditions mixing tests of the names around alone (repeated, null,
// failing to expand, under a NOT) with tests of the group's aggregations,
// in every shape and both logics: the outcome and the first error are the
// reference's.
TEST(KeptKeys, DrawnConditionsOverTheNamesAroundMatchTheReference) {
  Graph g = graph();
  std::mt19937 draw(20260101);
  auto pick = [&](size_t n) { return static_cast<size_t>(draw() % n); };
  auto around = [&]() -> Expression {
    switch (pick(6)) {
      case 0: return eq(mem("o", "big"), lit(json::Value(big_text(pick(kEntities)))));
      case 1: return gt(mem("o", "n"), lit(json::Value(0)));
      case 2: return gt(mem("o", "big"), lit(json::Value(1)));  // ordering a text: fails to expand
      case 3: return eq(mem("o", "missing"), lit(json::Value(1)));  // null
      case 4: return bin(BinaryOp::NotEqual, mem("o", "n"), mem("o", "k"));
      default: return NOT(eq(mem("o", "k"), lit(json::Value(1))));
    }
  };
  auto grouped = [&](std::optional<Expression> counted) -> Expression {
    switch (pick(3)) {
      case 0: return bin(BinaryOp::GreaterThanOrEqual, grouped_count(std::move(counted)), mem("o", "n"));
      case 1: return gt(grouped_count(std::move(counted)), lit(json::Value(pick(4))));
      default: return bin(BinaryOp::LessThan, grouped_count(std::move(counted)), mem("o", "k"));
    }
  };
  const std::vector<Shape> all = shapes();
  for (int round = 0; round < 60; ++round) {
    const Shape& s = all[pick(all.size())];
    // A few parts joined by And and Or, at least one over the group.
    std::optional<Expression> counted;
    if (s.counted) counted = *s.counted;
    Expression condition = grouped(counted);
    for (size_t parts = 1 + pick(6); parts > 0; --parts) {
      Expression part = pick(4) == 0 ? grouped(counted) : around();
      condition = pick(2) ? AND(std::move(part), std::move(condition)) : OR(std::move(condition), std::move(part));
    }
    std::optional<Expression> filter;
    if (s.filter) filter = *s.filter;
    const Policy p("P", "default",
                   forall("o", "entities", Expression::group_by("x", v("flows"), std::move(filter), s.key,
                                                                std::move(condition))));
    for (const bool three : {false, true}) {
      g.set_evaluation_mode(three);
      EXPECT_EQ(outcome(evaluate_policy(p, g)), outcome(evaluate_policy_by_expansion(p, g)))
          << s.what << (three ? ", three-valued, round " : ", two-valued, round ") << round;
    }
  }
}

}  // namespace
}  // namespace mq
