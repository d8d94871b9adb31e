#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/eval_numbers.h"
#include "evaluation/key_folds.h"
#include "evaluation/key_index.h"
#include "graph/graph.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

// One entity per value, each its own key, holding the value as "v".
Graph graph_of(const std::vector<json::Value>& values) {
  Graph g;
  for (size_t i = 0; i < values.size(); ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("k", json::Value("K" + std::to_string(i)));
    e.set_attribute("v", values[i]);
    EXPECT_TRUE(g.add_entity(e));
  }
  return g;
}

json::Value text(const char* t) { return json::Value(t); }

json::Value quantity(const char* value, const char* unit) {
  json::Object o;
  o.emplace("__quantity_value", value);
  o.emplace("__quantity_unit", unit);
  return json::Value(std::move(o));
}

// The sums fold by parts exactly while every value, at the largest scale
// among them, sums in magnitude below 2^96: any running sum of any of them
// is then exact. One unit past it, or one more digit of scale, and the
// walk sums them in order. Least and greatest fold whatever the sums.
TEST(KeyFoldValues, SumsFoldWhileTheirMagnitudesFitTheDecimal) {
  struct Case {
    std::vector<json::Value> values;
    bool exact;
  };
  const std::vector<Case> cases = {
      {{text("79228162514264337593543950335")}, true},  // 2^96 - 1
      {{text("79228162514264337593543950335"), json::Value(1)}, false},
      {{text("39614081257132168796771975167"), text("-39614081257132168796771975168")}, true},
      {{text("39614081257132168796771975168"), text("-39614081257132168796771975168")}, false},
      {{text("7922816251426433759354395033.5"), json::Value(0)}, true},
      {{text("7922816251426433759354395033.5"), text("0.00")}, false},
      {{json::Value(7), text("0.0000000000000000000000000001")}, true},
      {{json::Value(8), text("0.0000000000000000000000000001")}, false},
      {{json::Value(INT64_MAX), json::Value(UINT64_MAX), json::Value(INT64_MIN), json::Value(2.5)}, true},
      {{json::Value(3e28), json::Value(-3e28)}, true},
      {{json::Value(5e28), json::Value(-5e28)}, false},
      {{json::Value(), text("abc"), json::Value(true), json::Value(1e300), quantity("1", "kg")}, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Graph g = graph_of(cases[i].values);
    const KeyIndex index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
    const KeyFoldValues values = KeyFoldValues::of_member(index, RecordReader(g), "v");
    EXPECT_EQ(values.exact_sums(), cases[i].exact) << i;
    EXPECT_EQ(values.walks(AggregateFunction::Sum) == nullptr, cases[i].exact) << i;
    EXPECT_EQ(values.walks(AggregateFunction::Avg) == nullptr, cases[i].exact) << i;
    EXPECT_EQ(values.walks(AggregateFunction::Min), nullptr) << i;
    EXPECT_EQ(values.walks(AggregateFunction::Max), nullptr) << i;
    if (!values.exact_sums()) continue;
    // Each value held at the common scale reads back as itself.
    for (size_t ordinal = 0; ordinal < values.size(); ++ordinal) {
      if (!values.held(ordinal)) continue;
      const __int128 scaled = values.scaled(ordinal);
      const auto magnitude = static_cast<unsigned __int128>(scaled < 0 ? -scaled : scaled);
      auto back = Decimal::from_parts(magnitude, values.scale(), scaled < 0);
      ASSERT_TRUE(back) << i;
      EXPECT_TRUE(*back == values.value(ordinal)) << i << " " << ordinal;
    }
  }
}

// A comprehension's values walk where the kept records' order decides:
// a projection that fails, a value that does not read, plain numbers beside
// quantities in a target unit, a unit that does not convert. Quantities of
// several units alone are each brought from their own unit.
TEST(KeyFoldValues, ProjectionsWalkWhereOrderDecides) {
  unit_registry_init();
  const std::string grams = "g", kilograms = "kg";
  struct Case {
    std::vector<json::Value> values;
    const std::string* target;
    const char* walks;  // for Sum; null: by parts
  };
  const std::vector<Case> cases = {
      {{quantity("2", "kg"), quantity("500", "g")}, &kilograms, nullptr},
      {{quantity("2", "kg"), json::Value(5)}, nullptr, nullptr},
      {{json::Value(5), json::Value(7)}, &grams, nullptr},
      {{quantity("2", "kg"), json::Value(7)}, &grams, nullptr},
      {{quantity("2", "kg"), json::Value(7), quantity("5", "g")}, &grams,
       "Walk: plain numbers take the unit of the first quantity kept"},
      {{quantity("2", "kg"), quantity("1", "zz")}, &grams, "Walk: a unit does not convert into the target"},
      {{quantity("2", "kg"), quantity("1", "m")}, &grams, "Walk: a unit does not convert into the target"},
      {{json::Value(1), text("abc")}, nullptr, "Walk: a value does not read as a decimal"},
      {{json::Value(1), json::Value(1e300)}, nullptr, "Walk: a value does not read as a decimal"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Graph g = graph_of(cases[i].values);
    const RecordReader reader(g);
    const KeyIndex index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
    const KeyFoldValues values = KeyFoldValues::of_projection(
        index, [&](const RecordRef& r) -> KeyFoldValues::Projected { return {reader.member(r, RecordField::Attribute, "v")}; },
        cases[i].target);
    const char* walks = values.walks(AggregateFunction::Sum);
    EXPECT_STREQ(walks ? walks : "ByParts", cases[i].walks ? cases[i].walks : "ByParts") << i;
    // Counting reads no value.
    EXPECT_EQ(values.walks(AggregateFunction::Count), nullptr) << i;
  }
  // Kilograms and grams into kilograms, each from its own unit.
  const Graph g = graph_of(cases[0].values);
  const RecordReader reader(g);
  const KeyIndex index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
  const KeyFoldValues values = KeyFoldValues::of_projection(
      index, [&](const RecordRef& r) -> KeyFoldValues::Projected { return {reader.member(r, RecordField::Attribute, "v")}; },
      &kilograms);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(*values.value(0).checked_add(values.value(1)), *Decimal::parse("2.5"));
  // A projection that fails walks, counts too.
  const KeyFoldValues failing = KeyFoldValues::of_projection(
      index, [&](const RecordRef&) -> KeyFoldValues::Projected { return std::optional<json::Value>(); }, nullptr);
  EXPECT_STREQ(failing.walks(AggregateFunction::Count), "Walk: a projection fails or gives no literal");
  EXPECT_STREQ(failing.walks(AggregateFunction::Max), "Walk: a projection fails or gives no literal");
}

// A comprehension's numbers are read as the walk reads each, through its
// shortest text: the same digits and scale, at and past 2^53, of every
// number kind, negative zero and a text beside them.
TEST(KeyFoldValues, NumbersReadAsThroughTheirShortestText) {
  constexpr int64_t k53 = int64_t(1) << 53;
  const std::vector<json::Value> values = {
      json::Value(0), json::Value(-0.0), json::Value(0.0), json::Value(1), json::Value(-1),
      json::Value(uint64_t(k53)), json::Value(-k53), json::Value(uint64_t(k53 + 1)), json::Value(-k53 - 1),
      json::Value(double(k53)), json::Value(-double(k53)), json::Value(double(k53) + 2), json::Value(3.0),
      json::Value(-3.0), json::Value(1e15), json::Value(0.5), json::Value(-2.5), json::Value(1e22),
      json::Value(INT64_MIN), json::Value(INT64_MAX), json::Value(UINT64_MAX), text("12.50"), text("-0"),
  };
  const Graph g = graph_of(values);
  const RecordReader reader(g);
  const KeyIndex index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
  const KeyFoldValues read = KeyFoldValues::of_projection(
      index, [&](const RecordRef& r) -> KeyFoldValues::Projected { return {reader.member(r, RecordField::Attribute, "v")}; },
      nullptr);
  ASSERT_EQ(read.size(), values.size());
  for (size_t ordinal = 0; ordinal < read.size(); ++ordinal) {
    const json::Value v = reader.member(index.record(ordinal), RecordField::Attribute, "v");
    const auto want = decimal_via_double_or_text(v);
    ASSERT_TRUE(want) << ordinal;
    ASSERT_TRUE(read.held(ordinal)) << ordinal;
    EXPECT_EQ(read.value(ordinal).to_string(), want->to_string()) << json::to_compact(v);
    EXPECT_EQ(read.value(ordinal).scale(), want->scale()) << json::to_compact(v);
    EXPECT_EQ(read.value(ordinal).is_negative(), want->is_negative()) << json::to_compact(v);
  }
}

}  // namespace
}  // namespace mq
