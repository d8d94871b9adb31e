/*
 * Checks that contracts_for_target picks the records of one target format from a graph collection,
 * in insertion order.
 */
#include "graph/contract_lookup.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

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
  // Only the collection passed is searched: a Calm projection exists, but the mapping collection
  // is empty.
  EXPECT_TRUE(contracts_for_target(g.mappings(), TargetFormat::Calm).empty());
}

}  // namespace
}  // namespace mq
