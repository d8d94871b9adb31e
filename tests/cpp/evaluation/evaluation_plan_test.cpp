// The way the plan takes through each node follows from its shape and the
// names bound around it: a fast way wherever its parts compile, the walk
// item by item wherever a binding would take a name the fast way reads.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/reference/aggregate.h"
#include "evaluation/evaluation_plan.h"
#include "fixture.h"

namespace mq {
namespace {

using namespace mq::test;

const json::Value kItem(1);

std::vector<Binding> bound(const RecordReader& reader, const std::vector<const char*>& names) {
  std::vector<Binding> env;
  for (const char* name : names) env.emplace_back(name, kItem, reader);
  return env;
}

TEST(EvaluationPlan, QuantifiersCompileJoinOrWalk) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  const Expression compiled = forall("f", "flows", gt(mem("f", "quantity"), lit(json::Value(0))));
  const Expression joined = forall("f", "flows", exists("e", "entities", eq(mem("e", "id"), mem("f", "to_entity"))));
  // Casts are not compiled.
  const Expression walked = forall("f", "flows", gt(Expression::cast(mem("f", "quantity"), "g"), dec("1", "kg")));
  EXPECT_EQ(plan.quantifier(*compiled.as<expr::Quantifier>(), {}).way, Way::Compiled);
  EXPECT_EQ(plan.quantifier(*joined.as<expr::Quantifier>(), {}).way, Way::Join);
  EXPECT_EQ(plan.quantifier(*walked.as<expr::Quantifier>(), {}).way, Way::ItemByItem);
  // Under a binding named "entities" the inner collection is that value:
  // no join, but a walk in the condition reading only f's members, decided
  // once per distinct value of them; the same node under no binding joins
  // again. A condition reading the whole item is walked item by item.
  const auto* q = joined.as<expr::Quantifier>();
  EXPECT_EQ(plan.quantifier(*q, bound(reader, {"entities"})).way, Way::Distinct);
  EXPECT_EQ(plan.quantifier(*q, {}).way, Way::Join);
  const Expression whole = forall("f", "flows", exists("e", "entities", eq(mem("e", "id"), v("f"))));
  EXPECT_EQ(plan.quantifier(*whole.as<expr::Quantifier>(), bound(reader, {"entities"})).way, Way::ItemByItem);
  const Expression dotted_object =
      forall("f", "flows", exists("e", "entities", eq(mem("e", "id"), mem("f.to", "id"))));
  EXPECT_EQ(plan.quantifier(*dotted_object.as<expr::Quantifier>(), bound(reader, {"entities"})).way,
            Way::ItemByItem);
}

// A quantifier testing a member of its items against a use of a bound
// variable is looked up, ahead of a compiled walk: the use belongs to the
// outermost binding of its name that no inner one hides (the quantifier's
// own included); a collection a binding names is that binding's value.
TEST(EvaluationPlan, TestsAgainstABoundValueAreLookedUp) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  plan.trace();
  struct Case {
    Expression expression;
    std::vector<const char*> names;
    Way way;
    size_t binding = 0;
    std::optional<std::string> key;
    const char* inner_key = "k";
  };
  const std::vector<Case> cases = {
      {exists("e", "entities", eq(mem("e", "k"), mem("f", "k"))), {"f"}, Way::Lookup, 0, "k"},
      {exists("e", "entities", eq(mem("f", "lane"), mem("e", "id"))), {"r", "f"}, Way::Lookup, 1, "lane", "id"},
      {exists("e", "entities", bin(BinaryOp::NotEqual, mem("e", "k"), mem("f", "k"))), {"f", "f"}, Way::Lookup, 1,
       "k"},
      {exists("e", "entities", eq(mem("e", "k"), v("x"))), {"x"}, Way::Lookup, 0, std::nullopt},
      {exists("e", "entities", eq(mem("e", "k"), v("x.a.b"))), {"x"}, Way::Lookup, 0, "a.b"},
      // The quantifier's own variable hides an outer one of its name.
      {exists("e", "entities", eq(mem("e", "k"), mem("e", "j"))), {"e"}, Way::Compiled},
      // No binding gives the use a value: `f.k` finds an entity by name,
      // once per distinct item; a binding takes the collection.
      {exists("e", "entities", eq(mem("e", "k"), mem("f", "k"))), {}, Way::Distinct},
      {exists("e", "entities", eq(mem("e", "k"), mem("f", "k"))), {"f", "entities"}, Way::Compiled},
      {q(mq::Quantifier::ForAll, "e", arr({}), eq(mem("e", "k"), mem("f", "k"))), {"f"}, Way::Compiled},
      {exists("e", "entities", gt(mem("e", "k"), mem("f", "k"))), {"f"}, Way::Compiled},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<Binding> env;
    for (const char* name : c.names) env.emplace_back(name, kItem, reader);
    const EvaluationPlan::QuantifierChoice& choice = plan.quantifier(*c.expression.as<expr::Quantifier>(), env);
    EXPECT_EQ(choice.way, c.way) << i;
    if (c.way != Way::Lookup) continue;
    ASSERT_TRUE(choice.keyed && choice.keyed->bare()) << i;
    EXPECT_EQ(choice.keyed->key.value.binding, c.binding) << i;
    EXPECT_EQ(choice.keyed->key.value.member, c.key) << i;
    EXPECT_EQ(choice.keyed->key.inner_key, c.inner_key) << i;
  }
  // A join walks the records of a graph collection no binding names.
  const Expression joined = forall("f", "flows", exists("e", "entities", eq(mem("e", "k"), mem("f", "k"))));
  EXPECT_EQ(plan.quantifier(*joined.as<expr::Quantifier>(), bound(reader, {"flows"})).way, Way::Distinct);
  EXPECT_EQ(plan.quantifier(*joined.as<expr::Quantifier>(), bound(reader, {"flows.x"})).way, Way::Join);
  // It reads none of the names around: its answer is kept as well.
  ASSERT_GE(plan.routes().size(), 2u);
  EXPECT_EQ(plan.routes()[plan.routes().size() - 2].first, "Quantifier f");
  EXPECT_STREQ(plan.routes()[plan.routes().size() - 2].second, "Join");
  EXPECT_EQ(plan.routes().back().first, "Quantifier f answer");
  EXPECT_STREQ(plan.routes().back().second, "Once");
}

// An aggregation or comprehension whose filter or predicate holds a
// quantifier, and does not compile, is walked with its item bound, so that
// a join there is looked up; where a binding takes the item's name, or the
// projection does not compile, the walk is item by item.
TEST(EvaluationPlan, FiltersHoldingAQuantifierAreWalkedBound) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  plan.trace();
  const Expression join = exists("e", "entities", eq(mem("e", "k"), mem("flow", "k")));
  const Expression filtered = count(v("flows"), join);
  const auto* a = filtered.as<expr::Aggregation>();
  EXPECT_EQ(plan.aggregation(*a, {}).way, Way::Bound);
  // A binding named "flow" takes every use of the item's name: the filter
  // reads none of the items.
  EXPECT_EQ(plan.aggregation(*a, bound(reader, {"flow"})).way, Way::Once);
  const Expression cast_filter = count(v("flows"), gt(Expression::cast(mem("flow", "quantity"), "g"), dec("1", "kg")));
  EXPECT_EQ(plan.aggregation(*cast_filter.as<expr::Aggregation>(), {}).way, Way::ItemByItem);

  auto comprehension = [](Expression projection) {
    return Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("flows"), std::nullopt,
                                                 exists("e", "entities", eq(mem("e", "k"), mem("x", "k"))),
                                                 std::move(projection), std::nullopt);
  };
  const Expression bound_predicate = comprehension(mem("x", "quantity"));
  EXPECT_EQ(plan.comprehension(*bound_predicate.as<expr::AggregationComprehension>(), {}).way, Way::Bound);
  const Expression cast_projection = comprehension(Expression::cast(mem("x", "quantity"), "g"));
  EXPECT_EQ(plan.comprehension(*cast_projection.as<expr::AggregationComprehension>(), {}).way, Way::ItemByItem);
  ASSERT_FALSE(plan.routes().empty());
  EXPECT_EQ(plan.routes().back().first, "Comprehension x");
  EXPECT_STREQ(plan.routes().back().second, "ItemByItem");
}

// A node that mentions none of the names bound around it answers the same
// under each binding: its answer is kept for the evaluation, whatever its
// way, and traced. One that mentions a name (its collection, a part, a
// dotted use under it), or is reached under no binding, is not kept.
TEST(EvaluationPlan, NodesReadingNoNamesAroundAreAnsweredOnce) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  plan.trace();
  const Expression sum = agg(AggregateFunction::Sum, v("flows"), "quantity");
  const Expression filtered = count(v("flows"), gt(mem("flow", "quantity"), mem("f", "quantity")));
  const Expression walks = count(v("flows"), exists("e", "entities", eq(mem("e", "k"), mem("flow", "k"))));
  const Expression comprehension = Expression::aggregation_comprehension(
      AggregateFunction::Sum, "x", v("flows"), std::nullopt, truth(true), mem("x", "quantity"), std::nullopt);
  const Expression grouping = Expression::group_by("g", v("flows"), std::nullopt, mem("g", "lane"),
                                                   gt(count(v("g"), std::nullopt), mem("f.a", "b")));
  const Expression quantifier = exists("e", "entities", eq(mem("e", "k"), lit(json::Value(1))));
  struct Case {
    const Expression* node;
    std::vector<const char*> names;  // owned: a list's backing array ends with the statement
    bool once;
  };
  const std::vector<Case> cases = {
      {&sum, {"f"}, true},           {&sum, {}, false},
      {&sum, {"flows"}, false},      {&sum, {"f", "flows.x"}, true},
      {&filtered, {"f"}, false},     {&filtered, {"r"}, true},
      {&filtered, {"flow"}, false},  {&walks, {"f"}, true},
      {&walks, {"e"}, false},        {&comprehension, {"f"}, true},
      {&comprehension, {"x"}, false}, {&grouping, {"r"}, true},
      {&grouping, {"f"}, false},     {&grouping, {"g"}, false},
      {&quantifier, {"f"}, true},    {&quantifier, {"entities"}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::vector<Binding> env = bound(reader, c.names);
    const Expression& e = *c.node;
    bool once = false;
    if (const auto* a = e.as<expr::Aggregation>()) once = plan.aggregation(*a, env).once;
    if (const auto* x = e.as<expr::AggregationComprehension>()) once = plan.comprehension(*x, env).once;
    if (const auto* gb = e.as<expr::GroupBy>()) once = plan.grouping(*gb, env).once;
    if (const auto* q = e.as<expr::Quantifier>()) once = plan.quantifier(*q, env).once;
    EXPECT_EQ(once, c.once) << i;
    ASSERT_FALSE(plan.routes().empty()) << i;
    EXPECT_EQ(plan.routes().back().first.ends_with(" answer"), c.once) << i;
    if (c.once) EXPECT_STREQ(plan.routes().back().second, "Once") << i;
  }
  // Any other node likewise: a name it holds is found once.
  const Expression named = eq(mem("R", "name"), lit(json::Value("R")));
  const Expression reads_f = eq(mem("R", "name"), mem("f.x", "name"));
  EXPECT_TRUE(plan.reads_no_names(named, bound(reader, {"f"})));
  ASSERT_FALSE(plan.routes().empty());
  EXPECT_EQ(plan.routes().back().first, "Expression answer");
  EXPECT_FALSE(plan.reads_no_names(named, {}));
  EXPECT_FALSE(plan.reads_no_names(named, bound(reader, {"R"})));
  EXPECT_FALSE(plan.reads_no_names(reads_f, bound(reader, {"f"})));
  EXPECT_TRUE(plan.reads_no_names(reads_f, bound(reader, {"g"})));
}

// What the evaluator keeps for an entry stays with it while the node is
// reached under the same names, and none of it is seen under other names,
// nor under the first names once others came between: two sets of names
// may read different values under the same text.
TEST(EvaluationPlan, WhatAnEntryKeepsBelongsToTheNamesItWasChosenUnder) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  struct Marker : EntryKept {};
  const Expression sum = agg(AggregateFunction::Sum, v("flows"), "quantity");
  const Expression comprehension = Expression::aggregation_comprehension(
      AggregateFunction::Sum, "x", v("flows"), std::nullopt, truth(true), mem("x", "quantity"), std::nullopt);
  const Expression grouping = Expression::group_by("g", v("flows"), std::nullopt, mem("g", "lane"),
                                                   gt(count(v("g"), std::nullopt), mem("f", "b")));
  // The entry's slot for what is kept, as asked under `env`.
  auto slot = [&](const Expression& e, const std::vector<Binding>& env) -> std::shared_ptr<EntryKept>& {
    if (const auto* a = e.as<expr::Aggregation>()) return plan.aggregation(*a, env).kept;
    if (const auto* c = e.as<expr::AggregationComprehension>()) return plan.comprehension(*c, env).kept;
    return plan.grouping(*e.as<expr::GroupBy>(), env).kept;
  };
  struct Case {
    const Expression* node;
    std::vector<const char*> first, other;
  };
  const std::vector<Case> cases = {
      {&sum, {"f"}, {"r"}},
      {&sum, {}, {"f"}},
      {&comprehension, {"f"}, {"f", "r"}},
      {&grouping, {"f"}, {"r"}},
      {&grouping, {"f"}, {"r", "f"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::vector<Binding> first = bound(reader, c.first);
    const std::vector<Binding> other = bound(reader, c.other);
    const auto marker = std::make_shared<Marker>();
    slot(*c.node, first) = marker;
    EXPECT_EQ(slot(*c.node, first), marker) << i;
    EXPECT_EQ(slot(*c.node, other), nullptr) << i;
    slot(*c.node, other) = std::make_shared<Marker>();
    EXPECT_EQ(slot(*c.node, first), nullptr) << i;
    EXPECT_EQ(marker.use_count(), 1) << i;
  }
}

// What the plan notes of an entry as it is used (how a keyed aggregation
// or comprehension folds, the route a grouping ran) is made and traced
// again under other names, and again under the first names once others
// came between: each set of names may fold, or run, otherwise.
TEST(EvaluationPlan, WhatAnEntryNotesBelongsToTheNamesItWasChosenUnder) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  plan.trace();
  const Expression sum = agg(AggregateFunction::Sum, v("entities"), "level", eq(mem("entity", "k"), mem("f", "k")));
  const Expression comprehension = Expression::aggregation_comprehension(
      AggregateFunction::Sum, "x", v("entities"), std::nullopt, eq(mem("x", "k"), mem("f", "k")), mem("x", "level"),
      std::nullopt);
  const Expression grouping = Expression::group_by("g", v("flows"), std::nullopt, mem("g", "lane"),
                                                   gt(count(v("g"), std::nullopt), mem("f", "b")));
  const KeyFoldValues::Project project = [](const RecordRef&) -> KeyFoldValues::Projected { return std::nullopt; };
  // Uses the node's entry under `env` as its routes do; the notes its use
  // traced so far.
  auto use = [&](const Expression& e, const std::vector<Binding>& env) {
    if (const auto* a = e.as<expr::Aggregation>()) {
      ASSERT_EQ(plan.aggregation(*a, env).way, Way::Keyed);
      plan.key_fold(*a, env);
    } else if (const auto* c = e.as<expr::AggregationComprehension>()) {
      ASSERT_EQ(plan.comprehension(*c, env).way, Way::Keyed);
      plan.key_fold(*c, env, project);
    } else {
      const auto& gb = *e.as<expr::GroupBy>();
      plan.ran(gb, plan.grouping(gb, env).row);
      EXPECT_TRUE(plan.group_folds(gb).has_value());
    }
  };
  auto notes = [&] {
    return std::count_if(plan.routes().begin(), plan.routes().end(), [](const auto& route) {
      return route.first.ends_with(" fold") || route.first.find(" ran: ") != std::string::npos;
    });
  };
  struct Case {
    const Expression* node;
    std::vector<const char*> first, other;
  };
  const std::vector<Case> cases = {
      {&sum, {"f"}, {"f", "r"}},
      {&comprehension, {"f"}, {"r", "f"}},
      {&grouping, {"f"}, {"r"}},
      {&grouping, {"r", "f"}, {"f"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::vector<Binding> first = bound(reader, c.first);
    const std::vector<Binding> other = bound(reader, c.other);
    const auto before = notes();
    use(*c.node, first);
    use(*c.node, first);
    EXPECT_EQ(notes(), before + 1) << i;
    use(*c.node, other);
    EXPECT_EQ(notes(), before + 2) << i;
    use(*c.node, first);
    EXPECT_EQ(notes(), before + 3) << i;
  }
}

TEST(EvaluationPlan, AggregationsComprehensionsAndGroupingsInPlaceOrItemByItem) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  const Expression filtered = count(v("flows"), gt(mem("flow", "quantity"), lit(json::Value(1))));
  const auto* a = filtered.as<expr::Aggregation>();
  EXPECT_EQ(plan.aggregation(*a, {}).way, Way::InPlace);
  EXPECT_EQ(plan.aggregation(*a, {}).item_name, "flow");
  // A binding named "flow" takes the filter's uses of that name.
  EXPECT_EQ(plan.aggregation(*a, bound(reader, {"flow"})).way, Way::Once);
  // A collection named by a bound variable names its items "item".
  const Expression over_bound = count(v("g"), gt(mem("item", "quantity"), lit(json::Value(1))));
  EXPECT_EQ(plan.aggregation(*over_bound.as<expr::Aggregation>(), bound(reader, {"g"})).item_name, kValueItemName);
  const Expression cast_filter = count(v("flows"), gt(Expression::cast(mem("flow", "quantity"), "g"), dec("1", "kg")));
  EXPECT_EQ(plan.aggregation(*cast_filter.as<expr::Aggregation>(), {}).way, Way::ItemByItem);

  const Expression comprehension = Expression::aggregation_comprehension(
      AggregateFunction::Sum, "x", v("flows"), std::nullopt, truth(true), mem("x", "quantity"), std::nullopt);
  EXPECT_EQ(plan.comprehension(*comprehension.as<expr::AggregationComprehension>(), {}).way, Way::InPlace);
  const Expression cast_projection = Expression::aggregation_comprehension(
      AggregateFunction::Sum, "x", v("flows"), std::nullopt, truth(true), Expression::cast(mem("x", "quantity"), "g"),
      std::nullopt);
  EXPECT_EQ(plan.comprehension(*cast_projection.as<expr::AggregationComprehension>(), {}).way, Way::ItemByItem);

  const Expression grouping =
      Expression::group_by("g", v("flows"), gt(mem("g", "quantity"), lit(json::Value(0))), mem("g", "to_entity"),
                           truth(true));
  EXPECT_EQ(plan.grouping(*grouping.as<expr::GroupBy>(), {}).way, Way::InPlace);
  const Expression cast_key = Expression::group_by("g", v("flows"), std::nullopt,
                                                   Expression::cast(mem("g", "quantity"), "g"), truth(true));
  EXPECT_EQ(plan.grouping(*cast_key.as<expr::GroupBy>(), {}).way, Way::ItemByItem);
}

// A grouping whose aggregations fold decides each group's condition from
// the folds when every operand is a literal, a bound variable or a folded
// aggregation over the group itself.
TEST(EvaluationPlan, GroupConditionsOverFoldsOnlyWhereEveryOperandIsOne) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto grouping = [](const char* variable, Expression condition) {
    return Expression::group_by(variable, v("flows"), std::nullopt, mem(variable, "to_entity"), std::move(condition));
  };
  const Expression literal = grouping("g", gt(count(v("g")), lit(json::Value(1))));
  const Expression bound_operand = grouping("g", gt(count(v("g")), v("x")));
  // A quantifier over the group is walked as the group's items.
  const Expression quantified = grouping("g", exists("y", "g", truth(true)));
  auto condition = [&](const Expression& e, std::initializer_list<const char*> names) {
    const EvaluationPlan::GroupingChoice& choice = plan.grouping(*e.as<expr::GroupBy>(), bound(reader, names));
    EXPECT_EQ(choice.way, Way::InPlace);
    return choice.condition.has_value();
  };
  EXPECT_TRUE(condition(literal, {}));
  EXPECT_TRUE(condition(bound_operand, {"x"}));
  // Unbound, "x" would be substituted: the same node under other names.
  EXPECT_FALSE(condition(bound_operand, {}));
  EXPECT_TRUE(condition(bound_operand, {"x"}));
  EXPECT_FALSE(condition(quantified, {}));
  // A binding "a" takes the use "a.b": the aggregation is not the group's.
  const Expression dotted = grouping("a.b", gt(count(v("a.b")), lit(json::Value(1))));
  EXPECT_TRUE(condition(dotted, {}));
  EXPECT_FALSE(condition(dotted, {"a"}));
}

// A grouping over a graph collection is keyed when its filter holds a key
// test, or when an aggregation its condition folds filters by one or by a
// condition reading none of the group's records; an aggregation filtered
// by the item alone leaves it in place.
TEST(EvaluationPlan, GroupingsKeyedByTheirFilterOrTheirAggregations) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  plan.trace();
  auto grouping = [](std::optional<Expression> filter, Expression aggregation_filter) {
    return Expression::group_by("g", v("entities"), std::move(filter), mem("g", "level"),
                                gt(count(v("g"), std::move(aggregation_filter)), lit(json::Value(0))));
  };
  auto way = [&](const Expression& e, std::initializer_list<const char*> names) {
    return plan.grouping(*e.as<expr::GroupBy>(), bound(reader, names)).way;
  };
  const Expression by_key = grouping(std::nullopt, eq(mem("item", "k"), mem("f", "k")));
  EXPECT_EQ(way(by_key, {"f"}), Way::Keyed);
  ASSERT_FALSE(plan.routes().empty());
  EXPECT_EQ(plan.routes().back().first, "GroupBy g");
  EXPECT_STREQ(plan.routes().back().second, "Keyed");
  const Expression by_item = grouping(std::nullopt, gt(mem("item", "level"), lit(json::Value(0))));
  EXPECT_EQ(way(by_item, {"f"}), Way::InPlace);
  // A binding named as the items takes the filter's uses: it reads no record.
  EXPECT_EQ(way(by_item, {"item"}), Way::Keyed);
  const Expression by_outer = grouping(std::nullopt, gt(mem("f", "level"), lit(json::Value(0))));
  EXPECT_EQ(way(by_outer, {"f"}), Way::Keyed);
  const Expression filtered = grouping(eq(mem("g", "k"), mem("f", "k")), truth(true));
  const EvaluationPlan::GroupingChoice& choice = plan.grouping(*filtered.as<expr::GroupBy>(), bound(reader, {"f"}));
  EXPECT_EQ(choice.way, Way::Keyed);
  EXPECT_TRUE(choice.keyed.has_value());
  // A binding named as the collection takes it: no graph collection.
  EXPECT_EQ(way(by_key, {"f", "entities"}), Way::InPlace);
  // The route under the way, named by the plan: a key test alone (`=` or
  // `!=`) takes each key's share; among conjuncts, the parts a key
  // decision keeps; a filtered grouping whose condition folds no
  // aggregation, the records its filter keeps.
  auto route = [&](const Expression& e) {
    return plan.grouping(*e.as<expr::GroupBy>(), bound(reader, {"f"})).route;
  };
  EXPECT_EQ(route(by_key), GroupingRoute::KeyShares);
  // Each node kept alive: the plan knows a node by where it is.
  const Expression unequal = grouping(std::nullopt, bin(BinaryOp::NotEqual, mem("item", "k"), mem("f", "k")));
  EXPECT_EQ(route(unequal), GroupingRoute::KeyShares);
  const Expression conjoined = grouping(std::nullopt, bin(BinaryOp::And, eq(mem("item", "k"), mem("f", "k")),
                                                          gt(mem("item", "level"), lit(json::Value(0)))));
  EXPECT_EQ(route(conjoined), GroupingRoute::KeyedParts);
  EXPECT_EQ(route(filtered), GroupingRoute::KeptByKey);
  EXPECT_EQ(route(by_item), GroupingRoute::Walk);
}

// A condition testing a literal kept as written (a quantity, a time) no
// group's condition expands to a literal for: where the groups are alike
// under every binding the first group decides, the route chosen without it
// kept for after; a filter or key reading the names around regroups under
// each binding.
TEST(EvaluationPlan, AWrittenLiteralLetsTheFirstGroupDecideWhereTheGroupsAreAlike) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto keyed = [] { return count(v("g"), eq(mem("item", "k"), mem("f", "k"))); };
  auto grouping = [](std::optional<Expression> filter, Expression key, Expression condition) {
    return Expression::group_by("g", v("entities"), std::move(filter), std::move(key), std::move(condition));
  };
  // The route after FirstGroups, none where the groups are made under
  // each binding or no literal is kept as written.
  struct Case {
    Expression grouping;
    std::optional<GroupingRoute> then;
  };
  std::vector<Case> cases;
  auto kilos = [] { return Expression::quantity(Decimal::from_i64(0), "kg"); };
  cases.push_back({grouping(std::nullopt, mem("g", "level"), gt(keyed(), kilos())), GroupingRoute::KeyShares});
  cases.push_back({grouping(gt(mem("g", "level"), lit(json::Value(0))), mem("g", "name"),
                            bin(BinaryOp::Or, truth(true),
                                eq(keyed(), Expression::time("2024-01-01T00:00:00Z")))),
                   GroupingRoute::KeyShares});
  cases.push_back({grouping(std::nullopt, mem("g", "level"),
                            gt(count(v("g"), gt(mem("item", "level"), lit(json::Value(0)))),
                               Expression::quantity(Decimal::from_i64(1), "g"))),
                   GroupingRoute::Walk});
  cases.push_back({grouping(eq(mem("g", "k"), mem("f", "k")), mem("g", "level"),
                            gt(count(v("g")), kilos())),
                   std::nullopt});
  cases.push_back({grouping(std::nullopt, mem("f", "level"), gt(keyed(), kilos())), std::nullopt});
  cases.push_back({grouping(std::nullopt, mem("g", "level"), gt(keyed(), lit(json::Value(0)))),
                   std::nullopt});
  for (size_t i = 0; i < cases.size(); ++i) {
    const EvaluationPlan::GroupingChoice& choice =
        plan.grouping(*cases[i].grouping.as<expr::GroupBy>(), bound(reader, {"f"}));
    if (!cases[i].then) {
      EXPECT_NE(choice.route, GroupingRoute::FirstGroups) << i;
      continue;
    }
    EXPECT_EQ(choice.route, GroupingRoute::FirstGroups) << i;
    EXPECT_EQ(choice.then, *cases[i].then) << i;
  }
}

// Aggregations keyed among parts on both sides walk the groups holding a
// value's keys, the others decided once, where every part on both is a
// key test or compiles and every filter compiles; a key test alone takes
// each key's share, and a binding named as the items reads no record.
TEST(EvaluationPlan, KeyedAggregationsWalkTheGroupsHoldingAKeyWhereTheirPartsCompile) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto key = [] { return eq(mem("item", "k"), mem("f", "k")); };
  auto on_item = [] { return gt(mem("item", "level"), lit(json::Value(0))); };
  struct Case {
    Expression filter;
    std::vector<const char*> names;
    GroupingRoute route;
    bool by_key_groups;
  };
  std::vector<Case> cases;
  cases.push_back({bin(BinaryOp::And, key(), on_item()), {"f"}, GroupingRoute::KeyedParts, true});
  cases.push_back({bin(BinaryOp::And, key(), bin(BinaryOp::NotEqual, mem("item", "j"), mem("f", "j"))), {"f"},
                   GroupingRoute::KeyedParts, true});
  cases.push_back({bin(BinaryOp::Or, bin(BinaryOp::NotEqual, mem("item", "k"), mem("f", "k")),
                       gt(mem("item", "level"), mem("f", "level"))),
                   {"f"}, GroupingRoute::KeyedParts, true});
  cases.push_back({bin(BinaryOp::And, key(), gt(mem("f", "quantity"), lit(json::Value(2)))), {"f"},
                   GroupingRoute::KeyedParts, true});
  cases.push_back({key(), {"f"}, GroupingRoute::KeyShares, false});
  cases.push_back({bin(BinaryOp::And, key(), on_item()), {"f", "item"}, GroupingRoute::KeyedParts, false});
  cases.push_back({on_item(), {"f"}, GroupingRoute::Walk, false});
  // Each node kept alive: the plan knows a node by where it is.
  std::vector<Expression> groupings;
  for (Case& c : cases)
    groupings.push_back(Expression::group_by("g", v("entities"), std::nullopt, mem("g", "level"),
                                             gt(count(v("g"), std::move(c.filter)), lit(json::Value(0)))));
  for (size_t i = 0; i < cases.size(); ++i) {
    const EvaluationPlan::GroupingChoice& choice =
        plan.grouping(*groupings[i].as<expr::GroupBy>(), bound(reader, cases[i].names));
    EXPECT_EQ(choice.route, cases[i].route) << i;
    EXPECT_EQ(choice.by_key_groups, cases[i].by_key_groups) << i;
  }
}

// A filter keeps only records of the value's key, whatever the value,
// when its key test means `=` and stands among conjuncts: NOTs of its own
// count, an OR above it or a NOT above an AND around it do not keep it so.
TEST(EvaluationPlan, AFilterKeepingOnlyTheValuesKeyIsKnownByItsShape) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto negated = [](Expression e) { return Expression::unary(UnaryOp::Not, std::move(e)); };
  auto key = [] { return eq(mem("g", "k"), mem("f", "k")); };
  auto unequal = [] { return bin(BinaryOp::NotEqual, mem("g", "k"), mem("f", "k")); };
  auto item = [] { return gt(mem("g", "level"), lit(json::Value(0))); };
  std::vector<std::pair<Expression, bool>> cases;
  cases.emplace_back(key(), true);
  cases.emplace_back(bin(BinaryOp::And, item(), key()), true);
  cases.emplace_back(bin(BinaryOp::And, bin(BinaryOp::And, key(), item()), gt(mem("g", "w"), mem("f", "w"))), true);
  cases.emplace_back(negated(unequal()), true);
  cases.emplace_back(bin(BinaryOp::And, item(), negated(negated(key()))), true);
  cases.emplace_back(negated(negated(negated(unequal()))), true);
  cases.emplace_back(negated(negated(unequal())), false);
  cases.emplace_back(unequal(), false);
  cases.emplace_back(negated(key()), false);
  cases.emplace_back(bin(BinaryOp::Or, key(), item()), false);
  cases.emplace_back(bin(BinaryOp::And, item(), bin(BinaryOp::Or, item(), key())), false);
  cases.emplace_back(negated(bin(BinaryOp::And, negated(key()), item())), false);
  cases.emplace_back(negated(bin(BinaryOp::And, unequal(), item())), false);
  // Each node kept alive: the plan knows a node by where it is.
  std::vector<Expression> groupings;
  for (auto& [filter, only] : cases)
    groupings.push_back(Expression::group_by("g", v("entities"), std::move(filter), mem("g", "level"),
                                             gt(count(v("g"), std::nullopt), lit(json::Value(0)))));
  for (size_t i = 0; i < cases.size(); ++i) {
    const EvaluationPlan::GroupingChoice& choice =
        plan.grouping(*groupings[i].as<expr::GroupBy>(), bound(reader, {"f"}));
    ASSERT_TRUE(choice.keyed.has_value()) << i;
    EXPECT_EQ(choice.keeps_only_key, cases[i].second) << i;
  }
}

// A grouping whose condition reads its group only through quantifiers
// whose condition is a key test against the names around takes its groups
// made once, each quantifier decided apart; a grouping by the key filtered
// by `!=` on that key keeps every group but the value's key's.
TEST(EvaluationPlan, GroupQuantifiersByKeyAndGroupsButTheKeyNameTheirRoutes) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto grouping = [](std::optional<Expression> filter, const char* key, Expression condition) {
    return Expression::group_by("g", v("entities"), std::move(filter), mem("g", key), std::move(condition));
  };
  auto choice = [&](const Expression& e, std::initializer_list<const char*> names)
      -> const EvaluationPlan::GroupingChoice& { return plan.grouping(*e.as<expr::GroupBy>(), bound(reader, names)); };
  const Expression unequal = bin(BinaryOp::NotEqual, mem("i", "k"), mem("f", "k"));
  const Expression exists_unequal = grouping(std::nullopt, "level", exists("i", "g", unequal));
  EXPECT_EQ(choice(exists_unequal, {"f"}).route, GroupingRoute::KeyQuantifiers);
  ASSERT_EQ(choice(exists_unequal, {"f"}).quantified.size(), 1u);
  EXPECT_FALSE(choice(exists_unequal, {"f"}).quantified[0].shape.key.equal);
  // Two quantifiers under an OR beside a literal: each decided apart.
  const Expression two = grouping(std::nullopt, "level", bin(BinaryOp::Or, exists("i", "g", unequal),
      bin(BinaryOp::Or, forall("j", "g", eq(mem("f", "k"), mem("j", "k"))), truth(true))));
  EXPECT_EQ(choice(two, {"f"}).route, GroupingRoute::KeyQuantifiers);
  EXPECT_EQ(choice(two, {"f"}).quantified.size(), 2u);
  // Unbound, `f` is no name around: no key test.
  EXPECT_EQ(choice(exists_unequal, {}).route, GroupingRoute::Walk);
  // Beside a part on the item alone, each record's part decided once.
  const Expression beside = grouping(std::nullopt, "level", exists("i", "g", bin(BinaryOp::And, unequal,
      gt(mem("i", "level"), lit(json::Value(0))))));
  EXPECT_EQ(choice(beside, {"f"}).route, GroupingRoute::KeyQuantifiers);
  ASSERT_EQ(choice(beside, {"f"}).quantified.size(), 1u);
  EXPECT_EQ(choice(beside, {"f"}).quantified[0].shape.inner.size(), 1u);
  // Two key tests under an OR, beside a part on the names around alone:
  // the second test's records found by its own member.
  const Expression two_keys = grouping(std::nullopt, "level", exists("i", "g", bin(BinaryOp::And,
      bin(BinaryOp::Or, unequal, eq(mem("f", "j"), mem("i", "j"))), gt(mem("f", "level"), lit(json::Value(2))))));
  EXPECT_EQ(choice(two_keys, {"f"}).route, GroupingRoute::KeyQuantifiers);
  ASSERT_EQ(choice(two_keys, {"f"}).quantified.size(), 1u);
  EXPECT_EQ(choice(two_keys, {"f"}).quantified[0].shape.both_keys.size(), 1u);
  EXPECT_EQ(choice(two_keys, {"f"}).quantified[0].shape.outer.size(), 1u);
  // A comparison of the item's member with the names around: decided by
  // what the member holds.
  const Expression compares = grouping(std::nullopt, "level", exists("i", "g", bin(BinaryOp::And, unequal,
      gt(mem("i", "level"), mem("f", "level")))));
  EXPECT_EQ(choice(compares, {"f"}).route, GroupingRoute::KeyQuantifiers);
  // A condition reading the group, a part reading the item and the names
  // around otherwise, or a key reading the names around: the groups'
  // quantifiers differ per binding.
  const Expression reads_group = grouping(std::nullopt, "level", exists("i", "g", bin(BinaryOp::And, unequal,
      gt(count(v("g"), std::nullopt), lit(json::Value(1))))));
  EXPECT_EQ(choice(reads_group, {"f"}).route, GroupingRoute::Walk);
  const Expression reads_more = grouping(std::nullopt, "level", exists("i", "g", bin(BinaryOp::And, unequal,
      gt(bin(BinaryOp::Plus, mem("i", "level"), mem("f", "level")), lit(json::Value(0))))));
  EXPECT_EQ(choice(reads_more, {"f"}).route, GroupingRoute::Walk);
  const Expression keyed_around = Expression::group_by("g", v("entities"), std::nullopt, mem("f", "level"),
                                                       exists("i", "g", unequal));
  EXPECT_EQ(choice(keyed_around, {"f"}).route, GroupingRoute::Walk);

  const Expression sum_above = gt(agg(AggregateFunction::Sum, v("g"), "level"), lit(json::Value(-1)));
  const Expression but_key = grouping(bin(BinaryOp::NotEqual, mem("g", "k"), mem("f", "k")), "k", sum_above);
  EXPECT_EQ(choice(but_key, {"f"}).route, GroupingRoute::ButKey);
  const Expression swapped = grouping(bin(BinaryOp::NotEqual, mem("f", "k"), mem("g", "k")), "k", truth(true));
  EXPECT_EQ(choice(swapped, {"f"}).route, GroupingRoute::ButKey);
  EXPECT_TRUE(choice(but_key, {"f"}).own_key);
  // `!=` on another member than the grouping's key: every group whole
  // where each holds one key, which only the records tell.
  const Expression by_level = grouping(bin(BinaryOp::NotEqual, mem("g", "k"), mem("f", "k")), "level", sum_above);
  EXPECT_EQ(choice(by_level, {"f"}).route, GroupingRoute::ButKey);
  EXPECT_FALSE(choice(by_level, {"f"}).own_key);
  // `=`, or a bound operand beside: not every group whole.
  const Expression equal = grouping(eq(mem("g", "k"), mem("f", "k")), "k", sum_above);
  EXPECT_EQ(choice(equal, {"f"}).route, GroupingRoute::KeyedParts);
  const Expression bound_operand = grouping(bin(BinaryOp::NotEqual, mem("g", "k"), mem("f", "k")), "k",
                                            gt(agg(AggregateFunction::Sum, v("g"), "level"), mem("f", "level")));
  EXPECT_EQ(choice(bound_operand, {"f"}).route, GroupingRoute::KeyedParts);
  // An operand naming no binding (a collection's name) leaves no
  // condition over the folds: no route that makes the groups once reads
  // its operands off the bindings, the kept records grouped instead.
  const Expression unbound_operand = grouping(eq(mem("g", "k"), mem("f", "k")), "k",
                                              bin(BinaryOp::And, sum_above, eq(v("entities"), lit(json::Value(1)))));
  EXPECT_FALSE(choice(unbound_operand, {"f"}).condition.has_value());
  EXPECT_EQ(choice(unbound_operand, {"f"}).row, Route::KeptByKeyFilter);
  EXPECT_EQ(choice(equal, {"f"}).row, Route::KeyedPartsFilter);
}

// A grouping whose filter holds key tests beside comparisons of a member
// of the item and parts on either side alone, and whose condition counts
// each group's records, decides the groups holding none of a value's keys
// once: any other part on both sides, an aggregation reading a member, a
// bound operand or a key reading the names around leaves it to the others.
TEST(EvaluationPlan, GroupingsFilteredByKeyTestsAndCountedNameTheirRoute) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto grouping = [](Expression filter, Expression key, Expression condition) {
    return Expression::group_by("g", v("entities"), std::move(filter), std::move(key), std::move(condition));
  };
  auto route = [&](const Expression& e) {
    return plan.grouping(*e.as<expr::GroupBy>(), bound(reader, {"f"})).route;
  };
  const Expression counted = gt(count(v("g")), lit(json::Value(0)));
  auto unequal = [](const char* m) { return bin(BinaryOp::NotEqual, mem("g", m), mem("f", m)); };
  const Expression two_keys = bin(BinaryOp::Or, unequal("k"), unequal("j"));
  const Expression compared = bin(BinaryOp::And, eq(mem("g", "k"), mem("f", "k")),
                                  gt(mem("g", "level"), mem("f", "level")));
  const Expression beside_alone = bin(BinaryOp::And, gt(mem("f", "level"), lit(json::Value(0))),
                                      bin(BinaryOp::Or, unequal("k"), gt(mem("g", "w"), lit(json::Value(5)))));
  // Each node kept alive: the plan knows a node by where it is.
  const Expression taken[] = {grouping(two_keys, mem("g", "name"), counted),
                              grouping(compared, mem("g", "level"), counted),
                              grouping(beside_alone, mem("g", "k"), counted)};
  for (const Expression& e : taken) EXPECT_EQ(route(e), GroupingRoute::FilterKeys);
  // A part on both sides reading more of the item than one member
  // compared; an aggregation reading a member; a bound operand; a key
  // reading the names around.
  const Expression summed = gt(bin(BinaryOp::Plus, mem("g", "level"), mem("g", "w")), mem("f", "level"));
  const Expression left[] = {
      grouping(bin(BinaryOp::And, unequal("k"), summed), mem("g", "name"), counted),
      grouping(two_keys, mem("g", "name"), gt(agg(AggregateFunction::Max, v("g"), "level"), lit(json::Value(0)))),
      grouping(two_keys, mem("g", "name"), gt(count(v("g")), mem("f", "level"))),
      grouping(two_keys, mem("f", "name"), counted)};
  for (const Expression& e : left) EXPECT_NE(route(e), GroupingRoute::FilterKeys);
}

// A key test is known by what it means wherever it stands among the
// other parts: a member access or a dotted variable, on either side, under
// NOTs, ANDs and ORs; the other parts each read the item alone or the
// bindings alone.
TEST(EvaluationPlan, KeyTestsAmongConjunctsAreKeyed) {
  Graph g;
  RecordReader reader(g);
  EvaluationPlan plan(g);
  auto ne = [](Expression l, Expression r) { return bin(BinaryOp::NotEqual, std::move(l), std::move(r)); };
  auto both = [](Expression l, Expression r) { return bin(BinaryOp::And, std::move(l), std::move(r)); };
  auto negated = [](Expression e) { return Expression::unary(UnaryOp::Not, std::move(e)); };
  auto on_item = [] { return gt(mem("e", "level"), lit(json::Value(0))); };
  auto on_outer = [] { return gt(mem("f", "quantity"), lit(json::Value(0))); };
  struct Case {
    Expression condition;
    Way way;
    size_t inner = 0, outer = 0;
    unsigned negations = 0;
    bool equal = true;
    size_t both = 0;  // parts reading both sides
  };
  const std::vector<Case> cases = {
      {eq(v("e.k"), mem("f", "k")), Way::Lookup},
      {eq(v("f.k"), v("e.k")), Way::Lookup},
      // The test alone under NOTs is looked up.
      {negated(ne(mem("e", "k"), mem("f", "k"))), Way::Lookup},
      {both(eq(mem("e", "k"), mem("f", "k")), on_item()), Way::Keyed, 1, 0},
      {both(on_outer(), both(on_item(), eq(mem("f", "k"), v("e.k")))), Way::Keyed, 1, 1},
      // A part reading no binding is decided once with the item's.
      {both(negated(negated(eq(mem("e", "k"), mem("f", "k")))), eq(lit(json::Value(1)), lit(json::Value(1)))),
       Way::Keyed, 1, 0, 2},
      // A literal that leaves the test's truth as it is is no part.
      {both(negated(negated(eq(mem("e", "k"), mem("f", "k")))), truth(true)), Way::Lookup},
      // A part reading both sides, the item through members, is decided
      // for each value by the members it reads.
      {both(eq(mem("e", "k"), mem("f", "k")), gt(mem("e", "level"), mem("f", "quantity"))), Way::Keyed, 0, 0, 0,
       true, 1},
      // Not where it reads the whole item.
      {both(eq(mem("e", "k"), mem("f", "k")), eq(v("e"), mem("f", "k"))), Way::Compiled},
      // Beside OR, as where an item's key differs: every item but the key's.
      {bin(BinaryOp::Or, ne(mem("e", "k"), mem("f", "k")), on_item()), Way::Keyed, 1, 0, 0, false},
      // No test against a binding.
      {both(eq(mem("e", "k"), mem("e", "j")), on_outer()), Way::Compiled},
  };
  // The plan keeps a choice by its node: each case's node lives on.
  std::vector<Expression> quantifiers;
  for (const Case& c : cases) quantifiers.push_back(exists("e", "entities", Expression(c.condition)));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& q = *quantifiers[i].as<expr::Quantifier>();
    const EvaluationPlan::QuantifierChoice& choice = plan.quantifier(q, bound(reader, {"f"}));
    EXPECT_EQ(choice.way, c.way) << i;
    if (c.way != Way::Keyed) continue;
    ASSERT_TRUE(choice.keyed.has_value()) << i;
    EXPECT_EQ(choice.keyed->inner.size(), c.inner) << i;
    EXPECT_EQ(choice.keyed->outer.size(), c.outer) << i;
    const auto nots = std::count(choice.keyed->steps.begin(), choice.keyed->steps.end(), KeyedShape::Step::Not);
    EXPECT_EQ(static_cast<unsigned>(nots), c.negations) << i;
    EXPECT_EQ(choice.keyed->key.equal, c.equal) << i;
    EXPECT_EQ(choice.keyed->key.inner_key, "k") << i;
    EXPECT_EQ(choice.keyed->both.size(), c.both) << i;
  }
  // The same tests in an aggregation's filter, over its implicit item.
  const Expression keyed = count(v("entities"), both(eq(mem("entity", "k"), mem("f", "k")), on_outer()));
  EXPECT_EQ(plan.aggregation(*keyed.as<expr::Aggregation>(), bound(reader, {"f"})).way, Way::Keyed);
  // A filter that never names its item reads none of them.
  const Expression constant = count(v("entities"), on_outer());
  EXPECT_EQ(plan.aggregation(*constant.as<expr::Aggregation>(), bound(reader, {"f"})).way, Way::Once);
  // Not where a binding names the collection.
  EXPECT_EQ(plan.aggregation(*constant.as<expr::Aggregation>(), bound(reader, {"f", "entities"})).way,
            Way::InPlace);
}

}  // namespace
}  // namespace mq
