#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

Decimal dec(const char* text) { return *Decimal::parse(text); }

// Values of every shape a cell holds or leaves to the record: texts at the
// length a copy is kept up to and past it, NULs, numbers at the integer
// edges, bools, null, an array and an object.
json::Value shape(size_t i) {
  static const std::vector<json::Value> shapes = {
      json::Value("fifteen bytes.."), json::Value("sixteen bytes..."), json::Value(std::string("a\0b", 3)),
      json::Value(""), json::Value(uint64_t{1} << 53), json::Value(INT64_MIN), json::Value(UINT64_MAX),
      json::Value(-0.0), json::Value(2.5), json::Value(true), json::Value(), json::Value(json::Array{json::Value(1)}),
      json::Value(json::Object{{"k", json::Value("v")}})};
  return shapes[i % shapes.size()];
}

// Keys any record of these tests may have, and one none has.
const std::vector<std::string> kKeys = {"a", "b", "c", "late", "associations", "nobody"};

template <class T>
const AttributeMap& members_of(const T& record) {
  if constexpr (std::is_same_v<T, Instance>) {
    return record.fields;
  } else {
    return record.attributes;
  }
}

// Every cell agrees with its record: a value held is the record's, a value
// left to the record is one a cell does not hold, an absent cell is an
// attribute the record lacks; and every name is the record's.
template <class T>
void expect_cells_match(const Graph::Map<T>& records, const MemberCells* filed, bool named, const char* what) {
  ASSERT_NE(filed, nullptr) << what;
  const MemberCells& cells = *filed;
  ASSERT_EQ(cells.size(), records.size()) << what;
  if (named) ASSERT_EQ(cells.names().size(), records.size()) << what;
  for (size_t p = 0; p < records.size(); ++p) {
    const T& record = records.at(p).second;
    for (const std::string& key : kKeys) {
      auto it = members_of(record).find(key);
      const MemberCells::Column* column = cells.column(key);
      const MemberCells::State state = column ? column->state(p) : MemberCells::State::Absent;
      if (it == members_of(record).end()) {
        EXPECT_EQ(state, MemberCells::State::Absent) << what << " " << p << " " << key;
        continue;
      }
      const json::Value& v = it->second;
      const bool holdable = !v.is_array() && !v.is_object() &&
                            !(v.is_string() && v.as_string().size() > MemberCells::kHeldText);
      EXPECT_EQ(state, holdable ? MemberCells::State::Held : MemberCells::State::InRecord)
          << what << " " << p << " " << key;
      if (state == MemberCells::State::Held) EXPECT_EQ(*column->held(p), v) << what << " " << p << " " << key;
    }
    if constexpr (requires { record.name; }) {
      if (named) EXPECT_EQ(cells.names()[p].view(), record.name) << what << " " << p;
    }
  }
}

void expect_graph_cells_match(const Graph& g) {
  expect_cells_match(g.entities(), g.entity_cells(), true, "entities");
  expect_cells_match(g.resources(), g.resource_cells(), true, "resources");
  expect_cells_match(g.flows(), g.flow_cells(), false, "flows");
  expect_cells_match(g.instances(), g.instance_cells(), false, "instances");
  expect_cells_match(g.entity_instances(), g.entity_instance_cells(), true, "entity instances");
}

// A graph whose records mix every shape across records, some lacking a
// key, one key first met late, and names shorter and longer than a text
// column holds whole.
Graph mixed_graph() {
  Graph g;
  std::vector<Uuid> entities;
  for (size_t i = 0; i < 40; ++i) {
    Entity e(i % 3 ? "E" + std::to_string(i) : "A rather long entity name " + std::to_string(i), "default");
    if (i % 4 != 1) e.set_attribute("a", shape(i));
    e.set_attribute("b", shape(i * 7 + 3));
    if (i > 30) e.set_attribute("late", shape(i));
    entities.push_back(e.id);
    EXPECT_TRUE(g.add_entity(e));
  }
  Resource steel("Steel with a long name", unit_for_symbol("kg"), "default");
  steel.set_attribute("c", shape(1));
  EXPECT_TRUE(g.add_resource(steel));
  EXPECT_TRUE(g.add_resource(Resource("Cash", unit_for_symbol("USD"), "default")));
  for (size_t i = 0; i < 30; ++i) {
    Flow f(steel.id, entities[i % 40], entities[(i * 3 + 1) % 40], dec("1"));
    if (i % 2) f.set_attribute("a", shape(i));
    EXPECT_TRUE(g.add_flow(f));
    ResourceInstance r(steel.id, entities[i], "default");
    r.set_attribute("c", shape(i + 5));
    EXPECT_TRUE(g.add_instance(r));
  }
  for (size_t i = 0; i < 6; ++i) {
    Instance inst(i % 2 ? "customer " + std::to_string(i) + " of a long name" : "c" + std::to_string(i), "E1",
                  "default");
    inst.set_field("a", shape(i));
    EXPECT_TRUE(g.add_entity_instance(inst));
  }
  return g;
}

TEST(MemberCells, FiledAsRecordsAreAdded) { expect_graph_cells_match(mixed_graph()); }

// Every writer that changes a record already filed keeps its cells in
// step: a replaced record (attributes gone, changed and new, a new name),
// an association, a removed entity instance, a merge, and a copy, which
// keeps its own copies of long names once the original is gone.
TEST(MemberCells, KeptInStepByEveryWriter) {
  Graph g = mixed_graph();

  Entity renamed = g.entities().at(5).second;
  renamed.name = "Renamed to something long";
  renamed.attributes = {};
  renamed.set_attribute("b", json::Value("short"));
  renamed.set_attribute("nobody", json::Value(1));
  g.insert_unchecked(renamed);
  ResourceInstance replaced = g.instances().at(3).second;
  replaced.attributes = {};
  g.insert_unchecked(replaced);
  Resource cash = g.resources().at(1).second;
  cash.set_attribute("a", shape(2));
  g.insert_unchecked(cash);
  Flow moved = g.flows().at(0).second;
  moved.set_attribute("a", shape(11));
  g.insert_unchecked(moved);
  expect_graph_cells_match(g);
  EXPECT_EQ(g.entity_cells()->column("nobody")->state(5), MemberCells::State::Held);

  ASSERT_TRUE(g.add_association(g.entities().at(2).first, g.entities().at(3).first, "owns"));
  expect_graph_cells_match(g);

  ASSERT_TRUE(g.remove_entity_instance(g.entity_instances().at(1).first));
  ASSERT_TRUE(g.remove_entity_instance(g.entity_instances().at(4).first));
  expect_graph_cells_match(g);

  Graph merged;
  merged.merge_unchecked(g);
  merged.merge_unchecked(mixed_graph());  // new flows and instances; entities and resources replaced
  expect_graph_cells_match(merged);

  Graph copy;
  {
    Graph original = mixed_graph();
    copy = original;
    Graph moved_to(std::move(original));
    expect_graph_cells_match(moved_to);
  }
  expect_graph_cells_match(copy);
  Graph copied_again(copy);
  copy = Graph();
  expect_graph_cells_match(copied_again);
}

}  // namespace
}  // namespace mq
