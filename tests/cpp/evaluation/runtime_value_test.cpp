/*
 * Tests how expressions resolve to runtime values over the shared evaluation fixture. The helpers
 * turn each result into compact JSON, into "true" or "false", or into "error: " followed by the
 * message, so each case is a single string comparison. The cases cover member and literal
 * resolution, casts between units, reading quantities from JSON values, comparing and aligning
 * quantities with units, role checks, and the plain decimal text of doubles.
 */
#include "fixture.h"
#include "evaluation/runtime_value.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

class RuntimeValues : public EvaluationFixture {
 protected:
  // Compact JSON of the resolved value, or the error message prefixed with "error: ".
  std::string value(const Expression& e) {
    auto r = resolve_runtime_value(e, graph);
    return r ? json::to_compact(*r) : "error: " + r.error().message();
  }
  // Compares two quantities with op, which defaults to greater-than.
  std::string compare(Expression l, Expression r, BinaryOp op = BinaryOp::GreaterThan) {
    auto c = compare_quantities(l, r, graph, op);
    return c ? (*c ? "true" : "false") : "error: " + c.error().message();
  }
  // Tests whether the left operand holds the role named by the right operand.
  std::string role(Expression l, Expression r) {
    auto c = has_role(l, r, graph);
    return c ? (*c ? "true" : "false") : "error: " + c.error().message();
  }
};

TEST_F(RuntimeValues, Resolution) {
  // Warehouse comes from the fixture; an entity's id resolves to its id string.
  EXPECT_EQ(value(mem("Warehouse", "id")), "\"" + warehouse_id.to_string() + "\"");
  EXPECT_EQ(value(mem("Warehouse", "name")), R"("Warehouse")");
  EXPECT_EQ(value(mem("Warehouse", "namespace")), R"("default")");
  EXPECT_EQ(value(mem("Warehouse", "capacity")), "100");
  // A missing member and an unknown record name both resolve to null rather than to an error.
  EXPECT_EQ(value(mem("Warehouse", "missing")), "null");
  EXPECT_EQ(value(mem("Unknown", "x")), "null");
  // A resource's unit member is the unit's whole JSON; Steel is expected to have no namespace
  // member here.
  EXPECT_EQ(value(mem("Steel", "unit")), json::to_compact(lookup_unit("kg")->to_json()));
  EXPECT_EQ(value(mem("Steel", "namespace")), "null");
  EXPECT_EQ(value(mem("Steel", "id")), "\"" + steel_id.to_string() + "\"");

  // A quantity keeps the scale of its text, so "5.0" stays "5.0" and is not reduced to "5".
  EXPECT_EQ(value(dec("5", "kg")), R"({"__quantity_unit":"kg","__quantity_value":"5"})");
  EXPECT_EQ(value(dec("5.0", "kg")), R"({"__quantity_unit":"kg","__quantity_value":"5.0"})");
  EXPECT_EQ(value(Expression::time("2024-01-01T00:00:00+01:00")), R"("2024-01-01T00:00:00+01:00")");
  EXPECT_EQ(value(Expression::interval("a", "b")), R"({"__interval_end":"b","__interval_start":"a"})");
  // The fixture holds three flows, whose quantities sum to 20.0.
  EXPECT_EQ(value(count(v("flows"))), "3");
  EXPECT_EQ(value(Expression::aggregation_comprehension(AggregateFunction::Sum, "f", v("flows"), std::nullopt,
                                                        truth(true), mem("f", "quantity"), std::nullopt)),
            "20.0");
  // Variables, logical operators and role references cannot be resolved at run time; each gives
  // this message.
  const std::string unresolvable =
      "error: Expected a runtime-resolvable expression (literal, member access, or aggregation)";
  EXPECT_EQ(value(v("x")), unresolvable);
  EXPECT_EQ(value(AND(truth(true), truth(true))), unresolvable);
  EXPECT_EQ(value(Expression::role_reference("r")), unresolvable);

  // A literal's own value, and nothing else.
  auto literal = literal_value(text("kg"));
  // literal_value accepts only a literal. A quantity, a member access, an aggregation and a
  // variable all fail.
  ASSERT_TRUE(literal);
  EXPECT_EQ(json::to_compact(*literal), R"("kg")");
  for (const Expression& e : {dec("5", "kg"), mem("Warehouse", "id"), count(v("flows")), v("x")}) {
    auto r = literal_value(e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Expected literal value");
  }

  // An entity and a resource of one name: the entity wins.
  Entity shadow("Steel", "default");
  shadow.set_attribute("unit", json::Value("entity's"));
  ASSERT_TRUE(graph.add_entity(shadow));
  EXPECT_EQ(value(mem("Steel", "unit")), R"("entity's")");
}

TEST_F(RuntimeValues, Casts) {
  // Builds a cast of the expression to the named unit.
  auto cast = [](Expression e, const char* unit) { return Expression::cast(std::move(e), unit); };
  // The value keeps the scale the conversion leaves.
  EXPECT_EQ(value(cast(dec("1000", "g"), "kg")), R"({"__quantity_unit":"kg","__quantity_value":"1.000"})");
  // A plain number or numeric text becomes a quantity of the target unit with its own scale.
  EXPECT_EQ(value(cast(lit(5), "kg")), R"({"__quantity_unit":"kg","__quantity_value":"5"})");
  EXPECT_EQ(value(cast(text("2.5"), "kg")), R"({"__quantity_unit":"kg","__quantity_value":"2.5"})");
  // The round trip goes 1500 g to "1.000"-scaled kg and back, and is expected to spell "1500".
  EXPECT_EQ(value(cast(cast(dec("1500", "g"), "kg"), "g")), R"({"__quantity_unit":"g","__quantity_value":"1500"})");
  // A count can be cast, here to "units".
  EXPECT_EQ(value(cast(count(v("flows")), "units")), R"({"__quantity_unit":"units","__quantity_value":"3"})");
  // Casts fail on mismatched dimensions, undefined conversions, non-numeric text, booleans, and
  // incomplete quantity objects. An unknown target unit and an unknown source unit give different
  // messages.
  EXPECT_EQ(value(cast(dec("5", "kg"), "m")), "error: Cannot cast from 'kg' (Mass) to 'm' (Length)");
  EXPECT_EQ(value(cast(dec("5", "USD"), "EUR")),
            "error: Unit conversion failed: Conversion not defined from USD to EUR");
  EXPECT_EQ(value(cast(text("abc"), "kg")), "error: Invalid cast operand: Invalid decimal: unknown character");
  EXPECT_EQ(value(cast(truth(true), "kg")), "error: Cannot cast non-numeric value true to kg");
  EXPECT_EQ(value(cast(lit(5), "zz")), "error: Unknown target unit 'zz': Unit not found: zz");
  EXPECT_EQ(value(cast(dec("5", "zz"), "kg")), "error: Unknown unit 'zz': Unit not found: zz");
  EXPECT_EQ(value(cast(v("x"), "kg")),
            "error: Expected a runtime-resolvable expression (literal, member access, or aggregation)");
  EXPECT_EQ(value(cast(lit(json::Object{{"__quantity_value", "1"}}), "kg")),
            "error: Invalid cast operand: Quantity object must include both __quantity_value and __quantity_unit");
}

TEST_F(RuntimeValues, QuantityReadings) {
  struct Case {
    json::Value in;
    std::string out;
  };
  // Text such as "1.5e3" is parsed to 1500; 2^53+1 is kept exact; 1e30 is too large for a Decimal.
  // Null, booleans, arrays and plain objects are not quantities and give none rather than an
  // error.
  Case cases[] = {
      {json::Value(2.5), "2.5"},
      {json::Value("2.5"), "2.5"},
      {json::Value("1.5e3"), "1500"},
      {json::Value(9007199254740993ull), "9007199254740993"},
      {json::Value(-4), "-4"},
      {quantity_object(*Decimal::parse("1.50"), "kg"), "1.50 kg"},
      {json::Object{{"__quantity_value", "1"}}, "error: Quantity object must include both __quantity_value and __quantity_unit"},
      {json::Object{{"__quantity_unit", 3}, {"__quantity_value", "1"}}, "error: Expected __quantity_unit to be string, got: 3"},
      {json::Object{{"__quantity_unit", "kg"}, {"__quantity_value", "x"}},
       "error: Invalid __quantity_value: Invalid decimal: unknown character"},
      {json::Object{{"__quantity_unit", "kg"}, {"__quantity_value", true}},
       "error: Invalid __quantity_value: Expected numeric value, got: true"},
      {json::Value("abc"), "error: Invalid decimal: unknown character"},
      {json::Value(1e30), "error: Unable to represent 1000000000000000000000000000000 as Decimal"},
      {json::Value(), "none"},
      {json::Value(true), "none"},
      {json::Array{1}, "none"},
      {json::Object{{"a", 1}}, "none"},
  };
  for (const auto& c : cases) {
    auto q = quantity_from_object(c.in);
    // Three outcomes: an error, none, or the value followed by its unit when it has one.
    std::string got = !q ? "error: " + q.error().message()
                      : !*q ? "none"
                            : (*q)->value.to_string() + ((*q)->unit ? " " + *(*q)->unit : "");
    EXPECT_EQ(got, c.out) << json::to_compact(c.in);
  }
}

TEST_F(RuntimeValues, QuantityComparisonAndAlignment) {
  // Quantities are converted before they are compared: 2 kg is greater than 1500 g.
  EXPECT_EQ(compare(dec("2", "kg"), dec("1500", "g")), "true");
  EXPECT_EQ(compare(dec("1", "kg"), dec("1000", "g"), BinaryOp::GreaterThanOrEqual), "true");
  EXPECT_EQ(compare(dec("1", "kg"), dec("1000", "g"), BinaryOp::LessThan), "false");
  // A number and numeric text compare by value, so 2 is less than 10 even though "2" sorts after
  // "10" as text.
  EXPECT_EQ(compare(lit(2), text("10"), BinaryOp::LessThan), "true");
  EXPECT_EQ(compare(mem("Warehouse", "capacity"), lit(99.5)), "true");
  // Mixing a unitless value with a quantity fails, and the message names which side has the unit.
  EXPECT_EQ(compare(lit(2), dec("1", "kg")), "error: Cannot compare unitless value to quantity with unit 'kg'");
  EXPECT_EQ(compare(dec("1", "kg"), lit(5)), "error: Cannot compare quantity with unit 'kg' to unitless value");
  EXPECT_EQ(compare(dec("2", "kg"), dec("3", "m")), "error: Unit conversion failed: Cannot convert between Length and Mass");
  EXPECT_EQ(compare(dec("2", "kg"), dec("3", "zz")), "error: Invalid unit 'zz': Unit not found: zz");
  EXPECT_EQ(compare(dec("2", "yy"), dec("3", "kg")), "error: Invalid unit 'yy': Unit not found: yy");
  // Identical unit texts compare without a lookup, so even an unknown unit is accepted here.
  EXPECT_EQ(compare(dec("2", "zz"), dec("3", "zz"), BinaryOp::LessThanOrEqual), "true");  // same text: no lookup
  EXPECT_EQ(compare(truth(true), lit(1)), "error: Expected numeric value, got: true");
  EXPECT_EQ(compare(mem("Warehouse", "missing"), lit(1)), "error: Expected numeric value, got: null");

  // Converts the second quantity into the first one's unit, for example 500 g into 0.500 kg. It
  // gives none when one side lacks a unit or is missing, when the dimensions differ, or when a
  // unit is unknown.
  auto aligned = [](std::optional<Quantity> l, std::optional<Quantity> r) -> std::string {
    auto a = align_quantities(l, r);
    if (!a) return "error";
    if (!*a) return "none";
    return (*a)->first.to_string() + "," + (*a)->second.to_string();
  };
  auto qty = [](const char* v, std::optional<std::string> u) { return Quantity{*Decimal::parse(v), std::move(u)}; };
  EXPECT_EQ(aligned(qty("1", "kg"), qty("500", "g")), "1,0.500");
  EXPECT_EQ(aligned(qty("1", std::nullopt), qty("2", std::nullopt)), "1,2");
  EXPECT_EQ(aligned(qty("1", "kg"), qty("2", std::nullopt)), "none");
  EXPECT_EQ(aligned(qty("1", "kg"), qty("2", "m")), "none");
  EXPECT_EQ(aligned(qty("1", "kg"), qty("2", "zz")), "none");
  EXPECT_EQ(aligned(qty("1", "kg"), std::nullopt), "none");
}

TEST_F(RuntimeValues, HasRole) {
  // Role names match regardless of ASCII case: the fixture's Warehouse matches both "admin" and
  // "AUDITOR".
  EXPECT_EQ(role(text("Warehouse"), text("admin")), "true");
  EXPECT_EQ(role(text("Warehouse"), text("AUDITOR")), "true");
  EXPECT_EQ(role(text("Warehouse"), text("Operator")), "false");
  // A name that is itself the role counts as holding it, but an entity of that name without roles
  // does not.
  EXPECT_EQ(role(text("Operator"), text("operator")), "true");  // a role name itself
  EXPECT_EQ(role(text("Factory"), text("Factory")), "false");   // an entity without roles
  // An array or an object's roles list is searched case-insensitively; the non-string 1 does not
  // stop the match.
  EXPECT_EQ(role(arr({"a", 1, "b"}), text("B")), "true");
  EXPECT_EQ(role(lit(json::Object{{"roles", json::Array{"a", "b"}}}), text("b")), "true");
  // An object with a name is checked as that entity.
  EXPECT_EQ(role(lit(json::Object{{"name", "Warehouse"}}), text("admin")), "true");
  EXPECT_EQ(role(lit(5), text("admin")), "false");
  // Expected false: "Ä" and "ä" are not treated as the same letter here.
  EXPECT_EQ(role(text("Wärehouse"), text("WÄREHOUSE")), "false");
  EXPECT_EQ(role(text("Warehouse"), lit(5)), "error: Expected string value");
  // The right operand is checked first, so its type error wins over the unresolvable left operand.
  EXPECT_EQ(role(v("x"), lit(5)), "error: Expected string value");  // the right operand first
  EXPECT_EQ(role(v("x"), text("a")),
            "error: Expected a runtime-resolvable expression (literal, member access, or aggregation)");
}

}  // namespace
}  // namespace mq

#include "evaluation/eval_numbers.h"

namespace mq {
namespace {

// Checks plain_double_text: the shortest digits that read back to the same double, with no
// exponent. Negative zero keeps its sign, 1e-7 is written with leading zeros, and 1e30 is written
// with all of its digits.
TEST(PlainDoubleText, ShortestDigitsWithoutExponent) {
  struct Case {
    double in;
    const char* out;
  };
  Case cases[] = {{0.0, "0"},         {-0.0, "-0"},         {1.0, "1"},
                  {0.1, "0.1"},       {-2.5, "-2.5"},       {123.456, "123.456"},
                  {1e-7, "0.0000001"}, {1.5e-7, "0.00000015"}, {1e16, "10000000000000000"},
                  {1e30, "1000000000000000000000000000000"}, {6.666666666666667, "6.666666666666667"}};
  for (const auto& c : cases) EXPECT_EQ(plain_double_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq
