/*
 * Checks that reading a record in place agrees with reading the JSON item built for it. The first
 * test walks each record collection of the shared fixture beside the items resolve_collection
 * builds, and compares the member, text, number and decimal reads for a fixed list of keys. The
 * second wraps each flow both as a record and as its JSON item in an ItemRef, and expects the same
 * answers, including through decimal folds; only the record spells identifiers. The last two tests
 * compare the direct decimal read of flow quantities with the text detour on random inputs, and
 * compare bulk integer feeding of DecimalFold with feeding every value as a decimal.
 */
#include <random>

#include "fixture.h"
#include "json_member.h"
#include "evaluation/reference/aggregate.h"
#include "evaluation/reference/collections.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/records.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

// Adds nothing: the graph and its records come from EvaluationFixture.
class Records : public EvaluationFixture {};

// Every member a record reads in place, by every route, is the member of
// the item the collection builds for it.
TEST_F(Records, MembersReadInPlaceAreTheItemsMembers) {
  RecordReader reader(graph);
  // The keys cover every reserved member name, several attribute names from the fixture, and
  // "missing", which no item holds.
  const char* keys[] = {"id", "name", "namespace", "quantity", "from_entity", "to_entity", "resource", "entity",
                        "predicate", "subject_role", "object_role", "via", "unit", "roles", "timestamp", "capacity",
                        "active", "code", "total", "missing"};
  // "entity_instances:Order" keeps only the instances of the Order entity, so a filtered walk is
  // checked too.
  for (const char* name :
       {"flows", "entities", "entity_instances", "entity_instances:Order", "relations", "resources", "instances"}) {
    auto items = resolve_collection(Expression::variable(name), graph);
    ASSERT_TRUE(items);
    auto collection = RecordCollection::of(Expression::variable(name));
    ASSERT_TRUE(collection);
    size_t i = 0;
    // Returning false stops the walk. The guard ends it if the walk yields more records than there
    // are items, and the check after the walk catches fewer.
    collection->each(graph, [&](const RecordRef& r) -> bool {
      if (i == items->size()) return false;
      const json::Value& item = (*items)[i++];
      EXPECT_EQ(reader.whole(r), item) << name;
      for (const char* key : keys) {
        const RecordField field = record_field(r.kind, key);
        const json::Value* expected = item.find(key);
        // An absent member is expected to read as null through every route.
        const json::Value member = expected ? *expected : json::Value();
        EXPECT_EQ(reader.member(r, field, key), member) << name << "." << key;
        char buffer[36];
        std::string_view text;
        // text must succeed exactly when the member is a string, and number exactly when it is a
        // number.
        EXPECT_EQ(reader.text(r, field, key, buffer, text), member.is_string()) << name << "." << key;
        if (member.is_string()) EXPECT_EQ(text, member.as_string()) << name << "." << key;
        double number = 0;
        EXPECT_EQ(reader.number(r, field, key, number), member.is_number()) << name << "." << key;
        if (member.is_number()) EXPECT_EQ(number, member.to_f64()) << name << "." << key;
        // The record's direct decimal and the item's decimal must agree on presence and on
        // spelling, scale included.
        auto decimal = record_field_decimal(reader, r, field, key);
        auto via_text = item_field_decimal(key, item);
        EXPECT_EQ(decimal.has_value(), via_text.has_value()) << name << "." << key;
        if (decimal && via_text) EXPECT_EQ(decimal->to_string(), via_text->to_string()) << name << "." << key;
      }
      return true;
    });
    EXPECT_EQ(i, items->size()) << name;
  }
}

// A record and the JSON item built from it, read through the one item
// interface, give the same member, text, number and decimal: members of
// mixed types across the records, numbers past 2^53, decimal texts, texts
// that are no number, missing members. Identifiers are spelled only from
// records: a JSON item's member is a value of its own.
TEST(ItemRefs, ARecordAndItsItemReadAlike) {
  // Builds one flow for each test value and checks that its record and its item read alike.
  Graph graph;
  Entity a("A", "default");
  Resource r("R", *lookup_unit("kg"), "default");
  ASSERT_TRUE(graph.add_entity(a));
  ASSERT_TRUE(graph.add_resource(r));
  // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so these values test that
  // integers are not read through a double.
  const json::Value values[] = {json::Value(uint64_t{3}),
                                json::Value(int64_t{-2}),
                                json::Value(2.5),
                                json::Value("7.25"),
                                json::Value("seven"),
                                json::Value(true),
                                json::Value(),
                                json::Value(uint64_t{9007199254740993}),
                                json::Value(int64_t{-9007199254740993}),
                                json::Value(json::Array{json::Value(1)})};
  // Quantities cycle by i % 5, so the flows mix zero, negative, long and fractional quantities.
  const char* quantities[] = {"0", "2.5", "-1", "123456789012345678", "0.1"};
  // The bound is inclusive, so one more flow than there are values is built.
  for (size_t i = 0; i <= std::size(values); ++i) {
    Flow flow(r.id, a.id, a.id, *Decimal::parse(quantities[i % std::size(quantities)]));
    if (i < std::size(values)) flow.set_attribute("v", values[i]);  // the last flow has none
    // Every flow carries a text attribute, alternating between "even" and "odd".
    flow.set_attribute("label", json::Value(i % 2 ? "odd" : "even"));
    ASSERT_TRUE(graph.add_flow(flow));
  }
  RecordReader reader(graph);
  // A collection of flows with no filter visits every flow in graph order.
  RecordCollection{RecordKind::Flow, std::nullopt}.each(graph, [&](const RecordRef& ref) -> bool {
    const json::Value item = reader.whole(ref);
    // Only the record-backed ref knows its position in the graph; the value-backed ref has none.
    const ItemRef as_record(ref), as_value(item);
    EXPECT_EQ(as_record.position(), ref.position);
    EXPECT_FALSE(as_value.position());
    EXPECT_EQ(reader.whole(as_value), item);
    for (const char* key : {"v", "label", "quantity", "id", "to_entity", "missing"}) {
      const RecordField field = record_field(RecordKind::Flow, key);
      const std::string where = "flow " + std::to_string(ref.position) + "." + key;
      EXPECT_EQ(reader.member(as_record, field, key), reader.member(as_value, field, key)) << where;
      char record_buffer[36], value_buffer[36];
      std::string_view record_text, value_text;
      const bool record_is_text = reader.text(as_record, field, key, record_buffer, record_text);
      EXPECT_EQ(record_is_text, reader.text(as_value, field, key, value_buffer, value_text)) << where;
      if (record_is_text) EXPECT_EQ(record_text, value_text) << where;
      double record_number = 0, value_number = 0;
      const bool record_is_number = reader.number(as_record, field, key, record_number);
      EXPECT_EQ(record_is_number, reader.number(as_value, field, key, value_number)) << where;
      if (record_is_number) EXPECT_EQ(record_number, value_number) << where;
      // Sum and Max fed the same member from either ref must give equal results, or both give
      // none.
      for (AggregateFunction function : {AggregateFunction::Sum, AggregateFunction::Max}) {
        DecimalFold from_record(function), from_value(function);
        add_item_field(from_record, reader, as_record, field, key);
        add_item_field(from_value, reader, as_value, field, key);
        auto x = from_record.result(json::Value());
        auto y = from_value.result(json::Value());
        EXPECT_EQ(x.has_value(), y.has_value()) << where;
        if (x && y) EXPECT_EQ(json::to_compact(*x), json::to_compact(*y)) << where;
      }
      // A JSON item never yields an identifier. A record's identifier must spell as the item's
      // member.
      EXPECT_EQ(reader.uuid(as_value, field), nullptr) << where;
      if (const Uuid* id = reader.uuid(as_record, field))
        EXPECT_EQ(json::Value(id->to_string()), test::json_member(item, key)) << where;
    }
    return true;
  });
}

// A flow quantity of up to 15 digits is read without the detour through
// its double's text, and gives the same decimal, scale included.
TEST(RecordDecimals, QuantitiesOfUpToFifteenDigitsMatchTheTextDetour) {
  // The fixed seed 44 makes every run draw the same 4000 quantities.
  std::mt19937_64 random(44);
  Graph graph;
  Entity a("A", "default");
  Resource r("R", *lookup_unit("kg"), "default");
  ASSERT_TRUE(graph.add_entity(a));
  ASSERT_TRUE(graph.add_resource(r));
  for (int i = 0; i < 4000; ++i) {
    // Draws 1 to 16 digits, so some quantities pass the fifteen-digit limit and must still agree
    // with the text detour.
    const int digits = 1 + static_cast<int>(random() % 16);
    uint64_t mantissa = random() % 10;
    for (int d = 1; d < digits; ++d) mantissa = mantissa * 10 + random() % 10;
    // The scale runs from 0 to 28 and the sign is random; from_parts may refuse a combination, and
    // that is asserted.
    const uint32_t scale = static_cast<uint32_t>(random() % 29);
    auto q = Decimal::from_parts(mantissa, scale, random() % 2 == 0);
    ASSERT_TRUE(q);
    ASSERT_TRUE(graph.add_flow(Flow(r.id, a.id, a.id, *q)));
  }
  RecordReader reader(graph);
  const RecordField quantity = record_field(RecordKind::Flow, "quantity");
  RecordCollection{RecordKind::Flow, std::nullopt}.each(graph, [&](const RecordRef& ref) {
    // ref.record points at the Flow; its own quantity labels any failure.
    const Flow& flow = *static_cast<const Flow*>(ref.record);
    auto fast = record_field_decimal(reader, ref, quantity, "quantity");
    auto slow = item_field_decimal("quantity", reader.whole(ref));
    EXPECT_EQ(fast.has_value(), slow.has_value()) << flow.quantity.to_string();
    if (fast && slow) EXPECT_EQ(fast->to_string(), slow->to_string()) << flow.quantity.to_string();
    return true;
  });
}

// Sums fed whole numbers in bulk (one at a time, or each run of them in one
// step) and other values one by one give what adding every value as a
// decimal gives, overflow included.
TEST(DecimalFolds, WholeNumbersInBulkGiveTheDecimalSum) {
  // Each case lists values in the order they are fed to the fold.
  struct Case {
    AggregateFunction function;
    std::vector<const char*> values;  // "i:..." an integer fed in bulk
  };
  // The last two sums start from or add a very large decimal, so adding to it is expected to
  // overflow. Both ways of feeding must then fail with the same message.
  const Case cases[] = {
      {AggregateFunction::Sum, {"i:3", "2.5", "i:-7", "0.125"}},
      {AggregateFunction::Avg, {"i:1", "i:2", "0.5"}},
      {AggregateFunction::Min, {"i:4", "-0.5", "i:-9"}},
      {AggregateFunction::Max, {"i:4", "4.5", "i:9007199254740992"}},
      {AggregateFunction::Min, {"i:3", "i:-2", "i:10"}},
      {AggregateFunction::Min, {"i:5", "i:7", "i:1"}},
      {AggregateFunction::Max, {"2.5", "i:1", "i:0", "i:2"}},
      {AggregateFunction::Min, {"5.0", "i:5", "i:7", "i:3", "3.00", "i:2", "2.5"}},
      {AggregateFunction::Max, {"i:1", "i:8", "i:8", "8.5", "i:9", "9.000", "i:-4"}},
      {AggregateFunction::Sum, {"79228162514264337593543950335", "i:1"}},
      {AggregateFunction::Sum, {"i:9007199254740992", "79228162514264337593543950335"}},
  };
  for (const Case& c : cases) {
    // bulk takes each integer through add_integer. runs takes each run of consecutive integers in
    // one add_integers call, flushed before each non-integer and at the end. one_by_one takes
    // every value as a decimal and sets the expected result.
    DecimalFold bulk(c.function), runs(c.function), one_by_one(c.function);
    std::vector<int64_t> run;
    for (std::string_view v : c.values) {
      const bool integer = v.starts_with("i:");
      auto d = Decimal::parse(integer ? v.substr(2) : v);
      ASSERT_TRUE(d) << v;
      if (integer) {
        bulk.add_integer(std::stoll(std::string(v.substr(2))));
        run.push_back(std::stoll(std::string(v.substr(2))));
      } else {
        bulk.add(*d);
        // The run may be empty, for example before a leading non-integer; a zero-length call must
        // leave the fold unchanged.
        runs.add_integers(run.data(), run.size());
        run.clear();
        runs.add(*d);
      }
      one_by_one.add(*d);
    }
    // Flushes the run of integers that ends the list.
    runs.add_integers(run.data(), run.size());
    // Results match when both are values with equal compact JSON, or both are errors with the same
    // message.
    auto b = one_by_one.result(json::Value());
    for (DecimalFold* fold : {&bulk, &runs}) {
      auto a = fold->result(json::Value());
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) EXPECT_EQ(json::to_compact(*a), json::to_compact(*b));
      else EXPECT_EQ(a.error().message(), b.error().message());
    }
  }
}

}  // namespace
}  // namespace mq
