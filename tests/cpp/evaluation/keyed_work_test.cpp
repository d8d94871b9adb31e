// A keyed walk counts each record where it reads it: the key index where it
// files the records, a decision where it looks at the records it keeps, so
// that a growth test sees a walk over every record for each value even
// when it keeps few of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "fixture.h"
#include "graph/graph.h"

namespace mq {
namespace {

using namespace mq::test;

constexpr int kEntities = 40;

Graph keyed_graph() {
  Graph g;
  for (int i = 0; i < kEntities; ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("k", json::Value("K" + std::to_string(i % 8)));
    EXPECT_TRUE(g.add_entity(e));
  }
  return g;
}

TEST(KeyedWork, TheKeyIndexCountsEachRecordItFiles) {
  const Graph g = keyed_graph();
  EvaluationWork work;
  {
    EvaluationWork::Tally tally(work);
    const KeyIndex index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
    EXPECT_EQ(index.size(), size_t{kEntities});
  }
  EXPECT_EQ(work.indexed, uint64_t{kEntities});
  EXPECT_EQ(work.walked, uint64_t{kEntities});
}

// `e.k <test> f.k AND e.name = "E3"`: one record's name, so a value keeps
// at most that record, but looks at every record where the test fails
// (`!=`), or at the key's where it holds (`=`).
TEST(KeyedWork, ADecisionCountsTheRecordsItLooksAtForThoseItKeeps) {
  const Graph g = keyed_graph();
  for (const BinaryOp op : {BinaryOp::NotEqual, BinaryOp::Equal}) {
    const Expression condition =
        bin(BinaryOp::And, bin(op, mem("e", "k"), mem("f", "k")), eq(mem("e", "name"), text("E3")));
    const Expression collection = v("entities");
    const auto shape = KeyedShape::of(collection, "e", condition, {"f"});
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->inner.size(), 1u);
    const KeyIndex index = KeyIndex::build(g, shape->collection, "k");
    auto literal = [](bool b) {
      Conjunct c;
      c.literal = json::Value(b);
      c.value = b ? TriState::True : TriState::False;
      return c;
    };
    KeyedRecords records = KeyedRecords::build(
        index, *shape,
        [&](const RecordRef& r, std::vector<Conjunct>& out, KeyedRecords::BothReads&) {
          out.push_back(literal(static_cast<const Entity*>(r.record)->name == "E3"));
        },
        {});
    const LiteralTruth truth = [](const json::Value& value) -> PolicyExpected<TriState> {
      if (value.is_null()) return TriState::Unknown;
      return value.as_bool() ? TriState::True : TriState::False;
    };
    EvaluationWork work;
    std::vector<RecordRef> kept;
    {
      EvaluationWork::Tally tally(work);
      const json::Value value("K1");
      records.decide({.quantifier = Quantifier::ExistsUnique,
                      .shape = *shape,
                      .value = value,
                      .outer = {},
                      .both = {},
                      .part_values = {},
                      .truth = truth,
                      .asked = KeyedRecords::KeepRecords{kept}});
    }
    const bool unequal = op == BinaryOp::NotEqual;
    // E3's key is K3: kept where the test is `!=`, not where it is `=`.
    EXPECT_EQ(kept.size(), unequal ? 1u : 0u);
    EXPECT_GE(work.walked, unequal ? uint64_t{kEntities} : uint64_t{kEntities / 8}) << unequal;
  }
}

}  // namespace
}  // namespace mq
