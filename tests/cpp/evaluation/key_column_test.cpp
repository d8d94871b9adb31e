#include "fixture.h"
#include "evaluation/key_column.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "evaluation/reference/expand.h"
#include "units/unit_registry.h"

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
  ASSERT_EQ(types->keys.size(), 3u);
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

// Keys of every scalar type in one attribute, in several orders: two
// records share a number exactly when the texts that name their keys as a
// grouping names them are equal (1, 1.0 and "1" alike; -0.0 apart from 0;
// true and "true" alike; null, "null" and an absent key alike), numbered in
// order of first sight; an array or an object anywhere leaves no column.
// Such a column is no identifier-or-text column, which joins look up.
TEST_F(KeyColumns, ScalarKeysShareANumberExactlyWhenTheirKeyTextsAreEqual) {
  const std::vector<std::optional<json::Value>> values = {
      json::Value(1), json::Value(1.0), json::Value(-0.0), json::Value(0), json::Value(0.0),
      json::Value(int64_t{1} << 53), json::Value((int64_t{1} << 53) + 1), json::Value(9007199254740992.0),
      json::Value(9007199254740993.0), json::Value(1e300), json::Value(UINT64_MAX), json::Value(INT64_MIN),
      json::Value(18446744073709551616.0), json::Value(-1), json::Value(2.5), json::Value(0.1),
      json::Value("1"), json::Value("1.0"), json::Value("0"), json::Value("-0"), json::Value("2.50"),
      json::Value("2.5"), json::Value("1e+300"), json::Value("true"), json::Value(true), json::Value(false),
      json::Value("null"), json::Value(nullptr), std::nullopt, json::Value(""), json::Value(7), json::Value(7)};
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    std::vector<size_t> order(values.size() * 2);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i % values.size();
    std::shuffle(order.begin(), order.end(), rng);
    Graph keyed;
    std::vector<std::string> names;
    for (size_t i = 0; i < order.size(); ++i) {
      Entity e("K" + std::to_string(i), "default");
      const std::optional<json::Value>& value = values[order[i]];
      if (value) e.set_attribute("k", *value);
      names.push_back(*group_key_text(value ? *value : json::Value()));
      ASSERT_TRUE(keyed.add_entity(e));
    }
    RecordReader reader(keyed);
    auto column = record_keys(reader, RecordKind::Entity, "k");
    ASSERT_TRUE(column->grouped) << round;
    EXPECT_FALSE(column->regular) << round;
    ASSERT_EQ(column->keys.size(), names.size());
    std::map<std::string, uint32_t> first_sight;
    for (size_t i = 0; i < names.size(); ++i) {
      auto [it, inserted] = first_sight.try_emplace(names[i], static_cast<uint32_t>(first_sight.size()));
      EXPECT_EQ(column->keys[i], it->second) << round << " " << names[i];
    }
    EXPECT_EQ(column->distinct, first_sight.size()) << round;

    for (const json::Value& refused : {json::Value(json::Array{json::Value(1)}), json::Value(json::Object{})}) {
      for (size_t at : {size_t{0}, order.size() / 2, order.size()}) {
        Graph mixed;
        for (size_t i = 0; i <= order.size(); ++i) {
          Entity e("K" + std::to_string(i), "default");
          if (i == at) e.set_attribute("k", refused);
          else if (values[order[i % order.size()]]) e.set_attribute("k", *values[order[i % order.size()]]);
          ASSERT_TRUE(mixed.add_entity(e));
        }
        RecordReader mixed_reader(mixed);
        auto none = record_keys(mixed_reader, RecordKind::Entity, "k");
        EXPECT_FALSE(none->grouped) << round << " " << at;
        EXPECT_TRUE(none->keys.empty()) << round << " " << at;
      }
    }
  }
}

// More distinct number keys than a block position can count, each held
// as an integer by one record and again, later, as the same integer, its
// double or its text: numbered in order of first sight of their key texts
// (an integer and its text alike, its double apart).
TEST_F(KeyColumns, ManyNumberKeysNumberAsTheirKeyTexts) {
  constexpr uint32_t kKeys = 70'000;
  Graph keyed;
  std::map<std::string, uint32_t> first_sight;
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 2 * kKeys; ++i) {
    const uint32_t k = i < kKeys ? (i * 7919u) % kKeys : i - kKeys;
    json::Value value = i < kKeys || k % 3 == 0 ? json::Value(static_cast<int64_t>(k))
                        : k % 3 == 1            ? json::Value(static_cast<double>(k))
                                                : json::Value(std::to_string(k));
    const std::string name = *group_key_text(value);
    expected.push_back(first_sight.try_emplace(name, static_cast<uint32_t>(first_sight.size())).first->second);
    Entity e("K" + std::to_string(i), "default");
    e.set_attribute("k", std::move(value));
    ASSERT_TRUE(keyed.add_entity(e));
  }
  ASSERT_GT(first_sight.size(), 65'536u);
  RecordReader reader(keyed);
  auto column = record_keys(reader, RecordKind::Entity, "k");
  ASSERT_TRUE(column->grouped);
  EXPECT_EQ(column->distinct, first_sight.size());
  EXPECT_EQ(column->keys, expected);
}


// Number keys with no text among them, numbered with or without naming
// each number. Each set is held in
// three drawn orders, with records lacking the member (a null key), and
// must number as the first sight of each record's key text does.
TEST_F(KeyColumns, ScalarKeysWithoutTextsNumberAsTheirKeyTexts) {
  const std::optional<json::Value> missing;
  using Keys = std::vector<std::optional<json::Value>>;
  const std::vector<std::pair<const char*, Keys>> sets = {
      {"one integer kind, bools and null",
       {json::Value(uint64_t{0}), json::Value(uint64_t{1}), json::Value(uint64_t{1} << 53),
        json::Value((uint64_t{1} << 53) + 1), json::Value(UINT64_MAX), json::Value(true), json::Value(false),
        json::Value(), missing}},
      {"negative integers", {json::Value(int64_t{-1}), json::Value(INT64_MIN), json::Value(int64_t{-7}), missing}},
      {"integers of both signs",
       {json::Value(uint64_t{5}), json::Value(int64_t{-5}), json::Value(INT64_MIN), json::Value(UINT64_MAX),
        json::Value(uint64_t{0}), json::Value(true), missing}},
      {"doubles and integers",
       {json::Value(1.0), json::Value(uint64_t{1}), json::Value(0.0), json::Value(-0.0), json::Value(uint64_t{0}),
        json::Value(1e300), json::Value(9007199254740993.0), json::Value((uint64_t{1} << 53) + 1)}},
      {"doubles alone", {json::Value(0.0), json::Value(-0.0), json::Value(2.5), json::Value(), missing}},
  };
  for (const auto& [label, keys] : sets) {
    for (unsigned seed = 0; seed < 3; ++seed) {
      std::vector<size_t> order;
      for (size_t copy = 0; copy < 3; ++copy)
        for (size_t k = 0; k < keys.size(); ++k) order.push_back(k);
      std::shuffle(order.begin(), order.end(), std::mt19937(seed));
      Graph keyed;
      std::map<std::string, uint32_t> first_sight;
      std::vector<uint32_t> expected;
      for (size_t i = 0; i < order.size(); ++i) {
        const std::optional<json::Value>& key = keys[order[i]];
        const std::string name = *group_key_text(key ? *key : json::Value());
        expected.push_back(first_sight.try_emplace(name, static_cast<uint32_t>(first_sight.size())).first->second);
        Entity e("K" + std::to_string(i), "default");
        if (key) e.set_attribute("k", *key);
        ASSERT_TRUE(keyed.add_entity(e));
      }
      RecordReader reader(keyed);
      auto column = record_keys(reader, RecordKind::Entity, "k");
      ASSERT_TRUE(column->grouped) << label;
      EXPECT_EQ(column->distinct, first_sight.size()) << label << " " << seed;
      EXPECT_EQ(column->keys, expected) << label << " " << seed;
    }
  }
}

// A flow's ends number as their identifiers do however the graph came to
// hold them: flows merged in before their entities, ends that name no
// entity at all, and flows put again with other ends, in drawn orders.
TEST(FlowEndKeys, NumberAsTheIdentifiers) {
  for (unsigned seed = 0; seed < 4; ++seed) {
    std::mt19937 draw(seed);
    const Uuid resource = Resource("Steel", unit_for_symbol("kg"), "default").id;
    std::vector<Entity> entities;
    for (int i = 0; i < 30; ++i) entities.emplace_back("E" + std::to_string(i), "default");
    std::vector<Uuid> ends;
    for (const Entity& e : entities) ends.push_back(e.id);
    for (int i = 0; i < 5; ++i) ends.push_back(new_uuid_v4());  // never an entity
    std::vector<Flow> flows;
    for (int i = 0; i < 400; ++i) flows.emplace_back(resource, ends[draw() % ends.size()], ends[draw() % ends.size()],
                                                     *Decimal::parse("1"));
    Graph graph;
    graph.insert_unchecked(Resource("Steel", unit_for_symbol("kg"), "default"));
    // Half the entities come before the flows, half after.
    for (size_t i = 0; i < entities.size(); i += 2) graph.insert_unchecked(entities[i]);
    for (const Flow& f : flows) graph.insert_unchecked(f);
    for (size_t i = 1; i < entities.size(); i += 2) graph.insert_unchecked(entities[i]);
    for (int k = 0; k < 40; ++k) {
      Flow& f = flows[draw() % flows.size()];
      f.to_id = ends[draw() % ends.size()];
      if (k % 2) f.from_id = ends[draw() % ends.size()];
      graph.insert_unchecked(f);
    }
    RecordReader reader(graph);
    for (const char* member : {"from_entity", "to_entity"}) {
      const bool to = std::string_view(member) == "to_entity";
      std::map<Uuid, uint32_t> first_sight;
      std::vector<uint32_t> expected;
      for (const auto& [_, f] : graph.flows())
        expected.push_back(
            first_sight.try_emplace(to ? f.to_id : f.from_id, static_cast<uint32_t>(first_sight.size())).first->second);
      auto column = record_keys(reader, RecordKind::Flow, member);
      ASSERT_TRUE(column->grouped) << member;
      EXPECT_EQ(column->distinct, first_sight.size()) << member << " " << seed;
      EXPECT_EQ(column->keys, expected) << member << " " << seed;
    }
  }
}

}  // namespace
}  // namespace mq
