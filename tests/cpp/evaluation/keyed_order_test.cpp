// A keyed decision asked only for its outcome takes a group whose records
// one ordering tells apart by the group's classes in the compared member's
// order. Decided with that order and without it (each class on its own,
// the reference), every outcome is the same; and a value's work grows
// with the halving, not with the classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/operator_truth.h"
#include "fixture.h"
#include "graph/graph.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

const json::Value& level_of(const RecordRef& r) {
  static const json::Value none;
  const AttributeMap& attributes = static_cast<const Entity*>(r.record)->attributes;
  const auto it = attributes.find("level");
  return it == attributes.end() ? none : it->second;
}

// `count` entities keyed K0..K3 (every seventh null), each the next of
// `levels` in turn (absent for a null of the list at odd places).
Graph levels_graph(const std::vector<json::Value>& levels, int count) {
  Graph g;
  for (int i = 0; i < count; ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("k", i % 7 == 3 ? json::Value() : json::Value("K" + std::to_string(i % 4)));
    const json::Value& level = levels[i % levels.size()];
    if (!(level.is_null() && i % 2)) e.set_attribute("level", level);
    EXPECT_TRUE(g.add_entity(e));
  }
  return g;
}

const LiteralTruth kThreeValued = [](const json::Value& value) -> PolicyExpected<TriState> {
  if (value.is_null()) return TriState::Unknown;
  return value.as_bool() ? TriState::True : TriState::False;
};

// `e.level >= value` as the expansion meets it on a record: null beside a
// null, the fold's error where the level is no number, else its bool.
Conjunct at_least(const json::Value& level, const json::Value& value) {
  Conjunct c;
  auto folded = fold_literals_or_null(BinaryOp::GreaterThanOrEqual, level, value);
  if (!folded) return Conjunct{.failed = std::move(folded).error()};
  c.value = kThreeValued(*folded);
  c.literal = std::move(*folded);
  return c;
}

Expression at_least_level() { return bin(BinaryOp::GreaterThanOrEqual, mem("e", "level"), mem("f", "level")); }
// Where the key test meets null, and where it fails (the value's key's
// records taken out of each group).
Expression not_key_or_at_least() {
  return bin(BinaryOp::Or, Expression::unary(UnaryOp::Not, eq(mem("e", "k"), mem("f", "k"))), at_least_level());
}
Expression other_key_and_at_least() {
  return bin(BinaryOp::And, bin(BinaryOp::NotEqual, mem("e", "k"), mem("f", "k")), at_least_level());
}

struct Decider {
  Expression condition;
  Expression collection = v("entities");
  KeyedShape shape;
  KeyIndex index;
  KeyedRecords records;

  Decider(const Graph& g, Expression condition_)
      : condition(std::move(condition_)),
        // value(): no shape throws, which fails the one test
        shape(KeyedShape::of(collection, "e", condition, {"f"}).value()),
        index(KeyIndex::build(g, shape.collection, "k")),
        records(KeyedRecords::build(
            index, shape,
            [](const RecordRef& r, std::vector<Conjunct>&, KeyedRecords::BothReads& both) {
              const json::Value& level = level_of(r);
              DecisionKey read;
              read.literal(level);
              both.add_text(read.bytes(), level.is_null()     ? KeyedRecords::kNullRead
                                          : level.is_number() ? KeyedRecords::kNumberRead
                                                              : KeyedRecords::kOtherRead);
            },
            {})) {}

  KeyedRecords::Decision decide(Quantifier quantifier, const json::Value& key, const json::Value& level,
                                bool by_order) {
    const KeyedRecords::BothParts both = [&](const RecordRef& r, std::vector<Conjunct>& out) {
      out.push_back(at_least(level_of(r), level));
    };
    const KeyedRecords::Compared compared = [](const RecordRef& r, size_t) { return level_of(r); };
    const std::vector<Conjunct> outer;
    const std::vector<json::Value> part_values;
    KeyedRecords::Request request{.quantifier = quantifier,
                                  .shape = shape,
                                  .value = key,
                                  .outer = outer,
                                  .both = both,
                                  .part_values = part_values,
                                  .truth = kThreeValued};
    if (by_order) request.asked = KeyedRecords::OutcomeInOrder{compared};
    return records.decide(request);
  }
};

std::string described(const QuantifierOutcome& o) {
  std::string out = std::to_string(o.count) + " " + std::to_string(o.true_literals) + " ";
  if (o.expansion_error) return out + "failed " + o.expansion_error->detail;
  if (!o.value) return out + "error " + o.value.error().detail;
  return out + std::to_string(static_cast<int>(*o.value));
}

TEST(KeyedOrder, EachOutcomeIsTheClassesOwn) {
  const double big = std::ldexp(1.0, 53);
  const std::vector<std::vector<json::Value>> level_sets = {
      // Ties as doubles past 2^53, the limits, minus zero, a level twice.
      {json::Value(9007199254740992LL), json::Value(9007199254740993LL), json::Value(-big), json::Value(0),
       json::Value(-0.0), json::Value(0.5), json::Value(1e308), json::Value(-1e308), json::Value(7), json::Value(7.0),
       json::Value(18446744073709551615ULL), json::Value(-3), json::Value(), json::Value(3)},
      // The same beside a text and a bool, which the ordering meets as no number.
      {json::Value(-3), json::Value("L7"), json::Value(5), json::Value(9007199254740993LL), json::Value(true),
       json::Value(1e308), json::Value()},
      // Few levels on either side of where the bools change.
      {json::Value(-3), json::Value(-2), json::Value(5), json::Value(6), json::Value(9)},
  };
  const std::vector<json::Value> keys = {json::Value("K0"), json::Value("K3"), json::Value("none"), json::Value()};
  const std::vector<json::Value> values = {json::Value(9007199254740992LL), json::Value(-1e308), json::Value(1e308),
                                           json::Value(6.5), json::Value(-0.0), json::Value(-2), json::Value(),
                                           json::Value("t")};
  int by_order = 0;
  for (auto levels : level_sets) {
    // Enough other levels that a group is worth ordering.
    for (int i = 0; i < 24; ++i) levels.emplace_back(i % 2 ? 100 + 1.5 * i : -100.0 - i);
    for (const int count : {5, 30, 60}) {
      const Graph g = levels_graph(levels, count);
      for (const Quantifier quantifier : {Quantifier::Exists, Quantifier::ForAll, Quantifier::ExistsUnique}) {
        for (const bool and_form : {false, true}) {
          Decider fast(g, and_form ? other_key_and_at_least() : not_key_or_at_least());
          Decider reference(g, and_form ? other_key_and_at_least() : not_key_or_at_least());
          for (const json::Value& key : keys) {
            for (const json::Value& level : values) {
              const KeyedRecords::Decision a = fast.decide(quantifier, key, level, true);
              by_order += a.ran.by_order;
              const KeyedRecords::Decision b = reference.decide(quantifier, key, level, false);
              EXPECT_FALSE(b.ran.by_order);
              EXPECT_EQ(described(a.outcome), described(b.outcome))
                  << count << " " << static_cast<int>(quantifier) << " " << json::to_compact(key) << " "
                  << json::to_compact(level) << " " << and_form;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(by_order, 100);
}

// Levels unique per record: each value's classes past its key are
// decided by halving, so four times the records cost a value a few more
// classes, not four times as many.
TEST(KeyedOrder, AValueCostsTheHalvingNotTheClasses) {
  auto work_per_value = [](int count, bool by_order) {
    std::vector<json::Value> levels;
    for (int i = 0; i < count; ++i) levels.emplace_back(9007199254740992LL + 3LL * ((7 * i) % count));
    const Graph g = levels_graph(levels, count);
    Decider d(g, not_key_or_at_least());
    d.decide(Quantifier::ForAll, json::Value(), json::Value(0), by_order);  // builds the order
    EvaluationWork work;
    {
      EvaluationWork::Tally tally(work);
      for (int i = 0; i < 10; ++i)
        d.decide(Quantifier::ForAll, json::Value(), json::Value(9007199254740992LL + 3LL * i * count / 10),
                 by_order);
    }
    return work.compared;
  };
  const uint64_t small = work_per_value(200, true), large = work_per_value(800, true);
  EXPECT_LE(large, small * 3 / 2) << small << " " << large;
  // Each class on its own: four times the work.
  EXPECT_GE(work_per_value(800, false), 3 * work_per_value(200, false));
}

}  // namespace
}  // namespace mq
