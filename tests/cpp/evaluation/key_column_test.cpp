#include "fixture.h"
#include "evaluation/key_column.h"

#include <map>
#include <set>
#include <string>
#include <vector>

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

// Many distinct keys in a scattered order: numbers follow first sight, and
// two records share one exactly when their keys are equal, as the table
// of keys grows.
TEST_F(KeyColumns, ManyKeysNumberedInOrderOfFirstSight) {
  constexpr size_t kRecords = 3001, kKeys = 997;
  std::vector<std::string> texts;
  for (size_t i = 0; i < kRecords; ++i) {
    texts.push_back((i % 3 ? "k" : "a much longer key number ") + std::to_string((i * 389) % kKeys));
    Entity e("K" + std::to_string(i), "default");
    e.set_attribute("k", json::Value(texts.back()));
    ASSERT_TRUE(graph.add_entity(e));
  }
  RecordReader reader(graph);
  auto column = record_keys(reader, RecordKind::Entity, "k");
  EXPECT_FALSE(column->regular);  // the fixture's entities have no key
  std::map<std::string, uint32_t> first_sight;
  for (const std::string& t : texts) first_sight.try_emplace(t, static_cast<uint32_t>(first_sight.size()));

  Graph keyed;
  for (size_t i = 0; i < kRecords; ++i) {
    Entity e("K" + std::to_string(i), "default");
    e.set_attribute("k", json::Value(texts[i]));
    ASSERT_TRUE(keyed.add_entity(e));
  }
  RecordReader keyed_reader(keyed);
  auto keys = record_keys(keyed_reader, RecordKind::Entity, "k");
  ASSERT_TRUE(keys->regular);
  ASSERT_EQ(keys->keys.size(), kRecords);
  EXPECT_EQ(keys->distinct, first_sight.size());
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < kRecords; ++i) {
    const uint32_t number = keys->keys[i];
    if (number == seen.size()) seen.push_back(number);
    ASSERT_LT(number, seen.size()) << i;  // a new key gets the next number
  }
  std::map<std::string, uint32_t> numbers;
  for (size_t i = 0; i < kRecords; ++i) {
    auto [it, inserted] = numbers.try_emplace(texts[i], keys->keys[i]);
    EXPECT_EQ(it->second, keys->keys[i]) << i;
  }
  std::set<uint32_t> distinct_numbers;
  for (const auto& [text, number] : numbers) distinct_numbers.insert(number);
  EXPECT_EQ(distinct_numbers.size(), numbers.size());
}


// Identifier keys: many of them, in scattered order, number as the
// identifiers' own equality says, and a relation without a flow gives no
// column (its member is then no identifier and no text) whether it comes
// first or after relations that have one.
TEST_F(KeyColumns, IdentifierKeysFollowIdentifierEquality) {
  constexpr size_t kFlows = 2503, kEnds = 701;
  std::vector<Uuid> ends;
  for (size_t i = 0; i < kEnds; ++i) {
    Entity e("End" + std::to_string(i), "default");
    ends.push_back(e.id);
    ASSERT_TRUE(graph.add_entity(e));
  }
  std::vector<Uuid> targets = {warehouse_id, factory_id, warehouse_id};  // the fixture's flows
  for (size_t i = 0; i < kFlows; ++i) {
    targets.push_back(ends[(i * 263) % kEnds]);
    ASSERT_TRUE(graph.add_flow(Flow(steel_id, factory_id, targets.back(), *Decimal::parse("1"))));
  }
  RecordReader reader(graph);
  auto column = record_keys(reader, RecordKind::Flow, "to_entity");
  ASSERT_TRUE(column->regular);
  ASSERT_EQ(column->keys.size(), targets.size());
  std::map<Uuid, uint32_t> first_sight;
  for (const Uuid& id : targets) first_sight.try_emplace(id, static_cast<uint32_t>(first_sight.size()));
  EXPECT_EQ(column->distinct, first_sight.size());
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(column->keys[i], first_sight.at(targets[i])) << i;

  for (bool unlinked_first : {false, true}) {
    Graph relations;
    Role a("A", "default"), b("B", "default");
    ASSERT_TRUE(relations.add_role(a));
    ASSERT_TRUE(relations.add_role(b));
    if (unlinked_first) ASSERT_TRUE(relations.add_relation(Relation("R0", "default", a.id, "p", b.id)));
    for (int i = 1; i < 40; ++i)
      ASSERT_TRUE(relations.add_relation(Relation("R" + std::to_string(i), "default", a.id, "p", b.id, first_flow_id)));
    if (!unlinked_first) ASSERT_TRUE(relations.add_relation(Relation("R0", "default", a.id, "p", b.id)));
    RecordReader relation_reader(relations);
    EXPECT_FALSE(record_keys(relation_reader, RecordKind::Relation, "via")->regular) << unlinked_first;
  }
}

}  // namespace
}  // namespace mq
