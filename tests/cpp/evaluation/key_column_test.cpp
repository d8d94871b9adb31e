#include "fixture.h"
#include "evaluation/key_column.h"

namespace mq {
namespace {

using namespace mq::test;

class KeyColumns : public EvaluationFixture {};

// Equal keys get equal numbers, by identifier or by text; a member some
// record lacks gives no column.
TEST_F(KeyColumns, EqualKeysShareANumber) {
  RecordReader reader(graph);
  auto targets = record_keys(reader, RecordKind::Flow, "to_entity");
  ASSERT_TRUE(targets->regular);
  ASSERT_EQ(targets->keys.size(), 3u);
  EXPECT_EQ(targets->distinct, 2u);
  EXPECT_EQ(targets->keys[0], targets->keys[2]);  // both to the warehouse
  EXPECT_NE(targets->keys[0], targets->keys[1]);

  auto types = record_keys(reader, RecordKind::EntityInstance, "entity");
  ASSERT_TRUE(types->regular);
  EXPECT_EQ(types->distinct, 2u);
  EXPECT_EQ(types->keys[0], types->keys[1]);  // two orders, then an item

  EXPECT_FALSE(record_keys(reader, RecordKind::Entity, "code")->regular);
  EXPECT_FALSE(record_keys(reader, RecordKind::Flow, "quantity")->regular);
  EXPECT_EQ(record_keys(reader, RecordKind::Flow, "to_entity"), targets);

  ASSERT_TRUE(graph.add_flow(Flow(steel_id, warehouse_id, factory_id, *Decimal::parse("1"))));
  auto fresh = record_keys(reader, RecordKind::Flow, "to_entity");
  ASSERT_EQ(fresh->keys.size(), 4u);
  EXPECT_EQ(fresh->keys[3], fresh->keys[1]);
}

}  // namespace
}  // namespace mq
