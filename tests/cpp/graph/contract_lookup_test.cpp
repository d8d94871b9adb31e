#include "graph/contract_lookup.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

ProjectionOverride override_of(std::string kind, std::string name, std::string marker) {
  ProjectionOverride o{std::move(kind), std::move(name), {}};
  o.fields.insert_or_assign("marker", json::Value(std::move(marker)));
  return o;
}

TEST(ContractLookup, ProjectionsForTargetInInsertionOrder) {
  Graph g;
  ASSERT_TRUE(g.add_projection(Projection("Second", "ns", TargetFormat::Kg, {})));
  ASSERT_TRUE(g.add_projection(Projection("Calm", "ns", TargetFormat::Calm, {})));
  ASSERT_TRUE(g.add_projection(Projection("First", "ns", TargetFormat::Kg, {})));
  auto kg = contracts_for_target(g.projections(), TargetFormat::Kg);
  ASSERT_EQ(kg.size(), 2u);
  EXPECT_EQ(kg[0]->name, "Second");
  EXPECT_EQ(kg[1]->name, "First");
  EXPECT_TRUE(contracts_for_target(g.projections(), TargetFormat::Sbvr).empty());
  EXPECT_TRUE(contracts_for_target(g.mappings(), TargetFormat::Calm).empty());
}

TEST(ContractLookup, KindIgnoresAsciiCaseNameIsExactFirstWins) {
  std::vector<ProjectionOverride> overrides = {
      override_of("Resource", "Order", "resource"), override_of("entity", "Order", "first"),
      override_of("ENTITY", "Order", "second"),     override_of("Entity", "order", "lower"),
  };
  const ProjectionOverride* found = find_entity_rule(overrides, "Order");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->fields.at("marker").as_string(), "first");
  EXPECT_EQ(find_entity_rule(overrides, "order")->fields.at("marker").as_string(), "lower");
  EXPECT_EQ(find_entity_rule(overrides, "ORDER"), nullptr);
  EXPECT_EQ(find_contract_rule(overrides, "rEsOuRcE", "Order")->fields.at("marker").as_string(), "resource");
  EXPECT_EQ(find_contract_rule(overrides, "Entit", "Order"), nullptr);

  std::vector<MappingRule> rules = {{"Flow", "Ship", "edge", {}}, {"flow", "Ship", "node", {}}};
  ASSERT_NE(find_contract_rule(rules, "FLOW", "Ship"), nullptr);
  EXPECT_EQ(find_contract_rule(rules, "FLOW", "Ship")->target_type, "edge");
  EXPECT_EQ(find_contract_rule(rules, "Flow", "ship"), nullptr);
}

}  // namespace
}  // namespace mq
