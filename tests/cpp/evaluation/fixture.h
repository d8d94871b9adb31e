// A small model for evaluation tests and short expression builders.
//
//   entities  Warehouse {capacity: 100, active: true, code: "5", level: 5}
//               bound to the roles Admin and Auditor
//             Factory   {}
//   roles     Admin, Auditor, Operator
//   resources Steel (kg), Water (L)
//   flows     Factory -> Warehouse, 10 Steel, {timestamp: now - 30 min}
//             Warehouse -> Factory, 3 Steel,  {timestamp: now - 2 h}
//             Factory -> Warehouse, 7 Water,  {}
//   instances one resource instance of Steel at the Warehouse
//   relation  Supplies: Admin supplies Operator, via the first flow
//   pattern   Code = "^[A-Z]{3}$"
//   entity instances order1, order2 of Order (entity), item1 of Item
#pragma once

#include <gtest/gtest.h>

#include "graph/graph.h"
#include "policy/expr_builders.h"
#include "policy/policy.h"
#include "support/time.h"
#include "units/unit_registry.h"

namespace mq::test {

// The fixed "now" of every test that uses windows.
inline DateTime fixed_now() { return *parse_rfc3339("2024-06-01T12:00:00Z"); }

// Wraps any expression as the collection, so a literal array from arr can be quantified directly;
// the tests use this for empty and one-item collections.
inline Expression q(mq::Quantifier quantifier, const char* var, Expression collection, Expression condition) {
  return Expression::quantifier(quantifier, var, std::move(collection), std::move(condition));
}
// The collection is a variable name resolved against the graph at expansion, so "flows" yields the
// three fixture flows in insertion order and an unknown name fails with "Unknown collection".
inline Expression forall(const char* var, const char* collection, Expression condition) {
  return q(mq::Quantifier::ForAll, var, v(collection), std::move(condition));
}
inline Expression exists(const char* var, const char* collection, Expression condition) {
  return q(mq::Quantifier::Exists, var, v(collection), std::move(condition));
}
inline Expression gt(Expression l, Expression r) { return bin(BinaryOp::GreaterThan, std::move(l), std::move(r)); }
inline Expression eq(Expression l, Expression r) { return bin(BinaryOp::Equal, std::move(l), std::move(r)); }
// Count takes no field, so the field slot is always empty; a filter, when given, refers to each
// item as "item".
inline Expression count(Expression collection, std::optional<Expression> filter = std::nullopt) {
  return Expression::aggregation(AggregateFunction::Count, std::move(collection), std::nullopt, std::move(filter));
}
// Unlike count, this passes the field name, so agg suits functions that read a member of each
// item.
inline Expression agg(AggregateFunction f, Expression collection, const char* field,
                      std::optional<Expression> filter = std::nullopt) {
  return Expression::aggregation(f, std::move(collection), std::string(field), std::move(filter));
}
// An empty array here makes ForAll expand to true and Exists or ExistsUnique to false.
inline Expression arr(json::Array a) { return lit(json::Value(std::move(a))); }
inline Expression truth(bool b) { return lit(json::Value(b)); }
inline Expression text(const char* s) { return lit(json::Value(s)); }

class EvaluationFixture : public ::testing::Test {
 protected:
  // The clock is fixed before anything is built, so timestamps read against 12:00: the first flow
  // is 30 minutes old and the second is two hours old.
  void SetUp() override {
    set_fixed_clock_for_testing(fixed_now());
    Entity warehouse("Warehouse", "default");
    warehouse.set_attribute("capacity", json::Value(100));
    warehouse.set_attribute("active", json::Value(true));
    warehouse.set_attribute("code", json::Value("5"));
    warehouse.set_attribute("level", json::Value(5));
    Entity factory("Factory", "default");
    Entity order("Order", "default");
    Entity item("Item", "default");
    // The ids are kept here for the role bindings, the flows and the tests, which look entities up
    // by id.
    warehouse_id = warehouse.id;
    factory_id = factory.id;
    ASSERT_TRUE(graph.add_entity(warehouse));
    ASSERT_TRUE(graph.add_entity(factory));
    ASSERT_TRUE(graph.add_entity(order));
    ASSERT_TRUE(graph.add_entity(item));

    Role admin("Admin", "default"), auditor("Auditor", "default"), op("Operator", "default");
    ASSERT_TRUE(graph.add_role(admin));
    ASSERT_TRUE(graph.add_role(auditor));
    ASSERT_TRUE(graph.add_role(op));
    // Only the warehouse gets roles; Operator stays unbound and appears only in the Supplies
    // relation.
    ASSERT_TRUE(graph.bind_role(warehouse_id, admin.id));
    ASSERT_TRUE(graph.bind_role(warehouse_id, auditor.id));

    Resource steel("Steel", *lookup_unit("kg"), "default");
    Resource water("Water", *lookup_unit("L"), "default");
    steel_id = steel.id;
    ASSERT_TRUE(graph.add_resource(steel));
    ASSERT_TRUE(graph.add_resource(water));

    // Flows are added in this order, so collections over flows see quantities 10, 3, 7 and
    // resources Steel, Steel, Water, which the expansion tests rely on.
    Flow f1(steel.id, factory_id, warehouse_id, *Decimal::parse("10"));
    f1.set_attribute("timestamp", json::Value("2024-06-01T11:30:00Z"));
    Flow f2(steel.id, warehouse_id, factory_id, *Decimal::parse("3"));
    f2.set_attribute("timestamp", json::Value("2024-06-01T10:00:00Z"));
    // The water flow has no timestamp attribute.
    Flow f3(water.id, factory_id, warehouse_id, *Decimal::parse("7"));
    // The first flow's id links the Supplies relation below to that flow.
    first_flow_id = f1.id;
    ASSERT_TRUE(graph.add_flow(f1));
    ASSERT_TRUE(graph.add_flow(f2));
    ASSERT_TRUE(graph.add_flow(f3));

    ASSERT_TRUE(graph.add_instance(ResourceInstance(steel.id, warehouse_id, "default")));
    ASSERT_TRUE(graph.add_relation(Relation("Supplies", "default", admin.id, "supplies", op.id, first_flow_id)));
    ASSERT_TRUE(graph.add_pattern(*Pattern::create("Code", "default", "^[A-Z]{3}$")));

    // Order totals 12.5 and 2 are a decimal and a whole number, and item1 has no fields.
    Instance order1("order1", "Order", "default");
    order1.set_field("total", json::Value(12.5));
    Instance order2("order2", "Order", "default");
    order2.set_field("total", json::Value(2));
    Instance item1("item1", "Item", "default");
    ASSERT_TRUE(graph.add_entity_instance(order1));
    ASSERT_TRUE(graph.add_entity_instance(order2));
    ASSERT_TRUE(graph.add_entity_instance(item1));
  }
  // Clearing the fixed clock keeps the time fixed here from reaching tests that run later.
  void TearDown() override { set_fixed_clock_for_testing(std::nullopt); }

  // Builds a policy named "P" over the expression, with Obligation as the default modality.
  Policy policy(Expression e, Modality m = Modality::Obligation) {
    Policy p("P", "default", std::move(e));
    p.modality = m;
    return p;
  }

  // gtest builds a fresh fixture for each test, so each test starts from the same freshly built
  // graph.
  Graph graph;
  Uuid warehouse_id, factory_id, steel_id, first_flow_id;
};

}  // namespace mq::test
