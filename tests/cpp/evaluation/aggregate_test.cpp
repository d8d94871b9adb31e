/*
 * Exercises the reference aggregation evaluator over the fixture's graph. run() sends an
 * Aggregation or an AggregationComprehension to its evaluator and turns the result into one
 * string, compact JSON or "error: " plus the message, so each expectation is a single string
 * comparison. Small helpers build one-key objects, quantity objects and comprehensions over the
 * variable "x". The cases cover the simple form, comprehensions, per-value unit conversion and
 * time windows, including the order in which failures are reported.
 */
#include "fixture.h"
#include "evaluation/reference/aggregate.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

// Adds to the shared evaluation fixture only the run() dispatcher. The graph it evaluates against
// comes from EvaluationFixture.
class Aggregations : public EvaluationFixture {
 protected:
  // Handles only the two aggregation expression kinds; any other expression yields "error: not an
  // aggregation" without evaluating.
  std::string run(const Expression& aggregation) {
    auto text = [](const PolicyExpected<json::Value>& r) {
      return r ? json::to_compact(*r) : "error: " + r.error().message();
    };
    // The optional filter is passed as a raw pointer through get(), null when the aggregation has
    // none.
    if (const auto* a = aggregation.as<expr::Aggregation>())
      return text(evaluate_aggregation(a->function, *a->collection, a->field, a->filter.get(), graph));
    if (const auto* c = aggregation.as<expr::AggregationComprehension>())
      return text(evaluate_aggregation_comprehension(c->function, c->variable, *c->collection, c->window,
                                                     *c->predicate, *c->projection, c->target_unit, graph));
    return "error: not an aggregation";
  }
};

// An object with the single member key, used to give list items a field or a timestamp.
json::Value with(const char* key, json::Value value) {
  json::Object o;
  o.emplace(key, std::move(value));
  return o;
}

// A quantity in the object encoding the evaluator reads. The value must be text: a numeric value
// fails, as the Comprehensions test shows.
json::Value quantity(const char* value, const char* unit) {
  json::Object o;
  o.emplace("__quantity_value", value);
  o.emplace("__quantity_unit", unit);
  return o;
}

// Every comprehension binds "x", so predicates and projections refer to the item as v("x") or
// mem("x", ...); window and target unit default to absent.
Expression comprehension(AggregateFunction f, Expression collection, Expression predicate, Expression projection,
                         std::optional<WindowSpec> window = std::nullopt,
                         std::optional<std::string> target = std::nullopt) {
  return Expression::aggregation_comprehension(f, "x", std::move(collection), std::move(window), std::move(predicate),
                                               std::move(projection), std::move(target));
}

TEST_F(Aggregations, SimpleForm) {
  using F = AggregateFunction;
  // Flow quantities 10, 3, 7.
  EXPECT_EQ(run(count(v("flows"))), "3");
  // Sums print as decimals ("20.0") while counts print as integers. 10 + 3 + 7 = 20.
  EXPECT_EQ(run(agg(F::Sum, v("flows"), "quantity")), "20.0");
  // 20 / 3 with full double precision.
  EXPECT_EQ(run(agg(F::Avg, v("flows"), "quantity")), "6.666666666666667");
  EXPECT_EQ(run(agg(F::Min, v("flows"), "quantity")), "3.0");
  // Only 10 and 7 exceed 5.
  EXPECT_EQ(run(count(v("flows"), gt(mem("flow", "quantity"), lit(5)))), "2");
  EXPECT_EQ(run(count(v("entities"), eq(mem("entity", "name"), text("Factory")))), "1");
  EXPECT_EQ(run(count(v("entity_instances:Order"), gt(mem("entity_instance", "total"), lit(5)))), "1");

  // Nothing to aggregate.
  EXPECT_EQ(run(count(arr({}))), "0");
  // On an empty collection Count gives 0 and Sum gives 0.0, while Min, Max and Avg have no value
  // and give null.
  EXPECT_EQ(run(agg(F::Sum, arr({}), "v")), "0.0");
  EXPECT_EQ(run(agg(F::Min, arr({}), "v")), "null");
  EXPECT_EQ(run(agg(F::Max, arr({}), "v")), "null");
  EXPECT_EQ(run(agg(F::Avg, arr({}), "v")), "null");

  // Unreadable fields are skipped; AVG divides by the values read.
  json::Array mixed = {with("v", 1),          with("v", "2.5"),  with("v", json::Value()),
                       with("v", true),       with("v", json::Array{1}), with("v", quantity("9", "kg")),
                       with("v", "abc"),      with("w", 4),      json::Value(8)};
  // Only 1 and "2.5" read as numbers, so the sum is 3.5. Avg divides by those two values, not by
  // the nine items: 3.5 / 2 = 1.75.
  EXPECT_EQ(run(agg(F::Sum, arr(mixed), "v")), "3.5");
  EXPECT_EQ(run(agg(F::Avg, arr(mixed), "v")), "1.75");
  EXPECT_EQ(run(agg(F::Max, arr(mixed), "v")), "2.5");
  EXPECT_EQ(run(count(arr(mixed), eq(mem("item", "v"), lit(1)))), "1");

  // Checks in algorithm order: collection, filter, then the field.
  EXPECT_EQ(run(agg(F::Sum, v("nope"), "v")), "error: Unknown collection: nope");
  // The collection exists and the field is missing, yet the filter's error comes out first,
  // because the filter is applied before the field is checked.
  EXPECT_EQ(run(Expression::aggregation(F::Sum, arr({1}), std::nullopt, bin(BinaryOp::Plus, text("a"), lit(1)))),
            "error: Left operand is not numeric");
  // Every function but Count needs a field, and the message names the function; the Min, Max and
  // Avg cases pass an empty collection to show the check does not depend on items.
  EXPECT_EQ(run(Expression::aggregation(F::Sum, arr({1}), std::nullopt, std::nullopt)),
            "error: Sum requires a field specification");
  EXPECT_EQ(run(Expression::aggregation(F::Min, arr({}), std::nullopt, std::nullopt)),
            "error: Min requires a field specification");
  EXPECT_EQ(run(Expression::aggregation(F::Max, arr({}), std::nullopt, std::nullopt)),
            "error: Max requires a field specification");
  EXPECT_EQ(run(Expression::aggregation(F::Avg, arr({}), std::nullopt, std::nullopt)),
            "error: Avg requires a field specification");
}

TEST_F(Aggregations, Comprehensions) {
  using F = AggregateFunction;
  auto all = [] { return truth(true); };
  // Quantities above 5 are 10 and 7, and 10 + 7 = 17.
  EXPECT_EQ(run(comprehension(F::Sum, v("flows"), gt(mem("x", "quantity"), lit(5)), mem("x", "quantity"))), "17.0");
  // With a predicate that is always false, Count gives 0 while Sum, Min, Max and Avg give null.
  EXPECT_EQ(run(comprehension(F::Count, v("flows"), truth(false), mem("x", "quantity"))), "0");
  for (F f : {F::Sum, F::Min, F::Max, F::Avg})
    EXPECT_EQ(run(comprehension(f, v("flows"), truth(false), mem("x", "quantity"))), "null");

  // null and true count but add nothing; a non-decimal text fails.
  json::Array odd = {json::Value(), json::Value(true), json::Value(2)};
  // The predicate keeps all three items, so Count is 3; for Sum only the 2 adds anything.
  EXPECT_EQ(run(comprehension(F::Count, arr(odd), all(), v("x"))), "3");
  EXPECT_EQ(run(comprehension(F::Sum, arr(odd), all(), v("x"))), "2.0");
  EXPECT_EQ(run(comprehension(F::Sum, arr({"abc"}), all(), v("x"))), "error: Invalid decimal: unknown character");
  // A decimal text is read as a number: 1.5 + 2 = 3.5.
  EXPECT_EQ(run(comprehension(F::Sum, arr({"1.5", 2}), all(), v("x"))), "3.5");
  // The projection compares an unbound name, so it cannot reduce to a literal and the whole
  // comprehension fails.
  EXPECT_EQ(run(comprehension(F::Sum, arr({1}), all(), gt(v("y"), lit(1)))),
            "error: Projection in aggregation comprehension must reduce to a literal");
  // A decimal with a unit adds as its number when no target unit is given.
  EXPECT_EQ(run(comprehension(F::Sum, arr({1}), all(), dec("2.50", "kg"))), "2.5");
  EXPECT_EQ(run(comprehension(F::Sum, arr({json::Object{{"__quantity_value", 5}, {"__quantity_unit", "kg"}}}), all(),
                              v("x"))),
            "error: Quantity value must be a string");
  // The predicate binds the variable; a failing predicate fails the whole.
  EXPECT_EQ(run(comprehension(F::Sum, arr({1}), bin(BinaryOp::And, v("x"), truth(true)), v("x"))),
            "error: Left operand is not boolean");
}

// Each value is converted from its own unit into the target before summing.
TEST_F(Aggregations, TargetUnitConvertsEachValueFromItsOwnUnit) {
  using F = AggregateFunction;
  auto into = [](json::Array values, const char* target) {
    return comprehension(F::Sum, arr(std::move(values)), truth(true), v("x"), std::nullopt, std::string(target));
  };
  // 1000 g is 1 kg, and 1 + 2 = 3.
  EXPECT_EQ(run(into({quantity("1000", "g"), quantity("2", "kg")}, "kg")), "3.0");
  EXPECT_EQ(run(into({quantity("2", "kg"), quantity("1000", "g")}, "g")), "3000.0");
  // Plain numbers have no unit of their own: they are read in the unit of
  // the first quantity met, before or after them; with none met, as they are.
  EXPECT_EQ(run(into({json::Value(5), quantity("1000", "g")}, "kg")), "1.005");
  // 7 is read in kg, the unit met before it: 2000 + 7000 = 9000 g.
  EXPECT_EQ(run(into({quantity("2", "kg"), json::Value(7)}, "g")), "9000.0");
  // The bare 7 and the text "1.5" are both read in kg, the first unit met: 7000 + 2000 + 500 +
  // 1500 = 11000 g.
  EXPECT_EQ(run(into({json::Value(7), quantity("2", "kg"), quantity("500", "g"), "1.5"}, "g")), "11000.0");
  // No quantity is met, so the numbers are summed as they are and the unknown target is never
  // looked up.
  EXPECT_EQ(run(into({json::Value(5), json::Value(7)}, "zz")), "12.0");
  // The 5 is read in m, the only unit met, and m cannot become kg.
  EXPECT_EQ(run(into({json::Value(5), quantity("1", "m")}, "kg")), "error: Cannot convert between Length and Mass");
  EXPECT_EQ(run(into({quantity("1", "kg")}, "zz")), "error: Unit not found: zz");
  // The source unit qq is reported before the unknown target zz.
  EXPECT_EQ(run(into({quantity("1", "qq"), quantity("1", "kg")}, "zz")), "error: Unit not found: qq");
  EXPECT_EQ(run(into({quantity("1", "kg"), quantity("1", "m")}, "kg")),
            "error: Cannot convert between Length and Mass");
  EXPECT_EQ(run(into({quantity("1", "USD")}, "EUR")), "error: Conversion not defined from USD to EUR");
  // Without a target unit the decimals are summed whatever their units.
  EXPECT_EQ(run(comprehension(F::Sum, arr({quantity("1000", "g"), quantity("2", "kg")}), truth(true), v("x"))),
            "1002.0");
}

TEST_F(Aggregations, TimeWindows) {
  using F = AggregateFunction;
  // Counts every item, since the predicate is true and the projection a literal, so only the
  // window decides the result.
  auto windowed = [](json::Array items, uint64_t duration, const char* unit) {
    return comprehension(F::Count, arr(std::move(items)), truth(true), lit(1), WindowSpec{duration, unit});
  };
  auto flows_within = [](uint64_t duration, const char* unit) {
    return comprehension(F::Count, v("flows"), truth(true), lit(1), WindowSpec{duration, unit});
  };
  // Now is 12:00; flows are stamped 11:30, 10:00 and not at all.
  EXPECT_EQ(run(flows_within(1, "hour")), "1");
  // Unit names are matched without regard to case and accept the plural form.
  EXPECT_EQ(run(flows_within(2, "Hours")), "2");  // 10:00 is exactly the cutoff and stays
  // The cutoff falls at 10:01, so the 10:00 flow drops out.
  EXPECT_EQ(run(flows_within(119, "minutes")), "1");
  EXPECT_EQ(run(flows_within(7200, "SECONDS")), "2");
  EXPECT_EQ(run(flows_within(1, "day")), "2");
  EXPECT_EQ(run(flows_within(1, "weeks")), "error: Invalid window unit 'weeks' in aggregation window");
  // 2^63 is refused even with an invalid unit, so the duration is checked before the unit.
  EXPECT_EQ(run(flows_within(9223372036854775808ull, "weeks")),
            "error: Window duration 9223372036854775808 exceeds supported range");
  // 2^63 - 1 fits a signed 64-bit value but is still refused in days.
  EXPECT_EQ(run(flows_within(9223372036854775807ull, "days")),
            "error: Window duration 9223372036854775807 exceeds supported range");

  json::Array items = {
      with("timestamp", "2024-06-01T12:00:00Z"),          // at the cutoff of a 0-second window
      with("timestamp", "2024-06-01T11:59:59Z"),          // earlier
      with("timestamp", "2030-01-01T00:00:00+02:00"),     // in the future: stays
      json::Object{{"timestamp", 42}, {"created_at", "2024-06-01T12:00:00Z"}},  // no fallback
      with("created_at", "2024-06-01T12:00:00Z"),         // fallback
      with("timestamp", "yesterday"),
      json::Value("2024-06-01T12:00:00Z"),                // not an object
  };
  // With a zero window the cutoff is now, 12:00. Kept are the item stamped exactly 12:00, the
  // future item, and the one with only created_at. The numeric timestamp does not fall back to
  // created_at, and the unreadable text and the bare string are dropped.
  EXPECT_EQ(run(windowed(items, 0, "seconds")), "3");
  // A bad window is reported before any predicate runs.
  EXPECT_EQ(run(comprehension(F::Count, arr({1}), gt(text("a"), lit(1)), lit(1), WindowSpec{1, "fortnight"})),
            "error: Invalid window unit 'fortnight' in aggregation window");
}

}  // namespace
}  // namespace mq
