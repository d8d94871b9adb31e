/*
 * Checks that the model snapshot and its hash depend only on graph content. The empty graph has a
 * pinned hash. Graphs holding the same members added in a different order hash the same, and so do
 * graphs that differ only in entity attributes. The snapshot lists flows in order of their from
 * field and keeps role assignments.
 */
#include "projection/ai_model_snapshot.h"

#include <gtest/gtest.h>

#include "units/unit_registry.h"

namespace mq::ai {
namespace {

TEST(ModelSnapshot, EmptyGraphHash) {
  Graph g;
  // Pinned, so any change to the snapshot layout or to the hashing moves this value and fails the
  // test.
  EXPECT_EQ(source_model_hash(g), "sha256:fbf1cbda3a6d7bd80b45aff2af74c1af06fb02f3960febe679589af20dabfbc1");
}

TEST(ModelSnapshot, InsertionOrderDoesNotShow) {
  Entity a("Alpha", "default"), b("Beta", "sales");
  Role clerk("Clerk", "default");
  Resource cash("Cash", unit_for_symbol("USD"), "default");
  Flow f1(cash.id, a.id, b.id, *Decimal::parse("2.50"));
  Flow f2(cash.id, b.id, a.id, *Decimal::parse("1"));

  Graph one;
  ASSERT_TRUE(one.add_entity(a) && one.add_entity(b) && one.add_role(clerk) && one.add_resource(cash));
  ASSERT_TRUE(one.add_flow(f1) && one.add_flow(f2) && one.bind_role(b.id, clerk.id));
  Graph two;
  ASSERT_TRUE(two.add_resource(cash) && two.add_role(clerk) && two.add_entity(b) && two.add_entity(a));
  ASSERT_TRUE(two.add_flow(f2) && two.add_flow(f1) && two.bind_role(b.id, clerk.id));
  EXPECT_EQ(source_model_hash(one), source_model_hash(two));

  json::Value snap = model_snapshot(one);
  const auto& flows = snap.as_object().at("flows").as_array();
  ASSERT_EQ(flows.size(), 2u);
  // f1 and f2 have different senders, so the snapshot must list the smaller from value first in
  // both graphs, whatever the insertion order.
  EXPECT_EQ(flows[0].as_object().at("from").as_string() < flows[1].as_object().at("from").as_string(), true);
  EXPECT_EQ(snap.as_object().at("role_assignments").as_array().size(), 1u);

  // Attributes are not part of the snapshot.
  Entity a2 = a;
  // Only this attribute differs from a, and the hash must still equal the hash of one.
  a2.set_attribute("tier", json::Value("gold"));
  Graph three;
  ASSERT_TRUE(three.add_entity(a2) && three.add_entity(b) && three.add_role(clerk) && three.add_resource(cash));
  ASSERT_TRUE(three.add_flow(f1) && three.add_flow(f2) && three.bind_role(b.id, clerk.id));
  EXPECT_EQ(source_model_hash(three), source_model_hash(one));
}

}  // namespace
}  // namespace mq::ai
