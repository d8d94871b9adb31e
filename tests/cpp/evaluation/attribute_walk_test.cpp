#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "evaluation/attribute_walk.h"
#include "graph/graph.h"

namespace mq {
namespace {

// The attribute as the record itself has it.
const json::Value* in_record(const Graph& g, size_t position, const std::string& key) {
  const AttributeMap& members = g.entities().at(position).second.attributes;
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

void expect_reads_match(const Graph& g, const std::vector<std::string>& keys, unsigned seed) {
  for (const std::string& key : keys) {
    size_t position = 0;
    each_attribute(g, RecordKind::Entity, key, [&](const RecordRef& r, const json::Value* v) {
      EXPECT_EQ(r.position, position);
      const json::Value* expected = in_record(g, position, key);
      EXPECT_EQ(v == nullptr, expected == nullptr) << key << " at " << position;
      if (v && expected) EXPECT_EQ(*v, *expected) << key << " at " << position;
      ++position;
    });
    // The same reader asked in a drawn order.
    std::vector<size_t> order(g.entity_count());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    const AttributeAt at(g, RecordKind::Entity, key);
    for (size_t p : order) {
      const json::Value* v = at(p);
      const json::Value* expected = in_record(g, p, key);
      EXPECT_EQ(v == nullptr, expected == nullptr) << key << " at " << p << " drawn";
      if (v && expected) EXPECT_EQ(*v, *expected) << key << " at " << p << " drawn";
    }
  }
}

// Attributes read through the filed cells are the records' own, for keys
// every record has, half have, few have and the last record alone has,
// held or left to the record, in record order and in drawn orders, and
// after a change to a record and an association.
TEST(AttributeWalk, ReadsTheRecordsAttributesThroughEitherFormOfColumn) {
  const std::vector<std::string> keys = {"all", "half", "few", "last", "long", "associations", "nobody"};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    Graph g;
    const size_t n = 300;
    for (size_t i = 0; i < n; ++i) {
      Entity e("e" + std::to_string(i), "default");
      e.set_attribute("all", json::Value(uint64_t{rng() % 7}));
      if (rng() % 2) e.set_attribute("half", json::Value("h" + std::to_string(i)));
      if (rng() % 20 == 0) e.set_attribute("few", i % 2 ? json::Value(-1.5) : json::Value(json::Array{}));
      if (rng() % 10 == 0) e.set_attribute("long", json::Value("a text longer than a cell keeps " + std::to_string(i)));
      if (i == n - 1) e.set_attribute("last", json::Value(true));
      ASSERT_TRUE(g.add_entity(e));
    }
    expect_reads_match(g, keys, seed);
    Entity changed = g.entities().at(n / 2).second;
    changed.attributes = {};
    changed.set_attribute("few", json::Value("now"));
    g.insert_unchecked(changed);
    ASSERT_TRUE(g.add_association(g.entities().at(7).first, g.entities().at(8).first, "owns"));
    expect_reads_match(g, keys, seed + 10);
  }
}

// A key a sixth of the entities gain through associations, last first and
// drawn, spans many blocks of a sparse column: walks in record order and
// reads in drawn orders still give each record's own attribute, held or
// left to the record (a second association makes an array, which is).
TEST(AttributeWalk, ReadsASparseColumnBlockByBlock) {
  const size_t n = 6000;
  for (unsigned seed = 1; seed <= 2; ++seed) {
    Graph g;
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(g.add_entity(Entity("e" + std::to_string(i), "default")));
    std::vector<size_t> owners;
    for (size_t i = n - 1; i < n; i -= 6) owners.push_back(i);
    if (seed == 2) std::shuffle(owners.begin(), owners.end(), std::mt19937(seed));
    for (size_t i : owners) {
      ASSERT_TRUE(g.add_association(g.entities().at(i).first, g.entities().at(0).first, "owns"));
      if (i % 4 == 1) ASSERT_TRUE(g.add_association(g.entities().at(i).first, g.entities().at(1).first, "owns"));
    }
    Entity keyed = g.entities().at(3).second;
    keyed.set_attribute("associations", json::Value("a short text"));
    g.insert_unchecked(keyed);
    const MemberCells::Column* column = g.entity_cells()->column("associations");
    ASSERT_NE(column, nullptr);
    ASSERT_FALSE(column->dense());
    ASSERT_GE(column->blocks().size(), 4u);
    expect_reads_match(g, {"associations"}, seed);
  }
}

}  // namespace
}  // namespace mq
