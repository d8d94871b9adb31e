#include "fixture.h"
#include "evaluation/quantity_column.h"
#include "evaluation/operator_truth.h"
#include "evaluation/quantity_literal_test.h"
#include "units/convert.h"
#include "evaluation/runtime_value.h"

#include <limits>

namespace mq {
namespace {

using namespace mq::test;

json::Value quantity(json::Value value, json::Value unit) {
  return json::Object{{"__quantity_unit", std::move(unit)}, {"__quantity_value", std::move(value)}};
}

// Entities named prefix0, prefix1, ... after the graph's own, each holding
// one value under `key`.
void add_entities(Graph& graph, const std::string& prefix, const std::string& key,
                  const std::vector<json::Value>& values) {
  for (size_t k = 0; k < values.size(); ++k) {
    Entity e(prefix + std::to_string(k), "default");
    e.set_attribute(key, values[k]);
    ASSERT_TRUE(graph.add_entity(e));
  }
}

class QuantityColumns : public EvaluationFixture {
 protected:
  // Entities in collection order after the fixture's four: one weight each.
  void add_weights() {
    const std::vector<json::Value> weights = {
        quantity("1500", "g"), quantity("2", "kg"), quantity("x", "g"), quantity(7, "kg"),
        json::Object{{"__quantity_value", "1"}}, quantity("1", 3), json::Value(2.5), quantity("2.5e3", "g"),
        quantity("79228162514264337593543950335", "kg"), quantity("1", "zz")};
    add_entities(graph, "W", "weight", weights);
  }
};

// Readable quantities with a unit are held, each unit numbered once in
// the order met; everything else is left to the record.
TEST_F(QuantityColumns, HoldsReadableQuantitiesOnly) {
  add_weights();
  RecordReader reader(graph);
  auto column = record_quantities(reader, RecordKind::Entity, "weight");
  ASSERT_EQ(column->units.size(), 14u);
  EXPECT_EQ(column->unit_names, (std::vector<std::string>{"g", "kg", "zz"}));
  const std::vector<bool> held = {false, false, false, false, true, true, false, true,
                                  false, false, false, true, true, true};
  for (uint32_t p = 0; p < held.size(); ++p) EXPECT_EQ(column->held(p), held[p]) << p;
  EXPECT_EQ(column->units[4], 0);
  EXPECT_EQ(column->units[5], 1);
  EXPECT_EQ(column->units[11], 0);
  EXPECT_EQ(column->values[7], Decimal::from_i64(7));
  EXPECT_EQ(column->values[11], *Decimal::parse("2500"));
  EXPECT_FALSE(column->held(99));
}

// The column is kept until the graph changes, then built anew.
TEST_F(QuantityColumns, DroppedOnChange) {
  add_weights();
  RecordReader reader(graph);
  auto first = record_quantities(reader, RecordKind::Entity, "weight");
  EXPECT_EQ(record_quantities(reader, RecordKind::Entity, "weight"), first);
  EXPECT_NE(record_quantities(reader, RecordKind::Resource, "weight"), first);
  Entity late("Late", "default");
  late.set_attribute("weight", quantity("3", "lb"));
  ASSERT_TRUE(graph.add_entity(late));
  auto fresh = record_quantities(reader, RecordKind::Entity, "weight");
  EXPECT_NE(fresh, first);
  ASSERT_EQ(fresh->units.size(), 15u);
  ASSERT_TRUE(fresh->held(14));
  ASSERT_LT(fresh->units[14], fresh->unit_names.size());
  EXPECT_EQ(fresh->unit_names[fresh->units[14]], "lb");
  EXPECT_EQ(first->units.size(), 14u);  // a reader holding the old one still reads it whole
}

std::string shown(const PolicyExpected<TriState>& r) {
  if (!r) return "error: " + r.error().message();
  return *r == TriState::True ? "true" : *r == TriState::False ? "false" : "unknown";
}

// A held record's test read from the column gives what the same test of
// its stored value gives: every ordering, either side, both logics, literals
// in the same unit, a convertible one, an unknown one and one that
// overflows when converted.
TEST_F(QuantityColumns, TestsFromTheColumnEqualTestsOfTheValue) {
  add_weights();
  RecordReader reader(graph);
  auto column = record_quantities(reader, RecordKind::Entity, "weight");
  std::vector<const json::Value*> stored;
  RecordCollection{RecordKind::Entity, std::nullopt}.each(graph, [&](const RecordRef& r) {
    stored.push_back(reader.stored(r, RecordField::Attribute, "weight"));
    return true;
  });
  const std::vector<Expression> literals = {dec("2", "kg"), dec("1500", "g"), dec("1", "lb"), dec("1", "m"),
                                            dec("1", "zz"), dec("79228162514264337593543950335", "kg")};
  size_t compared = 0;
  for (BinaryOp op : {BinaryOp::GreaterThan, BinaryOp::LessThan, BinaryOp::GreaterThanOrEqual,
                      BinaryOp::LessThanOrEqual})
    for (const Expression& literal : literals)
      for (bool left : {false, true})
        for (Logic logic : {Logic::TwoValued, Logic::ThreeValued}) {
          QuantityLiteralTest by_value(op, literal, graph, left), by_column(op, literal, graph, left);
          for (uint32_t p = 0; p < stored.size(); ++p) {
            if (!column->held(p)) continue;
            ASSERT_NE(stored[p], nullptr) << p;  // a held record stores its value
            EXPECT_EQ(shown(by_column.evaluate(logic, *column, p)), shown(by_value.evaluate(logic, *stored[p])))
                << p << " left " << left;
            ++compared;
          }
        }
  EXPECT_EQ(compared, 4u * 6 * 2 * 2 * 6);
}


// The column holds what quantity_from_object reads of each record, for the
// quantity objects writers make and every other object: members beside the
// unit and value, a key that only looks like one, a unit that is no text,
// values that do not read, numbers at the edges, units that alternate or
// hold multibyte and NUL bytes, and mixed kinds in one attribute.
TEST_F(QuantityColumns, HoldsWhatTheRecordReads) {
  const std::string nul_unit("k\0g", 3);
  json::Object extra{{"__quantity_unit", "kg"}, {"__quantity_value", "4"}, {"note", "x"}};
  json::Object lookalike{{"__quantity_uniT", "kg"}, {"__quantity_value", "4"}};
  json::Object longer_key{{"__quantity_units", "kg"}, {"__quantity_value", "4"}};
  json::Object unit_only{{"__quantity_unit", "kg"}};
  const std::vector<json::Value> weights = {
      quantity("1", "g"), quantity("2", "kg"), quantity("3", "g"), quantity("4", "g"), json::Value(extra),
      json::Value(lookalike), json::Value(longer_key), json::Value(unit_only), quantity("5", json::Value(5)),
      quantity("5", json::Value()), quantity("not a number", "kg"), quantity("", "kg"),
      quantity(uint64_t{9007199254740993ULL}, "kg"), quantity(int64_t{-9007199254740993LL}, "kg"),
      quantity(1e300, "kg"), quantity("0.1234567890123456789012345678", "kg"),
      quantity("79228162514264337593543950336", "kg"), quantity("1e400", "kg"), quantity("6", "\u00b5g"),
      quantity("7", nul_unit), quantity("8", "k"), quantity("9", nul_unit), json::Value("3 kg"), json::Value(3),
      json::Value(), json::Value(json::Array{}), quantity(true, "kg")};
  add_entities(graph, "H", "weight", weights);
  RecordReader reader(graph);
  auto column = record_quantities(reader, RecordKind::Entity, "weight");
  size_t held = 0;
  uint32_t p = 0;
  RecordCollection{RecordKind::Entity, std::nullopt}.each(graph, [&](const RecordRef& r) {
    const json::Value* stored = reader.stored(r, RecordField::Attribute, "weight");
    std::optional<Quantity> read;
    if (stored && stored->is_object())
      if (auto q = quantity_from_object(*stored); q && *q && (*q)->unit) read = **q;
    EXPECT_EQ(column->held(p), read.has_value()) << p;
    if (read && column->held(p)) {
      ++held;
      EXPECT_EQ(column->values[p], read->value) << p;
      EXPECT_LT(column->units[p], column->unit_names.size()) << p;
      if (column->units[p] < column->unit_names.size())
        EXPECT_EQ(column->unit_names[column->units[p]], *read->unit) << p;
    }
    ++p;
    return true;
  });
  EXPECT_EQ(p, column->units.size());
  EXPECT_EQ(held, 12u);
  EXPECT_EQ(column->unit_names, (std::vector<std::string>{"g", "kg", "\u00b5g", nul_unit, "k"}));
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

using namespace mq::test;

class PlainQuantities : public EvaluationFixture {};

// The column marks values read from plain decimal text (scientific text is
// not) and attributes that are plain numbers whose decimal reads (a double
// past every decimal is not).
TEST_F(PlainQuantities, MarksPlainTextsAndPlainNumbers) {
  const std::vector<json::Value> weights = {
      quantity("1500", "g"), quantity("2.5e3", "g"), quantity("1E2", "kg"), quantity(7, "kg"), quantity("-0.50", "kg"),
      json::Value(2.5), json::Value(int64_t{-7}), json::Value(uint64_t{18446744073709551615ULL}), json::Value(1e30),
      json::Value("3"), json::Value(true), json::Value()};
  add_entities(graph, "P", "weight", weights);
  RecordReader reader(graph);
  auto column = record_quantities(reader, RecordKind::Entity, "weight");
  const size_t first = 4;  // the fixture's entities come first
  const std::vector<uint8_t> plain = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> numbers = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
  for (size_t k = 0; k < weights.size(); ++k) {
    EXPECT_EQ(column->held_plain(static_cast<uint32_t>(first + k)), plain[k] != 0) << k;
    EXPECT_EQ(column->plain_numbers[first + k], numbers[k]) << k;
  }
  EXPECT_EQ(column->values[first + 1], *Decimal::parse("2500"));
  EXPECT_EQ(column->values[first + 2], *Decimal::parse("100"));
}

// The outcome every plain number gets against a quantity literal is the
// outcome of each such number: either side, both logics, a literal that
// converts, one in an unknown unit and one whose value does not read.
TEST_F(PlainQuantities, OneOutcomeForEveryPlainNumber) {
  const std::vector<Expression> literals = {dec("2", "kg"), dec("1500", "g"), dec("1", "zz"), dec("79228162514264337593543950335", "kg")};
  const std::vector<json::Value> numbers = {json::Value(0), json::Value(-5), json::Value(2.5), json::Value(9.9e27),
                                            json::Value(uint64_t{18446744073709551615ULL})};
  for (BinaryOp op : {BinaryOp::GreaterThan, BinaryOp::LessThanOrEqual})
    for (const Expression& literal : literals)
      for (bool left : {false, true})
        for (Logic logic : {Logic::TwoValued, Logic::ThreeValued}) {
          QuantityLiteralTest test(op, literal, graph, left);
          const auto& outcome = test.against_plain(logic);
          ASSERT_TRUE(outcome.has_value());
          for (const json::Value& n : numbers) {
            ASSERT_TRUE(QuantityLiteralTest::plain(n.to_f64()));
            EXPECT_EQ(shown(*outcome), shown(test.evaluate(logic, n))) << n.to_f64() << " left " << left;
          }
        }
  EXPECT_FALSE(QuantityLiteralTest::plain(1e28));
  EXPECT_FALSE(QuantityLiteralTest::plain(-1e28));
  EXPECT_FALSE(QuantityLiteralTest::plain(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(QuantityLiteralTest::plain(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

using namespace mq::test;

class QuantityEdges : public EvaluationFixture {};

// The literal converted into `unit`, and its neighbours one unit of the
// last place away at the edge scales: values whose conversion back is
// exact, rounds onto the literal, or rounds past it.
std::vector<Decimal> around(const Decimal& d) {
  std::vector<Decimal> out = {d, d.negated()};
  for (uint32_t s : {0u, 3u, 22u, 25u, 26u, 27u, 28u}) {
    const Decimal step = *Decimal::from_parts(1, s, false);
    for (const Decimal& side : {step, step.negated()})
      if (auto n = d.checked_add(side)) out.push_back(*n);
    if (auto finer = d.rescaled(s)) out.push_back(*finer);
  }
  return out;
}

// A test of a held quantity against a quantity literal, read from the
// column or from the stored value, gives what the reference leaf gives on
// the stored value: every ordering, either side, both logics, at the
// edges of the decimal (scales 25 to 28, 2^96 - 1, values whose conversion
// rounds, negative zeros), literals that convert back exactly, with
// rounding or not at all, and units of another dimension or none known.
TEST_F(QuantityEdges, ColumnAndValueTestsMatchTheReferenceLeaf) {
  const std::vector<std::pair<const char*, const char*>> literal_texts = {
      {"5000", "kg"}, {"1", "kg"}, {"0.0000000000000000000000000001", "kg"}, {"1.0000000000000000000000000001", "kg"},
      {"79228162514264337593543950.335", "kg"}, {"79228162514264337593543950335", "kg"}, {"-0", "kg"},
      {"-2.5", "kg"}, {"500", "g"}, {"0.0000000000000000000000000001", "g"}, {"1", "lb"}, {"2", "m"}, {"1", "zz"}};
  const std::vector<const char*> units = {"g", "kg", "lb"};
  std::vector<json::Value> stored;
  auto add = [&](const Decimal& d, const char* unit) {
    stored.push_back(quantity(d.to_string(), unit));
  };
  const Decimal most = *Decimal::from_parts((static_cast<unsigned __int128>(1) << 96) - 1, 0, false);
  for (const char* unit : {"g", "kg", "lb", "m", "zz"}) {
    for (const char* text : {"0", "-0", "-0.0000000000000000000000000000", "1.00000000000000000000000004",
                             "0.0000000000000000000000000001", "5000000", "-5000000"})
      add(*Decimal::parse(text), unit);
    for (uint32_t s : {0u, 25u, 26u, 27u, 28u}) {
      add(*Decimal::from_parts(most.mantissa(), s, false), unit);
      add(*Decimal::from_parts(most.mantissa(), s, true), unit);
    }
  }
  for (const auto& [value, unit] : literal_texts) {
    const Decimal d = *Decimal::parse(value);
    auto from = lookup_unit(unit);
    if (!from) continue;
    for (const char* into : units) {
      auto to = lookup_unit(into);
      if (auto c = convert_quantity(d, *from, *to))
        for (const Decimal& near : around(*c)) add(near, into);
    }
  }
  add_entities(graph, "Q", "capacity", stored);
  RecordReader reader(graph);
  auto column = record_quantities(reader, RecordKind::Entity, "capacity");
  const uint32_t first = 4;  // the fixture's entities come first
  const Policy policy("P", "default", truth(true));
  size_t compared = 0;
  for (const auto& [value, unit] : literal_texts) {
    const Expression literal = dec(value, unit);
    for (BinaryOp op : {BinaryOp::GreaterThan, BinaryOp::LessThan, BinaryOp::GreaterThanOrEqual,
                        BinaryOp::LessThanOrEqual})
      for (bool left : {false, true})
        for (Logic logic : {Logic::TwoValued, Logic::ThreeValued}) {
          QuantityLiteralTest by_value(op, literal, graph, left), by_column(op, literal, graph, left);
          for (uint32_t k = 0; k < stored.size(); ++k) {
            const Expression leaf = left ? bin(op, literal, lit(stored[k])) : bin(op, lit(stored[k]), literal);
            const std::string want = shown(evaluate_binary_leaf(logic, policy, *leaf.as<expr::Binary>(), graph));
            const std::string where = stored[k].find("__quantity_value")->as_string() + " " +
                                      stored[k].find("__quantity_unit")->as_string() + " against " + value + " " +
                                      unit + (left ? " on the left" : "") + " op " +
                                      std::to_string(static_cast<int>(op));
            ASSERT_EQ(shown(by_value.evaluate(logic, stored[k])), want) << where;
            if (!column->held(first + k)) continue;
            ASSERT_EQ(shown(by_column.evaluate(logic, *column, first + k)), want) << where;
            ++compared;
          }
        }
  }
  EXPECT_GT(compared, 13u * 16 * stored.size() / 2);
}

}  // namespace
}  // namespace mq
