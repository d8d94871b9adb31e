/*
 * Tests how a collection expression is resolved against a graph and how a bound variable is
 * substituted with a JSON item. The `items` helper calls `resolve_collection`, reports any error
 * message through `EXPECT_TRUE` and returns an empty list on failure, so each test reads a
 * collection as a plain vector of values. The collection tests cover the fixture graph's
 * collections, reserved members overriding attributes, empty graphs and rejected names or
 * expression kinds. The substitution tests check replacement, shadowing by inner binders, that the
 * input expression is left unchanged, and that subtrees without a use are shared rather than
 * copied.
 */
#include "fixture.h"
#include "json_member.h"
#include "evaluation/reference/collections.h"
#include "policy/expression_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

class Collections : public EvaluationFixture {};

// On failure this returns an empty vector, so a following `ASSERT_EQ` on the size fails cleanly
// instead of indexing into nothing.
std::vector<json::Value> items(const Expression& e, const Graph& g) {
  auto r = resolve_collection(e, g);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::vector<json::Value>{};
}

TEST_F(Collections, GraphCollectionsInInsertionOrderWithTheirMembers) {
  auto flows = items(v("flows"), graph);
  ASSERT_EQ(flows.size(), 3u);
  EXPECT_EQ(json_member(flows[0], "id"), json::Value(first_flow_id.to_string()));
  EXPECT_EQ(json_member(flows[0], "from_entity"), json::Value(factory_id.to_string()));
  EXPECT_EQ(json_member(flows[0], "to_entity"), json::Value(warehouse_id.to_string()));
  EXPECT_EQ(json_member(flows[0], "resource"), json::Value(steel_id.to_string()));
  EXPECT_EQ(json_member(flows[0], "quantity"), json::Value(10.0));
  EXPECT_EQ(json_member(flows[0], "timestamp"), json::Value("2024-06-01T11:30:00Z"));

  auto entities = items(v("entities"), graph);
  ASSERT_EQ(entities.size(), 4u);
  // The entity's JSON shows its keys in alphabetical order; the `code` attribute stays the text
  // "5" while `level` is the number 5.
  EXPECT_EQ(json::to_compact(entities[0]),
            R"({"active":true,"capacity":100,"code":"5","id":")" + warehouse_id.to_string() +
                R"(","level":5,"name":"Warehouse","namespace":"default","roles":["Admin","Auditor"]})");
  // The second entity has no bound roles, so its JSON has no `roles` member at all.
  EXPECT_EQ(entities[1].find("roles"), nullptr);

  auto relations = items(v("relations"), graph);
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(json_member(relations[0], "subject_role"), json::Value("Admin"));
  EXPECT_EQ(json_member(relations[0], "object_role"), json::Value("Operator"));
  EXPECT_EQ(json_member(relations[0], "via"), json::Value(first_flow_id.to_string()));

  auto resources = items(v("resources"), graph);
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(json_member(resources[0], "unit"), lookup_unit("kg")->to_json());

  auto instances = items(v("instances"), graph);
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(json_member(instances[0], "entity"), json::Value(warehouse_id.to_string()));

  EXPECT_EQ(items(v("entity_instances"), graph).size(), 3u);
  // The part after the colon selects instances by entity name, matched case-sensitively: "order"
  // and an empty name both give an empty list.
  auto orders = items(v("entity_instances:Order"), graph);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(json_member(orders[0], "entity"), json::Value("Order"));
  EXPECT_EQ(json_member(orders[0], "total"), json::Value(12.5));
  EXPECT_TRUE(items(v("entity_instances:order"), graph).empty());
  EXPECT_TRUE(items(v("entity_instances:"), graph).empty());
}

// The flow's own quantity (2.5) and resource id replace attributes of the same names (99 and "x"),
// and the entity's name "E" replaces "shadow".
TEST_F(Collections, ReservedMembersWinOverAttributes) {
  Graph g;
  Entity e("E", "default");
  e.set_attribute("name", json::Value("shadow"));
  // This `roles` attribute survives only because the entity has no bound roles to replace it.
  e.set_attribute("roles", json::Value("kept without bound roles"));
  Resource r("R", *lookup_unit("kg"), "default");
  ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_resource(r));
  Flow f(r.id, e.id, e.id, *Decimal::parse("2.5"));
  f.set_attribute("quantity", json::Value(99));
  f.set_attribute("resource", json::Value("x"));
  ASSERT_TRUE(g.add_flow(f));
  Role ghost("Ghost", "default");
  ASSERT_TRUE(g.add_relation(Relation("Rel", "default", ghost.id, "p", ghost.id)));

  const auto flows = items(v("flows"), g), entities = items(v("entities"), g), relations = items(v("relations"), g);
  ASSERT_EQ(flows.size(), 1u);
  ASSERT_EQ(entities.size(), 1u);
  ASSERT_EQ(relations.size(), 1u);
  const json::Value& flow = flows[0];
  EXPECT_EQ(json_member(flow, "quantity"), json::Value(2.5));
  EXPECT_EQ(json_member(flow, "resource"), json::Value(r.id.to_string()));
  const json::Value& entity = entities[0];
  EXPECT_EQ(json_member(entity, "name"), json::Value("E"));
  EXPECT_EQ(json_member(entity, "roles"), json::Value("kept without bound roles"));
  const json::Value& relation = relations[0];
  EXPECT_EQ(json::to_compact(relation), R"({"id":")" + json_member(relation, "id").as_string() +
                                            R"(","name":"Rel","predicate":"p"})");
}

TEST_F(Collections, EmptyGraphAndRejectedCollections) {
  Graph empty;
  // Every known collection is empty in an empty graph rather than an error.
  for (const char* name : {"flows", "entities", "entity_instances", "relations", "resources", "instances"})
    EXPECT_TRUE(items(v(name), empty).empty()) << name;

  struct Case {
    Expression collection;
    std::string message;
  };
  // Collection names are case-sensitive and `roles` is not one. Literals, member accesses and
  // aggregations are all rejected, since only a variable or an array literal is accepted.
  Case cases[] = {
      {v("Flows"), "Unknown collection: Flows"},
      {v("FLOWS"), "Unknown collection: FLOWS"},
      {v("roles"), "Unknown collection: roles"},
      {lit(json::Value(5)), "Collection expression must be a variable or array literal"},
      {mem("x", "flows"), "Collection expression must be a variable or array literal"},
      {count(v("flows")), "Collection expression must be a variable or array literal"},
  };
  for (const auto& c : cases) {
    auto r = resolve_collection(c.collection, graph);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // An array literal resolves to its elements unchanged, including the null third element.
  auto literal = items(arr({1, "a", json::Value()}), graph);
  ASSERT_EQ(literal.size(), 3u);
  EXPECT_EQ(literal[1], json::Value("a"));
}

// Substitution replaces `x` itself or a name starting with `x.`. The rest of the name is read as
// one key, so `x.a.b` reads the member "a.b". A missing member gives null, and `xy` is left alone.
TEST(Substitution, ReplacesUsesAndRespectsShadowing) {
  json::Object o;
  o.emplace("a", 1);
  o.emplace("a.b", "dotted");
  json::Value item(o);
  struct Case {
    Expression in;
    std::string out;
  };
  Case cases[] = {
      {v("x"), R"({"a":1,"a.b":"dotted"})"},
      {v("x.a"), "1"},
      {v("x.a.b"), R"("dotted")"},
      {v("x.missing"), "null"},
      {v("xy"), "xy"},
      {mem("x", "a"), "1"},
      {mem("y", "a"), "y.a"},
      {Expression::cast(mem("x", "a"), "kg"), R"(1 as "kg")"},
      // The inner binder of the same name keeps its own x; collections are
      // always substituted.
      {forall("x", "xs", gt(mem("x", "a"), lit(1))), "ForAll(x in xs: (x.a > 1))"},
      {q(Quantifier::Exists, "x", v("x.a"), gt(mem("x", "a"), lit(1))), "Exists(x in 1: (x.a > 1))"},
      {q(Quantifier::Exists, "y", v("ys"), gt(mem("x", "a"), mem("y", "a"))), "Exists(y in ys: (1 > y.a))"},
      {Expression::group_by("x", v("xs"), mem("x", "a"), mem("x", "k"), gt(mem("x", "a"), lit(0))),
       "group_by(x in xs WHERE x.a: x.k) { (x.a > 0) }"},
      {Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"), std::nullopt, mem("x", "a"),
                                             mem("x", "a"), std::nullopt),
       "SUM(x in xs WHERE x.a: x.a)"},
      // An aggregation binds no name: an outer variable reaches its filter.
      {count(v("flows"), gt(mem("x", "a"), lit(0))), "COUNT(flows WHERE (1 > 0))"},
  };
  for (const auto& c : cases) {
    Expression before = c.in;
    Expression out = substitute_variable(c.in, "x", item);
    EXPECT_EQ(to_text(out), c.out) << to_text(c.in);
    // The input expression must compare equal to its copy taken before the call, so substitution
    // never changes its argument.
    EXPECT_EQ(c.in, before);
  }
  // A non-object item gives null members.
  EXPECT_EQ(to_text(substitute_variable(mem("x", "a"), "x", json::Value(2))), "null");
  EXPECT_EQ(to_text(substitute_variable(v("x"), "x", json::Value(2))), "2");
}

// Only the path down to a replaced use is new; every subtree without a use
// (including the body of a binder that shadows the name) is the same node.
TEST(Substitution, SharesEverySubtreeWithoutAUse) {
  // The tree is And(And(x.a > 0, y.a > 1), ForAll x). Only the first comparison holds a use, since
  // the ForAll body rebinds `x` and its collection `xs` holds none.
  const Expression in = Expression::binary(
      BinaryOp::And, Expression::binary(BinaryOp::And, gt(mem("x", "a"), lit(0)), gt(mem("y", "a"), lit(1))),
      forall("x", "xs", gt(mem("x", "a"), lit(1))));
  const Expression out = substitute_variable(in, "x", json::Value(2));
  EXPECT_EQ(to_text(out), "(((null > 0) AND (y.a > 1)) AND ForAll(x in xs: (x.a > 1)))");
  const auto* in_left = in.as<expr::Binary>()->left->as<expr::Binary>();
  ASSERT_NE(out.as<expr::Binary>(), nullptr);
  const auto* out_left = out.as<expr::Binary>()->left->as<expr::Binary>();
  ASSERT_NE(out_left, nullptr);
  // The left And is rebuilt because it contains the replaced use. Its right child `y.a > 1` and
  // the whole ForAll are the very same nodes as in the input.
  EXPECT_NE(out_left, in_left);
  EXPECT_EQ(out_left->right.get(), in_left->right.get());
  EXPECT_EQ(out.as<expr::Binary>()->right.get(), in.as<expr::Binary>()->right.get());

  // With a name that has no uses, both children of the root are shared unchanged.
  const Expression unused = substitute_variable(in, "z", json::Value(2));
  ASSERT_NE(unused.as<expr::Binary>(), nullptr);
  EXPECT_EQ(unused.as<expr::Binary>()->left.get(), in.as<expr::Binary>()->left.get());
  EXPECT_EQ(unused.as<expr::Binary>()->right.get(), in.as<expr::Binary>()->right.get());
}

}  // namespace
}  // namespace mq
