#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "identity/concept_id.h"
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

// `members` without `key`: records drop an attribute by being set anew.
AttributeMap without(const AttributeMap& members, std::string_view key) {
  AttributeMap out;
  for (const auto& [k, v] : members)
    if (k != key) out.insert_or_assign(k, v);
  return out;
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
      if (state == MemberCells::State::Held) {
        const json::Value* held = column->held(p);
        EXPECT_NE(held, nullptr) << what << " " << p << " " << key;
        if (held) EXPECT_EQ(*held, v) << what << " " << p << " " << key;
      }
    }
    if constexpr (requires { record.name; }) {
      if (named) EXPECT_EQ(cells.names()[p].view(), record.name) << what << " " << p;
    }
  }
}

// Every flow's filed quantity and end slots agree with the flow: the
// quantity as a double, and each end's position among the entities, or
// none when no entity has its id; and each entity's flows from and to it
// are the flows naming it, in order.
void expect_flow_filing_matches(const Graph& g) {
  ASSERT_NE(g.flow_quantities(), nullptr);
  ASSERT_EQ(g.flow_source_slots().size(), g.flow_count());
  ASSERT_EQ(g.flow_target_slots().size(), g.flow_count());
  auto slot_of = [&](const Uuid& id) {
    const std::optional<size_t> p = g.entities().position(id);
    return p ? static_cast<uint32_t>(*p) : PositionLists::kNoSlot;
  };
  std::map<Uuid, std::vector<Uuid>> from, to;
  for (size_t p = 0; p < g.flow_count(); ++p) {
    const Flow& f = g.flows().at(p).second;
    EXPECT_EQ(g.flow_quantities()[p], f.quantity.to_f64()) << "flow " << p;
    EXPECT_EQ(g.flow_source_slots()[p], slot_of(f.from_id)) << "flow " << p;
    EXPECT_EQ(g.flow_target_slots()[p], slot_of(f.to_id)) << "flow " << p;
    from[f.from_id].push_back(f.id);
    to[f.to_id].push_back(f.id);
  }
  auto ids = [](const std::vector<const Flow*>& flows) {
    std::vector<Uuid> out;
    for (const Flow* f : flows) out.push_back(f->id);
    return out;
  };
  for (const auto& [id, _] : g.entities()) {
    EXPECT_EQ(ids(g.flows_from(id)), from[id]) << id.to_string();
    EXPECT_EQ(ids(g.flows_to(id)), to[id]) << id.to_string();
  }
}

void expect_graph_cells_match(const Graph& g) {
  expect_flow_filing_matches(g);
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
    Flow f(steel.id, entities[i % 40], entities[(i * 3 + 1) % 40], dec(i % 3 ? "1" : "-2.75"));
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
  moved.quantity = dec("12.5");
  moved.to_id = g.entities().at(0).first;
  g.insert_unchecked(moved);
  // A flow whose ends name no entity yet, and then an entity of one end.
  Entity ghost("Ghost", "default");
  Flow dangling(g.resources().at(0).first, ghost.id, concept_id("default", "Nobody"), dec("3"));
  g.insert_unchecked(dangling);
  expect_graph_cells_match(g);
  ASSERT_TRUE(g.add_entity(ghost));
  expect_graph_cells_match(g);
  ASSERT_NE(g.entity_cells(), nullptr);
  ASSERT_NE(g.entity_cells()->column("nobody"), nullptr);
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

// Every column against a plain reference: per record its attributes. A
// column must hold exactly the records that have its key, each with the
// state and copy its value calls for, and a key no record has must have
// no column.
void expect_columns_match(const MemberCells& cells, const std::vector<AttributeMap>& records,
                          const std::set<std::string>& keys, const std::string& what) {
  ASSERT_EQ(cells.size(), records.size()) << what;
  for (const std::string& key : keys) {
    const MemberCells::Column* column = cells.column(key);
    size_t having = 0;
    for (size_t p = 0; p < records.size(); ++p) {
      auto it = records[p].find(key);
      const MemberCells::State state = column ? column->state(p) : MemberCells::State::Absent;
      const json::Value* held = column ? column->held(p) : nullptr;
      if (it == records[p].end()) {
        EXPECT_EQ(state, MemberCells::State::Absent) << what << " " << key << " at " << p;
        EXPECT_EQ(held, nullptr) << what << " " << key << " at " << p;
        continue;
      }
      ++having;
      const json::Value& v = it->second;
      const bool holdable = !v.is_array() && !v.is_object() &&
                            !(v.is_string() && v.as_string().size() > MemberCells::kHeldText);
      EXPECT_EQ(state, holdable ? MemberCells::State::Held : MemberCells::State::InRecord)
          << what << " " << key << " at " << p;
      if (holdable && held) EXPECT_EQ(*held, v) << what << " " << key << " at " << p;
      if (!holdable) EXPECT_EQ(held, nullptr) << what << " " << key << " at " << p;
    }
    if (having == 0) {
      EXPECT_EQ(column, nullptr) << what << " " << key;
    } else if (column) {
      EXPECT_EQ(column->count(), having) << what << " " << key;
    } else {
      ADD_FAILURE() << what << " " << key << " has no column";
    }
  }
}

// Drawn adds, replacements, single-attribute refilings and erasures,
// checked against the records after each: keys most records have, keys
// about half have, keys few have and keys of a single record, so that
// columns cross between their sparse and dense forms both ways.
TEST(MemberCells, AgreeWithTheRecordsUnderDrawnWrites) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
    std::set<std::string> keys = {"most", "half", "few"};
    size_t fresh = 0;
    auto draw = [&]() {
      AttributeMap members;
      if (chance(90)) members["most"] = shape(rng());
      if (chance(50)) members["half"] = shape(rng());
      if (chance(5)) members["few"] = shape(rng());
      if (chance(10)) {
        const std::string key = "own" + std::to_string(fresh++);
        keys.insert(key);
        members[key] = shape(rng());
      }
      return members;
    };
    MemberCells cells;
    std::vector<AttributeMap> records;
    bool seen_dense = false, seen_sparse = false;
    for (size_t step = 0; step < 500; ++step) {
      const unsigned op = records.empty() ? 0 : rng() % 10;
      const size_t p = records.empty() ? 0 : rng() % records.size();
      if (op < 5) {
        records.push_back(draw());
        cells.add(records.back());
      } else if (op < 7) {
        AttributeMap now = draw();
        cells.replace(p, records[p], now);
        records[p] = std::move(now);
      } else if (op < 9) {
        const std::string key = chance(50) ? "half" : *std::next(keys.begin(), static_cast<long>(rng() % keys.size()));
        if (chance(30)) {
          records[p] = without(records[p], key);
          cells.refile(p, key, nullptr);
        } else {
          records[p][key] = shape(rng());
          cells.refile(p, key, &records[p][key]);
        }
      } else {
        records.erase(records.begin() + static_cast<long>(p));
        cells.erase(p);
      }
      for (const char* key : {"most", "half", "few"}) {
        if (const MemberCells::Column* column = cells.column(key)) (column->dense() ? seen_dense : seen_sparse) = true;
      }
      expect_columns_match(cells, records, keys, "seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (HasFailure()) return;
    }
    EXPECT_TRUE(seen_dense && seen_sparse) << seed;
  }
}

// A sparse column's blocks are in order, none empty or over full, and
// no two beside each other would fill half of one together.
void expect_blocks_well_formed(const MemberCells::Column& column, const std::string& what) {
  if (column.dense()) return;
  constexpr size_t kBlock = MemberCells::Column::kBlock;
  const auto& blocks = column.blocks();
  size_t entries = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const auto& positions = blocks[b].positions;
    ASSERT_FALSE(positions.empty()) << what << " block " << b;
    EXPECT_LE(positions.size(), kBlock) << what << " block " << b;
    EXPECT_EQ(blocks[b].states.size(), positions.size()) << what << " block " << b;
    EXPECT_EQ(blocks[b].values.size(), positions.size()) << what << " block " << b;
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << what << " block " << b;
    EXPECT_EQ(blocks[b].last, positions.back()) << what << " block " << b;
    if (b > 0) EXPECT_LT(blocks[b - 1].positions.back(), positions.front()) << what << " block " << b;
    entries += positions.size();
  }
  EXPECT_EQ(entries, column.count()) << what;
}

// A key a fifth of many records gain, in record order, last first and
// drawn, then lose in a drawn order, and records erased: the column stays
// sparse over many blocks and agrees with the records after every step,
// and no write moves more than two blocks' entries and the blocks after
// it, whatever the order.
TEST(MemberCells, SparseColumnAgreesAcrossBlocksInAnyOrder) {
  constexpr size_t n = 5000;
  constexpr size_t kBlock = MemberCells::Column::kBlock;
  std::vector<uint32_t> keyed;
  for (uint32_t p = 0; p < n; p += 5) keyed.push_back(p);
  std::vector<uint32_t> last_first(keyed.rbegin(), keyed.rend()), drawn = keyed;
  std::shuffle(drawn.begin(), drawn.end(), std::mt19937(64));
  for (const auto& [name, order] : {std::pair{"in order", keyed}, std::pair{"last first", last_first},
                                    std::pair{"drawn", drawn}}) {
    MemberCells cells;
    std::vector<AttributeMap> records(n);
    for (const AttributeMap& r : records) cells.add(r);
    const std::set<std::string> keys = {"k"};
    auto write = [&](uint32_t p, bool gain, size_t step) {
      const MemberCells::Column* column = cells.column("k");
      const size_t blocks = column ? column->blocks().size() : 0;
      const uint64_t before = cells.moved();
      if (gain) {
        records[p]["k"] = shape(p);
        cells.refile(p, "k", &records[p]["k"]);
      } else {
        records[p] = without(records[p], "k");
        cells.refile(p, "k", nullptr);
      }
      EXPECT_LE(cells.moved() - before, 2 * kBlock + blocks + 1) << name << " at " << p;
      if (step % 97 == 0) {
        expect_columns_match(cells, records, keys, std::string(name) + " step " + std::to_string(step));
        if (cells.column("k")) expect_blocks_well_formed(*cells.column("k"), name);
      }
    };
    for (size_t i = 0; i < order.size(); ++i) write(order[i], true, i);
    ASSERT_NE(cells.column("k"), nullptr);
    EXPECT_FALSE(cells.column("k")->dense()) << name;
    EXPECT_GT(cells.column("k")->blocks().size(), 2u) << name;
    expect_columns_match(cells, records, keys, name);
    // Records erased before, among and after the keyed ones.
    for (size_t p : {size_t{0}, size_t{7}, n / 2, n / 2 + 1, n - 5}) {
      ASSERT_LT(p, records.size());
      records.erase(records.begin() + static_cast<long>(p));
      cells.erase(p);
    }
    expect_columns_match(cells, records, keys, std::string(name) + " erased");
    ASSERT_NE(cells.column("k"), nullptr) << name;
    expect_blocks_well_formed(*cells.column("k"), name);
    std::vector<uint32_t> having;
    for (uint32_t p = 0; p < records.size(); ++p)
      if (records[p].contains("k")) having.push_back(p);
    std::shuffle(having.begin(), having.end(), std::mt19937(65));
    for (size_t i = 0; i < having.size(); ++i) write(having[i], false, i);
    EXPECT_EQ(cells.column("k"), nullptr) << name;
  }
}

// A reader trusts the cells only while they filed every write to the
// records: a change of a record that was not filed shows though the
// sizes still agree.
TEST(MemberCells, OutOfStepWithAWriteNotFiled) {
  OrderedMap<Uuid, Entity> records;
  MemberCells cells;
  Entity e("A", "default");
  e.set_attribute("a", json::Value(1));
  records.insert_or_assign(e.id, e);
  EXPECT_FALSE(filed_in_step(records, cells));
  cells.add(e.attributes);
  EXPECT_FALSE(filed_in_step(records, cells));  // the name is not filed yet
  cells.file_name(0, e.name);
  EXPECT_TRUE(filed_in_step(records, cells));
  records.edit(0).set_attribute("a", json::Value(2));
  EXPECT_FALSE(filed_in_step(records, cells));
  cells.refile(0, "a", &records.at(0).second.attributes.at("a"));
  EXPECT_TRUE(filed_in_step(records, cells));
  records.insert_or_assign(e.id, e);
  EXPECT_FALSE(filed_in_step(records, cells));
}

// The same for what a flow files besides its cells: its quantity and ends.
TEST(MemberCells, FlowFilingOutOfStepWithAWriteNotFiled) {
  const Uuid a = concept_id("default", "A"), b = concept_id("default", "B");
  OrderedMap<Uuid, Flow> records;
  FlowFiling filing;
  Flow f(concept_id("default", "Cash"), a, b, dec("2"));
  EXPECT_TRUE(filing_in_step(records, filing));
  records.insert_or_assign(f.id, f);
  EXPECT_FALSE(filing_in_step(records, filing));
  filing.add(0, f, FlowFiling::Ends{0, std::nullopt});
  EXPECT_TRUE(filing_in_step(records, filing));
  Flow before = f;
  records.edit(0).quantity = dec("3");
  EXPECT_FALSE(filing_in_step(records, filing));
  filing.replace(0, before, records.at(0).second, FlowFiling::Ends{0, std::nullopt});
  EXPECT_TRUE(filing_in_step(records, filing));
  EXPECT_EQ(filing.quantities()[0], 3.0);
  records.edit(0).set_attribute("a", json::Value(1));
  EXPECT_FALSE(filing_in_step(records, filing));
  filing.edit_attribute(0, records.at(0).second);
  EXPECT_TRUE(filing_in_step(records, filing));
}

// The bytes the entities' cells hold with `plain` entities without
// attributes and then `keyed` entities that each have a key of their own.
size_t cell_bytes(size_t plain, size_t keyed) {
  Graph g;
  for (size_t i = 0; i < plain; ++i) EXPECT_TRUE(g.add_entity(Entity("p" + std::to_string(i), "default")));
  for (size_t i = 0; i < keyed; ++i) {
    Entity e("k" + std::to_string(i), "default");
    e.set_attribute("key" + std::to_string(i), json::Value(uint64_t{i}));
    EXPECT_TRUE(g.add_entity(e));
  }
  EXPECT_NE(g.entity_cells(), nullptr);
  return g.entity_cells() ? g.entity_cells()->bytes() : 0;
}

// A key few records have costs in proportion to them, wherever they stand:
// four times the records cost at most 4.5 times the bytes, for keys of
// records of their own and for such records after many without any
// (sizes just under a power of two, so that vectors keep alike slack).
TEST(MemberCells, BytesGrowWithTheRecordsNotWithWhereKeysFirstAppear) {
  constexpr size_t n = 250;
  const size_t own = cell_bytes(0, n), own4 = cell_bytes(0, 4 * n);
  EXPECT_LE(static_cast<double>(own4), 4.5 * static_cast<double>(own)) << own << " " << own4;
  const size_t late = cell_bytes(15 * n, n), late4 = cell_bytes(60 * n, 4 * n);
  EXPECT_LE(static_cast<double>(late4), 4.5 * static_cast<double>(late)) << late << " " << late4;
  // A key every record has costs about a state byte and a value a record.
  Graph g;
  for (size_t i = 0; i < 4 * n; ++i) {
    Entity e("e" + std::to_string(i), "default");
    e.set_attribute("level", json::Value(uint64_t{i}));
    ASSERT_TRUE(g.add_entity(e));
  }
  ASSERT_NE(g.entity_cells(), nullptr);
  const MemberCells::Column* level = g.entity_cells()->column("level");
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->dense());
  EXPECT_LE(level->bytes(), 4 * n * 2 * (1 + sizeof(json::Value)));
}

}  // namespace
}  // namespace mq
