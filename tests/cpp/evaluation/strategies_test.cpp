// Each way the evaluator takes through an expression (a compiled condition,
// a join, an aggregation decided by columns, a grouping walked in place, a
// comprehension, a walk over values) against the reference walk, which
// expands the whole expression first: the same outcome in either logic and
// the same first error, on records whose members mix types and whose order
// is the one that once made a reused walk answer by the first outer item.
#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluate_policy.h"
#include "evaluation/reference/evaluate.h"
#include "fixture.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;
using F = AggregateFunction;

struct Member {
  const char* key;
  json::Value value;
};

// A graph of entities, resources and flows whose attributes are given per
// record (a record lacks every member not listed). Flows run from the
// first entity in the first resource.
struct Records {
  std::vector<std::vector<Member>> entities, resources, flows;

  Graph graph() const {
    Graph g;
    std::vector<Uuid> entity_ids, resource_ids;
    for (size_t i = 0; i < entities.size(); ++i) {
      Entity e("E" + std::to_string(i), "default");
      for (const Member& m : entities[i]) e.set_attribute(m.key, m.value);
      entity_ids.push_back(e.id);
      EXPECT_TRUE(g.add_entity(std::move(e)));
    }
    for (size_t i = 0; i < resources.size(); ++i) {
      Resource r("R" + std::to_string(i), *lookup_unit("kg"), "default");
      for (const Member& m : resources[i]) r.set_attribute(m.key, m.value);
      resource_ids.push_back(r.id);
      EXPECT_TRUE(g.add_resource(std::move(r)));
    }
    for (const auto& members : flows) {
      Flow f(resource_ids.at(0), entity_ids.at(0), entity_ids.at(0), *Decimal::parse("1"));
      for (const Member& m : members) f.set_attribute(m.key, m.value);
      EXPECT_TRUE(g.add_flow(std::move(f)));
    }
    return g;
  }
};

std::string outcome(const PolicyExpected<PolicyEvaluation>& r) {
  if (!r) return "error: " + r.error().message();
  if (!r->is_satisfied_tristate) return "unknown";
  return *r->is_satisfied_tristate ? "true" : "false";
}

// The outcome in two- and three-valued logic, after checking that the
// evaluator and the reference walk agree in both.
std::pair<std::string, std::string> both_ways(Graph& g, const Expression& e) {
  Policy p("P", "default", e);
  std::pair<std::string, std::string> out;
  for (bool three : {false, true}) {
    g.set_evaluation_mode(three);
    const std::string got = outcome(evaluate_policy(p, g));
    EXPECT_EQ(got, outcome(evaluate_policy_by_expansion(p, g))) << (three ? "three-valued" : "two-valued");
    (three ? out.second : out.first) = got;
  }
  return out;
}

Expression nested(mq::Quantifier outer, const char* outer_collection, mq::Quantifier inner,
                  const char* inner_collection, Expression condition) {
  return q(outer, "x", v(outer_collection), q(inner, "y", v(inner_collection), std::move(condition)));
}

const std::string kNull = "error: Expected boolean literal, got: null";

// A compiled condition walked once per outer item, whose test of a member
// against the outer item's member is a numeric test for some outer items
// and a plain fold for others.
TEST(Strategies, ACompiledConditionFollowsEachOuterItem) {
  using Q = mq::Quantifier;
  struct Case {
    Records records;
    Expression e;
    std::pair<std::string, std::string> want;
  };
  const std::vector<Case> cases = {
      {{{{{"level", json::Value(true)}}}, {{}}, {{{"mass", json::Value("b")}}, {{"mass", json::Value(2)}}}},
       nested(Q::Exists, "flows", Q::ForAll, "entities", eq(mem("y", "level"), mem("x", "mass"))),
       {"false", "false"}},
      {{{{}}, {{}}, {{}, {{"site", json::Value(1)}}}},
       nested(Q::ForAll, "flows", Q::Exists, "entities", eq(mem("y", "name"), mem("x", "site"))), {kNull, "false"}},
      {{{{}}, {{}}, {{{"site", json::Value(1)}}, {}}},
       nested(Q::ForAll, "flows", Q::Exists, "entities", eq(mem("y", "name"), mem("x", "site"))), {kNull, "false"}},
      {{{{{"site", json::Value("a")}}, {{"site", json::Value(1)}}},
        {{}},
        {{{"site", json::Value("a")}}, {{"site", json::Value(1)}}}},
       nested(Q::Exists, "flows", Q::Exists, "entities", eq(mem("y", "site"), mem("x", "site"))), {"true", "true"}},
      {{{}, {{{"a", json::Value(false)}}, {{"a", json::Value(-2)}}}, {}},
       nested(Q::ForAll, "resources", Q::Exists, "resources", eq(mem("y", "a"), mem("x", "a"))), {"true", "true"}},
      {{{{}, {{"a", json::Value(5)}}}, {{{"a", json::Value("x")}}}, {}},
       nested(Q::Exists, "entities", Q::ExistsUnique, "resources",
              bin(BinaryOp::NotEqual, mem("y", "a"), mem("x", "a"))),
       {"true", "true"}},
      {{{{}, {{"a", json::Value(5)}}}, {{{"a", json::Value("x")}}}, {}},
       nested(Q::Exists, "entities", Q::ExistsUnique, "resources", gt(mem("y", "a"), mem("x", "a"))),
       {"error: Left operand is not numeric", "error: Left operand is not numeric"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Graph g = cases[i].records.graph();
    EXPECT_EQ(both_ways(g, cases[i].e), cases[i].want) << i;
  }
}

// A join decides every outer record from the inner collection's index,
// whatever its member holds (a text, missing, a number): every quantifier,
// both tests, either operand first and either record order give what the
// expansion gives, errors included.
TEST(Strategies, AJoinDecidesEachOuterRecordAsTheWalk) {
  using Q = mq::Quantifier;
  const std::vector<std::vector<Member>> sites = {{{"site", json::Value("a")}},
                                                  {},
                                                  {{"site", json::Value(1)}},
                                                  {{"site", json::Value("b")}},
                                                  {{"site", json::Value("zz")}}};
  for (bool reversed : {false, true}) {
    Records records{{{{"site", json::Value("a")}}, {{"site", json::Value("b")}}, {{"site", json::Value("a")}}},
                    {{}},
                    reversed ? std::vector(sites.rbegin(), sites.rend()) : sites};
    Graph g = records.graph();
    std::set<std::string> outcomes;
    for (Q outer : {Q::ForAll, Q::Exists, Q::ExistsUnique})
      for (Q inner : {Q::ForAll, Q::Exists, Q::ExistsUnique})
        for (BinaryOp test : {BinaryOp::Equal, BinaryOp::NotEqual})
          for (bool inner_first : {true, false}) {
            Expression compare = inner_first ? bin(test, mem("y", "site"), mem("x", "site"))
                                             : bin(test, mem("x", "site"), mem("y", "site"));
            auto [two, three] = both_ways(g, nested(outer, "flows", inner, "entities", std::move(compare)));
            outcomes.insert(two);
            outcomes.insert(three);
          }
    // The records make every outcome occur.
    EXPECT_EQ(outcomes, (std::set<std::string>{"true", "false", "unknown", kNull}));
  }
}

// A join whose members mix numbers that compare alike as doubles or apart,
// texts that spell them, bools, arrays and objects, and null or missing
// members, on either side: decided from the index by kind, in drawn orders.
TEST(Strategies, AJoinOnMembersOfMixedKindsFollowsTheReference) {
  using Q = mq::Quantifier;
  json::Array one;
  one.push_back(json::Value(1));
  json::Object keyed;
  keyed.insert_or_assign("k", json::Value(1));
  const std::vector<json::Value> scalars = {
      json::Value(1), json::Value(1.0), json::Value(-0.0), json::Value(0), json::Value("0"), json::Value("1"),
      json::Value(true), json::Value(false), json::Value("true"), json::Value(int64_t{1} << 53),
      json::Value((int64_t{1} << 53) + 1), json::Value(9007199254740993.0), json::Value(UINT64_MAX),
      json::Value(INT64_MIN), json::Value(1e300), json::Value(2.5), json::Value("2.50"), json::Value(-7)};
  std::vector<json::Value> outer_keys = scalars;
  outer_keys.push_back(json::Value(one));
  outer_keys.push_back(json::Value(keyed));
  outer_keys.push_back(json::Value(nullptr));
  std::mt19937 rng(60);
  for (int round = 0; round < 6; ++round) {
    std::vector<std::vector<Member>> inner, outer;
    for (int i = 0; i < 24; ++i) inner.push_back({{"k", scalars[rng() % scalars.size()]}});
    // Some rounds give inner records no key, null, an array or an object.
    if (round % 2) inner[rng() % inner.size()].clear();
    if (round >= 2) inner[rng() % inner.size()] = {{"k", outer_keys[outer_keys.size() - 1 - round % 3]}};
    for (int i = 0; i < 30; ++i) {
      const size_t k = rng() % (outer_keys.size() + 1);
      outer.push_back(k < outer_keys.size() ? std::vector<Member>{{"k", outer_keys[k]}} : std::vector<Member>{});
    }
    Graph g = Records{inner, {{}}, outer}.graph();
    for (Q outer_q : {Q::ForAll, Q::Exists, Q::ExistsUnique})
      for (Q inner_q : {Q::ForAll, Q::Exists, Q::ExistsUnique})
        for (BinaryOp test : {BinaryOp::Equal, BinaryOp::NotEqual}) {
          both_ways(g, nested(outer_q, "flows", inner_q, "entities", bin(test, mem("y", "k"), mem("x", "k"))));
          ASSERT_FALSE(testing::Test::HasFailure()) << round;
        }
    // Each outer key alone, so that no other record's outcome hides its own.
    for (const json::Value& key : outer_keys) {
      Graph h = Records{inner, {{}}, {{{"k", key}}}}.graph();
      for (Q inner_q : {Q::ForAll, Q::Exists, Q::ExistsUnique})
        for (BinaryOp test : {BinaryOp::Equal, BinaryOp::NotEqual})
          both_ways(h, nested(Q::Exists, "flows", inner_q, "entities", bin(test, mem("x", "k"), mem("y", "k"))));
      ASSERT_FALSE(testing::Test::HasFailure()) << round << " " << json::to_compact(key);
    }
  }
}

// A member of few distinct texts is tested from its coded column; the
// filter reused for the next outer item answers each code from the new
// text.
TEST(Strategies, ACodedTextColumnIsAnsweredForEachOuterText) {
  using Q = mq::Quantifier;
  Records records{{{}, {{"a", json::Value("alpha")}}, {}, {}},
                  {{{"a", json::Value("Beta")}}, {{"a", json::Value("alpha")}}},
                  {}};
  Graph g = records.graph();
  EXPECT_EQ(both_ways(g, nested(Q::Exists, "resources", Q::ExistsUnique, "entities",
                                eq(mem("y", "a"), mem("x", "a")))),
            std::make_pair(std::string("true"), std::string("true")));
  EXPECT_EQ(both_ways(g, nested(Q::ForAll, "resources", Q::Exists, "entities", eq(mem("y", "a"), mem("x", "a")))),
            std::make_pair(kNull, std::string("unknown")));
  // The same outer texts the other way round.
  Records reversed{records.entities, {records.resources[1], records.resources[0]}, {}};
  Graph r = reversed.graph();
  EXPECT_EQ(both_ways(r, nested(Q::Exists, "resources", Q::ExistsUnique, "entities",
                                eq(mem("y", "a"), mem("x", "a")))),
            std::make_pair(std::string("true"), std::string("true")));
}

// Sums read from columns, filtered, grouped and projected report the
// decimal sum's first overflow, even where later items bring the total
// back into range.
TEST(Strategies, SumsReportTheFirstOverflowOnEveryPath) {
  const std::string overflow = "error: Number exceeds maximum value that can be represented.";
  Records records{{{{"a", json::Value(7.92281625142643e28)}, {"k", json::Value("p")}},
                   {{"a", json::Value(int64_t{1'000'000'000'000'000})}, {"k", json::Value("p")}},
                   {{"a", json::Value(int64_t{-1'000'000'000'000'000})}, {"k", json::Value("p")}}},
                  {},
                  {}};
  Graph g = records.graph();
  const Expression keep = eq(mem("entity", "k"), text("p"));
  const Expression shapes[] = {
      gt(agg(F::Sum, v("entities"), "a"), lit(json::Value(0))),
      gt(agg(F::Avg, v("entities"), "a"), lit(json::Value(0))),
      gt(agg(F::Sum, v("entities"), "a", keep), lit(json::Value(0))),
      gt(Expression::aggregation_comprehension(F::Sum, "x", v("entities"), std::nullopt, truth(true), mem("x", "a"),
                                               std::nullopt),
         lit(json::Value(0))),
      Expression::group_by("g", v("entities"), std::nullopt, mem("g", "k"),
                           gt(agg(F::Sum, v("g"), "a"), lit(json::Value(0)))),
  };
  for (const Expression& e : shapes) EXPECT_EQ(both_ways(g, e), std::make_pair(overflow, overflow));

  // Whole numbers that stay in range sum exactly, whatever their order.
  Records whole{{{{"a", json::Value(int64_t{9'007'199'254'740'992})}},
                 {{"a", json::Value(int64_t{-9'007'199'254'740'991})}},
                 {{"a", json::Value(0.5)}}},
                {},
                {}};
  Graph w = whole.graph();
  EXPECT_EQ(both_ways(w, eq(agg(F::Sum, v("entities"), "a"), lit(json::Value(1.5)))),
            std::make_pair(std::string("true"), std::string("true")));
}

// Sums whose running total nears the decimal range's edge, where a run of
// whole numbers is handed to the decimal sum early and resumed, or added as
// a decimal once no room is left: on every path the total that reaches the
// edge exactly is a number and one past it the overflow, in either order,
// upwards and downwards.
TEST(Strategies, SumsAtTheRangesEdgeResumeTheirRunOfIntegers) {
  constexpr int64_t k2to53 = int64_t{1} << 53;
  // 2^96 - 1 - 5 * 2^53 - 6000: room for five integers of 2^53 at first.
  const std::pair<const char*, const char*> starts[] = {
      {"79228162514219301597270239375", "79228162514219301597270239376"},
      {"-79228162514219301597270239375", "-79228162514219301597270239376"}};
  for (const auto& [edge, past] : starts) {
    const int64_t sign = edge[0] == '-' ? -1 : 1;
    for (const char* start : {edge, past}) {
      std::vector<std::vector<Member>> rows = {{{"a", json::Value(start)}, {"k", json::Value("p")}}};
      for (int i = 0; i < 6; ++i) rows.push_back({{"a", json::Value(sign * 1000)}, {"k", json::Value("p")}});
      for (int i = 0; i < 5; ++i) rows.push_back({{"a", json::Value(sign * k2to53)}, {"k", json::Value("p")}});
      for (bool reversed : {false, true}) {
        Graph g = Records{reversed ? std::vector(rows.rbegin(), rows.rend()) : rows, {}, {}}.graph();
        const Expression keep = eq(mem("entity", "k"), text("p"));
        const Expression shapes[] = {
            bin(BinaryOp::NotEqual, agg(F::Sum, v("entities"), "a"), lit(json::Value(0))),
            bin(BinaryOp::NotEqual, agg(F::Avg, v("entities"), "a"), lit(json::Value(0))),
            bin(BinaryOp::NotEqual, agg(F::Sum, v("entities"), "a", keep), lit(json::Value(0))),
            bin(BinaryOp::NotEqual,
                Expression::aggregation_comprehension(F::Sum, "x", v("entities"), std::nullopt, truth(true),
                                                      mem("x", "a"), std::nullopt),
                lit(json::Value(0))),
            Expression::group_by("g", v("entities"), std::nullopt, mem("g", "k"),
                                 bin(BinaryOp::NotEqual, agg(F::Sum, v("g"), "a"), lit(json::Value(0)))),
        };
        const std::string want = start == edge ? "true"
                                 : sign > 0    ? "error: Number exceeds maximum value that can be represented."
                                               : "error: Number less than minimum value that can be represented.";
        for (const Expression& e : shapes) EXPECT_EQ(both_ways(g, e), std::make_pair(want, want)) << start;
      }
    }
  }
}

// A grouping filters every item before it reads any key: the filter's
// error comes first even when an earlier item's key fails.
TEST(Strategies, AGroupingsFilterErrorComesBeforeAKeyError) {
  const std::string not_numeric = "error: Left operand is not numeric";
  json::Array one;
  one.push_back(json::Value(1));
  const std::vector<std::vector<Member>> rows = {{{"tag", json::Value(8)}, {"k", json::Value(one)}},
                                                 {{"tag", json::Value("x")}}};
  for (bool swapped : {false, true}) {
    Records records{swapped ? std::vector{rows[1], rows[0]} : rows, {}, {}};
    Graph g = records.graph();
    const Expression filter = bin(BinaryOp::LessThan, mem("g", "tag"), lit(json::Value(1000)));
    for (const Expression& key : {mem("g", "k"), bin(BinaryOp::Before, mem("g", "tag"), text("x"))}) {
      EXPECT_EQ(both_ways(g, Expression::group_by("g", v("entities"), filter, key, truth(true))),
                std::make_pair(not_numeric, not_numeric))
          << swapped;
    }
  }
  // Without a filter error the first key error is reported.
  Records keys{{{{"k", json::Value(one)}}, {{"k", json::Value(2)}}}, {}, {}};
  Graph g = keys.graph();
  const std::string not_scalar = "error: Group key must be a string, number, bool, or null literal, got [1]";
  EXPECT_EQ(both_ways(g, Expression::group_by("g", v("entities"), eq(mem("g", "k"), lit(json::Value(2))),
                                               mem("g", "k"), truth(true))),
            std::make_pair(std::string("true"), std::string("true")));
  EXPECT_EQ(both_ways(g, Expression::group_by("g", v("entities"), std::nullopt, mem("g", "k"), truth(true))),
            std::make_pair(not_scalar, not_scalar));
}

// A grouping by a member whose values mix numbers that print alike or
// apart, texts that spell them, bools, null and missing keys, across block
// boundaries and in drawn orders: read from the key column and, named as a
// dotted variable, evaluated item by item; folded into per-group lanes,
// with a filter, under each outer item, and with a failing aggregation
// filter in one group, whose place in the group order decides.
TEST(Strategies, GroupingsByScalarKeysFollowTheReference) {
  json::Array one;
  one.push_back(json::Value(1));
  const std::vector<json::Value> keys = {
      json::Value(1), json::Value(1.0), json::Value(-0.0), json::Value(0), json::Value("0"), json::Value("1"),
      json::Value(true), json::Value("true"), json::Value(nullptr), json::Value("null"),
      json::Value(int64_t{1} << 53), json::Value((int64_t{1} << 53) + 1), json::Value(9007199254740993.0),
      json::Value(UINT64_MAX), json::Value(INT64_MIN), json::Value(1e300), json::Value(2.5), json::Value("2.50")};
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::vector<Member>> rows;
    for (int i = 0; i < 1100; ++i) {
      std::vector<Member> row = {{"n", json::Value(i % 97)}};
      const size_t k = rng() % (keys.size() + 1);
      if (k < keys.size()) row.push_back({"k", keys[k]});
      // One record's tag is a text: an aggregation filter over it fails.
      row.push_back({"tag", i == 700 + round ? json::Value("x") : json::Value(i % 5)});
      // A mark that is a text leaves a number test undecided by the column;
      // the record's own test keeps it.
      row.push_back({"mark", i % 11 == 0 ? json::Value("t") : json::Value(i % 4)});
      rows.push_back(std::move(row));
    }
    // Outer items for the grouping under each of them.
    const std::vector<std::vector<Member>> outer = {{{"n", json::Value(95)}}, {{"n", json::Value(3)}}};
    Graph g = Records{rows, outer, {}}.graph();
    const Expression tag_below = bin(BinaryOp::LessThan, mem("item", "tag"), lit(json::Value(3)));
    const Expression mark_not_3 = bin(BinaryOp::NotEqual, mem("item", "mark"), lit(json::Value(3)));
    const std::vector<Expression> conditions = {
        gt(count(v("g")), lit(json::Value(60))),
        bin(BinaryOp::LessThan, agg(F::Sum, v("g"), "n"), lit(json::Value(6000))),
        bin(BinaryOp::GreaterThanOrEqual, agg(F::Max, v("g"), "n"), agg(F::Min, v("g"), "n")),
        gt(count(v("g"), tag_below), lit(json::Value(10))),
        bin(BinaryOp::LessThan, agg(F::Sum, v("g"), "n", tag_below), lit(json::Value(4000))),
        bin(BinaryOp::GreaterThanOrEqual, agg(F::Max, v("g"), "n", mark_not_3), agg(F::Min, v("g"), "n", mark_not_3)),
        bin(BinaryOp::LessThan, agg(F::Sum, v("g"), "n", mark_not_3), lit(json::Value(5000))),
        gt(count(v("g"), mark_not_3), lit(json::Value(20))),
        // A quantifier over the group's own items, and one naming a member
        // of them as a dotted variable.
        q(mq::Quantifier::ForAll, "z", v("g"), bin(BinaryOp::GreaterThanOrEqual, mem("z", "n"), lit(json::Value(0)))),
        q(mq::Quantifier::Exists, "z", v("g"), eq(v("z.n"), lit(json::Value(40))))};
    // A dotted use of the item beside a part the walk does not compile.
    both_ways(g, forall("x", "entities", bin(BinaryOp::Or, eq(v("x.k"), lit(json::Value(1))),
                                             gt(count(v("resources")), lit(json::Value(5))))));
    for (const Expression& key : {mem("g", "k"), v("g.k")}) {
      for (const Expression& condition : conditions) {
        for (bool filtered : {false, true}) {
          std::optional<Expression> filter;
          if (filtered) filter = gt(mem("g", "n"), lit(json::Value(40)));
          const Expression grouping = Expression::group_by("g", v("entities"), filter, key, condition);
          both_ways(g, grouping);
          both_ways(g, forall("x", "resources", Expression::group_by("g", v("entities"), filter, key,
                                                                   bin(BinaryOp::Or, condition,
                                                                       gt(mem("x", "n"), lit(json::Value(90)))))));
          ASSERT_FALSE(testing::Test::HasFailure()) << round;
        }
      }
    }
  }
}

// An expansion error anywhere wins over an evaluation error met earlier
// (a null literal in two-valued logic), on every way through a quantifier,
// a filter, a comprehension and a grouping, over a graph collection and
// over the same items as values.
TEST(Strategies, AnExpansionErrorWinsOverAnEarlierEvaluationError) {
  Records records{{{}, {{"a", json::Value("x")}}, {{"a", json::Value(5)}}}, {}, {}};
  Graph g = records.graph();
  json::Array items;
  for (size_t i = 0; i < records.entities.size(); ++i) {
    json::Object item;
    for (const Member& m : records.entities[i]) item.insert({m.key, m.value});
    items.push_back(json::Value(std::move(item)));
  }
  const std::string not_numeric = "error: Left operand is not numeric";
  for (bool values : {false, true}) {
    const Expression collection = values ? arr(items) : v("entities");
    const char* item = values ? "item" : "entity";
    const Expression shapes[] = {
        q(mq::Quantifier::ForAll, "e", collection, gt(mem("e", "a"), lit(json::Value(1)))),
        q(mq::Quantifier::Exists, "e", collection, AND(truth(true), gt(mem("e", "a"), lit(json::Value(1))))),
        gt(count(collection, gt(mem(item, "a"), lit(json::Value(1)))), lit(json::Value(0))),
        gt(Expression::aggregation_comprehension(F::Sum, "x", collection, std::nullopt, truth(true),
                                                 bin(BinaryOp::Plus, mem("x", "a"), lit(json::Value(1))),
                                                 std::nullopt),
           lit(json::Value(0))),
        Expression::group_by("g", collection, std::nullopt, bin(BinaryOp::Plus, mem("g", "a"), lit(json::Value(1))),
                             truth(true)),
    };
    for (size_t i = 0; i < std::size(shapes); ++i)
      EXPECT_EQ(both_ways(g, shapes[i]), std::make_pair(not_numeric, not_numeric)) << values << " " << i;
  }
}

// A test of a held quantity against a quantity literal on either side, in
// blocks of 511 to 513 records in shuffled order, with one record at the
// decimal's edge placed first, in the middle or last: a value whose
// conversion into the literal's unit rounds onto the literal, one that
// converts exactly just past it, a negative zero, a unit of another
// dimension, a plain number and a missing member.
TEST(Strategies, AQuantityLiteralOnEitherSideAgreesAtTheDecimalsEdges) {
  auto grams = [](std::string text) {
    return json::Value(json::Object{{"__quantity_unit", json::Value("g")}, {"__quantity_value", json::Value(text)}});
  };
  const std::vector<json::Value> odd = {
      grams("1.00000000000000000000000004"), grams("1.0000000000000000000000004"), grams("-0"),
      json::Value(json::Object{{"__quantity_unit", json::Value("m")}, {"__quantity_value", json::Value("1")}}),
      json::Value(5), json::Value()};
  struct Shape {
    BinaryOp op;
    bool literal_left;
  };
  const Shape shapes[] = {{BinaryOp::GreaterThanOrEqual, true}, {BinaryOp::LessThan, true},
                          {BinaryOp::LessThanOrEqual, false}, {BinaryOp::GreaterThan, false}};
  std::mt19937 rng(11);
  std::set<std::pair<std::string, std::string>> outcomes;
  for (size_t n : {511u, 512u, 513u}) {
    std::vector<std::vector<Member>> regular(n - 1);
    for (size_t i = 0; i < regular.size(); ++i)
      regular[i] = {{"capacity", grams("0." + std::to_string((i * 37) % 1000))}};
    std::shuffle(regular.begin(), regular.end(), rng);
    for (const json::Value& value : odd)
      for (size_t at : {size_t{0}, n / 2, n - 1}) {
        Records records;
        records.entities = regular;
        std::vector<Member> members;
        if (!value.is_null()) members.push_back({"capacity", value});
        records.entities.insert(records.entities.begin() + static_cast<std::ptrdiff_t>(at), members);
        Graph g = records.graph();
        for (const Shape& shape : shapes) {
          const Expression literal = dec("0.001", "kg"), capacity = mem("e", "capacity");
          const Expression test = shape.literal_left ? bin(shape.op, literal, capacity) : bin(shape.op, capacity, literal);
          outcomes.insert(both_ways(g, forall("e", "entities", test)));
        }
      }
  }
  // Each outcome is met: true, false, unknown and both errors.
  EXPECT_GE(outcomes.size(), 4u);
}

// The same quantity tests over the entity instances of one type, which
// are walked record by record among those of every type: held quantities,
// plain numbers, other values and instances of another type between them.
TEST(Strategies, AQuantityLiteralOverInstancesOfOneTypeFollowsTheReference) {
  auto grams = [](const char* text) {
    return json::Value(json::Object{{"__quantity_unit", json::Value("g")}, {"__quantity_value", json::Value(text)}});
  };
  const std::vector<json::Value> values = {grams("700"), json::Value(3), grams("1500"), json::Value("x"), grams("2")};
  for (size_t variant = 0; variant < values.size(); ++variant) {
    Graph g;
    ASSERT_TRUE(g.add_entity(Entity("Item", "default")));
    ASSERT_TRUE(g.add_entity(Entity("Order", "default")));
    for (size_t i = 0; i < values.size(); ++i) {
      Instance other("o" + std::to_string(i), "Item", "default");
      other.set_field("mass", grams("1"));
      ASSERT_TRUE(g.add_entity_instance(other));
      // Every variant leaves out one value, so each outcome is met.
      if (i == variant) continue;
      Instance order("i" + std::to_string(i), "Order", "default");
      order.set_field("mass", values[i]);
      ASSERT_TRUE(g.add_entity_instance(order));
    }
    for (BinaryOp op : {BinaryOp::GreaterThan, BinaryOp::LessThanOrEqual})
      for (bool literal_left : {false, true}) {
        const Expression literal = dec("1", "kg"), mass = mem("x", "mass");
        both_ways(g, forall("x", "entity_instances:Order", literal_left ? bin(op, literal, mass) : bin(op, mass, literal)));
      }
  }
}

// Shapes the fast routes meet rarely, each against the reference: a
// grouping's condition the folds cannot answer alone (an aggregation over
// another collection, a quantity literal, a test that never folds two
// literals), an equality of a folded count, a role test of a member naming
// no entity, a bound flag that a column filter takes as a constant and
// that turns from true to false and to a text between outer items.
TEST(Strategies, RareShapesOfEachRouteFollowTheReference) {
  std::vector<std::vector<Member>> rows;
  for (int i = 0; i < 300; ++i) {
    std::vector<Member> row = {{"n", json::Value(i % 97)}, {"k", i % 13 == 0 ? json::Value("t") : json::Value(i % 7)}};
    row.push_back({"tag", i == 150 ? json::Value("x") : json::Value(i % 5)});
    if (i % 3 == 0)
      row.push_back({"mass", json::Value(json::Object{{"__quantity_unit", json::Value("g")},
                                                      {"__quantity_value", json::Value(std::to_string(i * 10))}})});
    if (i % 50 == 0)
      row.push_back({"owner", json::Value(json::Object{{"name", json::Value(i == 0 ? "E1" : "Ghost")}})});
    rows.push_back(std::move(row));
  }
  const std::vector<std::vector<Member>> outer = {{{"flag", json::Value(true)}, {"n", json::Value(3)}},
                                                  {{"flag", json::Value(false)}, {"n", json::Value(95)}},
                                                  {{"flag", json::Value("t")}, {"n", json::Value(40)}},
                                                  {{"flag", json::Value(true)}, {"n", json::Value(7)}}};
  Graph g = Records{rows, outer, {}}.graph();
  const Expression tag_below = bin(BinaryOp::LessThan, mem("item", "tag"), lit(json::Value(3)));
  const std::vector<Expression> conditions = {
      AND(gt(count(v("g"), tag_below), lit(json::Value(10))), gt(count(v("resources")), lit(json::Value(1)))),
      bin(BinaryOp::Or, bin(BinaryOp::LessThan, agg(F::Sum, v("g"), "n"), lit(json::Value(1000))),
          gt(dec("5", "kg"), dec("1", "kg"))),
      eq(count(v("g")), lit(json::Value(43))),
      bin(BinaryOp::NotEqual, agg(F::Max, v("g"), "n"), lit(json::Value(96))),
      bin(BinaryOp::Matches, count(v("g")), text("4.*")),
  };
  for (const Expression& condition : conditions) {
    both_ways(g, Expression::group_by("g", v("entities"), std::nullopt, mem("g", "k"), condition));
    both_ways(g, forall("x", "resources",
                        Expression::group_by("g", v("entities"), std::nullopt, mem("g", "k"),
                                             bin(BinaryOp::Or, condition, gt(mem("x", "n"), lit(json::Value(90)))))));
  }
  both_ways(g, exists("e", "entities", bin(BinaryOp::HasRole, mem("e", "owner"), text("Admin"))));
  both_ways(g, forall("x", "resources", exists("y", "entities", AND(gt(mem("y", "n"), lit(json::Value(90))),
                                                                      mem("x", "flag")))));
  both_ways(g, forall("x", "resources", exists("y", "entities", bin(BinaryOp::Or, mem("x", "flag"),
                                                                      gt(mem("y", "n"), lit(json::Value(95)))))));
  // A test against a quantity literal beside one against a number.
  const Expression heavy = gt(mem("y", "mass"), dec("2", "kg"));
  both_ways(g, exists("y", "entities", AND(heavy, gt(mem("y", "n"), lit(json::Value(90))))));
  both_ways(g, exists("y", "entities", AND(heavy, gt(mem("y", "mass"), lit(json::Value(5))))));
  both_ways(g, forall("x", "resources", exists("y", "entities", AND(gt(mem("y", "mass"), dec("2", "kg")),
                                                                      gt(mem("y", "n"), mem("x", "n"))))));
  // A key that is a test against a quantity literal; a member in a place
  // where a truth value is wanted, alone and beside such a test.
  both_ways(g, Expression::group_by("g", v("entities"), std::nullopt, gt(mem("g", "mass"), dec("2", "kg")),
                                    gt(count(v("g")), lit(json::Value(1)))));
  both_ways(g, forall("y", "entities", mem("y", "n")));
  both_ways(g, exists("y", "entities", bin(BinaryOp::Or, gt(mem("y", "mass"), dec("2", "kg")), mem("y", "n"))));
  ASSERT_FALSE(testing::Test::HasFailure());
}

// Instances of one type among others' tested against a number, which the
// columns decide for every record; values counted in a time window.
TEST(Strategies, InstancesOfOneTypeAndWindowsOverValuesFollowTheReference) {
  set_fixed_clock_for_testing(fixed_now());
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("Item", "default")));
  ASSERT_TRUE(g.add_entity(Entity("Order", "default")));
  const std::vector<json::Value> values = {json::Value(7), json::Value(2), json::Value(5.5), json::Value(-1)};
  for (size_t i = 0; i < values.size(); ++i) {
    Instance other("o" + std::to_string(i), "Item", "default");
    other.set_field("n", json::Value(100));
    ASSERT_TRUE(g.add_entity_instance(other));
    Instance order("i" + std::to_string(i), "Order", "default");
    order.set_field("n", values[i]);
    ASSERT_TRUE(g.add_entity_instance(order));
  }
  for (int bound : {-5, 1, 3, 50})
    for (mq::Quantifier quantifier : {mq::Quantifier::ForAll, mq::Quantifier::Exists, mq::Quantifier::ExistsUnique})
      both_ways(g, q(quantifier, "x", v("entity_instances:Order"), gt(mem("x", "n"), lit(json::Value(bound)))));

  json::Array items;
  for (const char* stamp : {"2024-06-01T11:30:00Z", "2024-06-01T09:00:00Z", "soon", "2024-06-01T11:59:00Z"}) {
    json::Object item;
    item.insert({"timestamp", json::Value(stamp)});
    item.insert({"n", json::Value(static_cast<int64_t>(items.size()) + 1)});
    items.push_back(json::Value(std::move(item)));
  }
  for (uint64_t hours : {1, 4})
    for (F f : {F::Count, F::Sum})
      both_ways(g, gt(Expression::aggregation_comprehension(f, "x", arr(items), WindowSpec{hours, "hours"}, truth(true),
                                                            mem("x", "n"), std::nullopt),
                      lit(json::Value(2))));
}

// A walk over an array literal builds no column of the graph's flows: the
// graph's columns are as they were, so the next change drops none.
TEST(Strategies, AWalkOverValuesBuildsNoColumn) {
  Records records{{{}}, {{}}, {{{"mass", json::Value(7)}}, {{"mass", json::Value(9)}}}};
  Graph g = records.graph();
  json::Object item;
  item.insert({"mass", json::Value(7)});
  json::Array items;
  items.push_back(json::Value(std::move(item)));
  const Expression over_values[] = {
      gt(count(arr(items), gt(mem("item", "mass"), dec("5", "kg"))), lit(json::Value(0))),
      gt(count(arr(items), gt(mem("item", "mass"), lit(json::Value(5)))), lit(json::Value(0))),
      q(mq::Quantifier::ForAll, "x", arr(items), gt(mem("x", "mass"), dec("5", "kg"))),
      gt(Expression::aggregation_comprehension(F::Sum, "x", arr(items), std::nullopt,
                                               gt(mem("x", "mass"), dec("5", "kg")), mem("x", "mass"), std::nullopt),
         lit(json::Value(0))),
      Expression::group_by("g", arr(items), gt(mem("g", "mass"), dec("5", "kg")), mem("g", "mass"), truth(true)),
  };
  for (size_t i = 0; i < std::size(over_values); ++i) {
    const uint64_t before = g.attribute_columns().generation();
    both_ways(g, over_values[i]);
    ASSERT_TRUE(g.add_entity(Entity("Later" + std::to_string(i), "default")));
    EXPECT_EQ(g.attribute_columns().generation(), before) << i;
  }
  // The same test over the graph's flows does build a column.
  const uint64_t before = g.attribute_columns().generation();
  both_ways(g, gt(count(v("flows"), gt(mem("flow", "mass"), dec("5", "kg"))), lit(json::Value(0))));
  ASSERT_TRUE(g.add_entity(Entity("Last", "default")));
  EXPECT_GT(g.attribute_columns().generation(), before);
}

}  // namespace
}  // namespace mq
