// The records a block selector keeps are those its filter keeps when every
// record is tested in turn, in order, with the same first error, across
// block boundaries and for a collection of one entity type.
#include <iterator>
#include <string>
#include <vector>

#include "evaluation/block_selector.h"
#include "evaluation/compiled_condition.h"
#include "fixture.h"

namespace mq {
namespace {

using namespace mq::test;

// Entity instances of two types over four blocks whose "level" is a
// number at most positions, missing at some, a boolean in the second block
// and a text near the end.
Graph instances(size_t n) {
  Graph g;
  EXPECT_TRUE(g.add_entity(Entity("Order", "default")));
  EXPECT_TRUE(g.add_entity(Entity("Item", "default")));
  for (size_t i = 0; i < n; ++i) {
    Instance instance("i" + std::to_string(i), i % 3 == 0 ? "Order" : "Item", "default");
    if (i == n - 2) instance.set_field("level", json::Value("high"));
    else if (i == ColumnFilter::kBlock + 3) instance.set_field("level", json::Value(true));
    else if (i % 7 != 0) instance.set_field("level", json::Value(static_cast<int64_t>(i % 11)));
    EXPECT_TRUE(g.add_entity_instance(instance));
  }
  return g;
}

struct Kept {
  std::vector<size_t> positions;
  std::string error;
};

// What the selector keeps, block by block.
Kept selected(const Graph& g, const RecordCollection& collection, CompiledCondition::Walker& filter) {
  const BlockSelector selector(g, collection, &filter);
  Kept out;
  filter.column_filter()->each_block([&](size_t start, size_t len, const uint8_t* answers) {
    auto walked = selector.each_kept(start, len, answers, every_position, [&](size_t i, size_t position) {
      EXPECT_EQ(position, start + i);
      out.positions.push_back(position);
      return true;
    });
    if (!walked) out.error = walked.error().message();
    return walked && *walked;
  });
  return out;
}

// What testing each record of the collection in turn keeps.
Kept tested(const Graph& g, const RecordCollection& collection, CompiledCondition::Walker& filter) {
  Kept out;
  collection.each(g, [&](const RecordRef& r) {
    auto holds = filter.holds(r);
    if (!holds) {
      out.error = holds.error().message();
      return false;
    }
    if (*holds) out.positions.push_back(r.position);
    return true;
  });
  return out;
}

TEST(BlockSelector, KeepsWhatTestingEveryRecordKeeps) {
  const Graph g = instances(3 * ColumnFilter::kBlock + 3);
  const Policy policy("P", "default", truth(true));
  const Expression filters[] = {
      gt(mem("x", "level"), lit(json::Value(4))),
      // Not is never folded: the filter holds for no record.
      NOT(gt(mem("x", "level"), lit(json::Value(4)))),
      OR(eq(mem("x", "level"), lit(json::Value(3))), bin(BinaryOp::LessThan, mem("x", "level"), lit(json::Value(1)))),
      // Fails at the boolean.
      bin(BinaryOp::LessThanOrEqual, mem("x", "level"), lit(json::Value(2))),
      // Never fails.
      OR(eq(mem("x", "level"), lit(json::Value(3))), eq(mem("x", "level"), text("high"))),
  };
  for (const char* name : {"entity_instances", "entity_instances:Order"}) {
    auto collection = RecordCollection::of(v(name));
    ASSERT_TRUE(collection);
    for (size_t k = 0; k < std::size(filters); ++k) {
      auto compiled = CompiledCondition::compile("x", filters[k], {});
      ASSERT_TRUE(compiled);
      CompiledCondition::Walker walker(*compiled, policy, g, {}, collection->kind);
      ASSERT_TRUE(walker.column_filter());
      const Kept want = tested(g, *collection, walker);
      const Kept got = selected(g, *collection, walker);
      EXPECT_EQ(got.positions, want.positions) << name << " " << k;
      EXPECT_EQ(got.error, want.error) << name << " " << k;
      if (k != 1) EXPECT_FALSE(want.positions.empty() && want.error.empty()) << "keeps something or fails: " << k;
    }
  }
}

// A walker bound anew to each value of a name around keeps what a walker
// made for that value keeps, record by record and by its column filter,
// the same first error included: values that make its test numeric, a
// text, null, a boolean, and back.
TEST(BlockSelector, AWalkerBoundAnewKeepsWhatOneMadeForTheValueKeeps) {
  const Graph g = instances(2 * ColumnFilter::kBlock + 5);
  const Policy policy("P", "default", truth(true));
  const Expression filters[] = {
      gt(mem("x", "level"), mem("y", "level")),
      OR(eq(mem("x", "level"), mem("y", "level")), bin(BinaryOp::LessThan, mem("x", "level"), lit(json::Value(1)))),
      NOT(eq(mem("y", "level"), mem("x", "level"))),
  };
  const json::Value values[] = {json::Value(4),   json::Value("high"), json::Value(), json::Value(true),
                                json::Value(2.5), json::Value(4),      json::Value(9)};
  auto collection = RecordCollection::of(v("entity_instances"));
  ASSERT_TRUE(collection);
  for (size_t k = 0; k < std::size(filters); ++k) {
    auto compiled = CompiledCondition::compile("x", filters[k], {"y"});
    ASSERT_TRUE(compiled);
    ASSERT_EQ(compiled->outer_uses().size(), 1u);
    CompiledCondition::Walker bound(*compiled, policy, g, {values[0]}, collection->kind);
    for (size_t i = 0; i < std::size(values); ++i) {
      ASSERT_TRUE(bound.rebind(*compiled, {values[i]}));
      CompiledCondition::Walker made(*compiled, policy, g, {values[i]}, collection->kind);
      const Kept want = tested(g, *collection, made);
      const Kept got = tested(g, *collection, bound);
      EXPECT_EQ(got.positions, want.positions) << k << " " << i;
      EXPECT_EQ(got.error, want.error) << k << " " << i;
      EXPECT_EQ(bound.column_filter() != nullptr, made.column_filter() != nullptr) << k << " " << i;
      if (!bound.column_filter()) continue;
      const Kept by_columns = selected(g, *collection, bound);
      EXPECT_EQ(by_columns.positions, want.positions) << k << " " << i;
      EXPECT_EQ(by_columns.error, want.error) << k << " " << i;
    }
  }
}

}  // namespace
}  // namespace mq
