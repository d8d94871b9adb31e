/*
 * Tests the unit layer: how dimension names are parsed and printed, the twenty built-in units,
 * linear conversion through base factors, the errors conversion and registration return, ad hoc
 * units for unknown symbols, JSON output, and the global registry read from several threads. Each
 * test builds what it needs from the helpers below or from a fresh built-in registry, except the
 * last, which adds a unit to the shared global registry.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/json_write.h"
#include "units/convert.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

// Dereferences the parse result without checking it, so it is only for literal texts that parse.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Dereferences the lookup in the global registry unchecked, so the symbol must already be
// registered there.
Unit builtin(const char* symbol) { return *lookup_unit(symbol); }

// Known dimension words match in any case ("MASS" gives Mass). Any other word becomes Custom with
// its name lower-cased, and debug() quotes that name and escapes an inner quote.
TEST(Dimension, ParsesWordsAndKeepsCustomNamesLowerCased) {
  EXPECT_EQ(Dimension::parse("MASS"), Dimension(Dimension::Kind::Mass));
  EXPECT_EQ(Dimension::parse("temperature").display(), "Temperature");
  Dimension widgets = Dimension::parse("Widgets");
  EXPECT_EQ(widgets.kind(), Dimension::Kind::Custom);
  EXPECT_EQ(widgets.display(), "widgets");
  EXPECT_EQ(widgets.debug(), "Custom(\"widgets\")");
  EXPECT_EQ(Dimension::parse("Big Boxes").display(), "big boxes");
  EXPECT_EQ(Dimension::custom("a\"b").debug(), "Custom(\"a\\\"b\")");
  EXPECT_EQ(Dimension(Dimension::Kind::Count).debug(), "Count");
}

// Factors are compared as text, so their scale is part of the expectation ("0.001", not a reduced
// form). "percent" is a Count unit whose base is "units", not itself.
TEST(Units, BuiltinsAreTheTwentyOfTheTable) {
  struct Row { const char* symbol; const char* name; const char* dim; const char* factor; const char* base; };
  const Row rows[] = {
      {"kg", "kilogram", "Mass", "1", "kg"},         {"g", "gram", "Mass", "0.001", "kg"},
      {"lb", "pound", "Mass", "0.45359237", "kg"},   {"m", "meter", "Length", "1", "m"},
      {"cm", "centimeter", "Length", "0.01", "m"},   {"in", "inch", "Length", "0.0254", "m"},
      {"L", "liter", "Volume", "1", "L"},            {"mL", "milliliter", "Volume", "0.001", "L"},
      {"USD", "US Dollar", "Currency", "1", "USD"},  {"EUR", "Euro", "Currency", "1", "EUR"},
      {"GBP", "British Pound", "Currency", "1", "GBP"}, {"s", "second", "Time", "1", "s"},
      {"min", "minute", "Time", "60", "s"},          {"h", "hour", "Time", "3600", "s"},
      {"ms", "millisecond", "Time", "0.001", "s"},   {"us", "microsecond", "Time", "0.000001", "s"},
      {"ns", "nanosecond", "Time", "0.000000001", "s"}, {"units", "units", "Count", "1", "units"},
      {"items", "items", "Count", "1", "items"},     {"percent", "percent", "Count", "1", "units"},
  };
  UnitRegistry registry = build_builtin_unit_registry();
  EXPECT_EQ(registry.size(), 20u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.symbol);
    auto u = registry.get_unit(r.symbol);
    ASSERT_TRUE(u);
    EXPECT_EQ((*u)->name, r.name);
    EXPECT_EQ((*u)->dimension.display(), r.dim);
    EXPECT_EQ((*u)->base_factor.to_string(), r.factor);
    EXPECT_EQ((*u)->base_unit, r.base);
  }
  EXPECT_FALSE(registry.get_unit("KG"));  // case-sensitive
  EXPECT_FALSE(registry.get_unit("ml"));
}

// Results are compared as decimals, so "1" and "1.0" would match. Worked case: 90 min is 90 × 60 =
// 5400 s, and 5400 / 3600 = 1.5 h.
TEST(Units, ConversionTable) {
  struct Row { const char* value; const char* from; const char* to; const char* result; };
  const Row rows[] = {
      {"1000", "g", "kg", "1"},     {"1", "kg", "g", "1000"},   {"2", "h", "s", "7200"},
      {"12", "in", "m", "0.3048"},  {"50", "percent", "units", "50"}, {"1", "lb", "g", "453.59237"},
      {"12.50", "USD", "USD", "12.50"}, {"90", "min", "h", "1.5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.value) + " " + r.from + " -> " + r.to);
    auto out = convert_quantity(dec(r.value), builtin(r.from), builtin(r.to));
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, dec(r.result)) << out->to_string();
  }
}

// Each row converts the value 1. USD and EUR share a dimension but have different base units, so
// they get their own message rather than a dimension mismatch.
TEST(Units, ConversionFailures) {
  struct Row { Unit from; Unit to; const char* message; };
  const Row rows[] = {
      {builtin("USD"), builtin("EUR"), "Conversion not defined from USD to EUR"},
      {builtin("kg"), builtin("m"), "Cannot convert between Mass and Length"},
      {unit_for_symbol("Widgets"), Unit("w", "w", Dimension::parse("Widgets"), Decimal::from_u64(1), "w"),
       "Cannot convert between Custom(\"Widgets\") and Custom(\"widgets\")"},
      // Units made by callers skip registration; a zero factor must not divide.
      {Unit("a", "a", Dimension::custom("x"), Decimal::from_u64(1), "a"),
       Unit("b", "b", Dimension::custom("x"), Decimal(), "b"), "Unit base_factor cannot be zero"},
  };
  for (const Row& r : rows) {
    auto out = convert_quantity(Decimal::from_u64(1), r.from, r.to);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), r.message);
  }
  // A product beyond the 96-bit range is an error value, not a crash.
  Unit huge("huge", "huge", Dimension::custom("x"), *Decimal::parse("79228162514264337593543950335"), "huge");
  // Giving `one` the base unit "huge" makes the two units convertible, so the only failure left is
  // 2 × the largest 96-bit value exceeding the range.
  Unit one("one", "one", Dimension::custom("x"), Decimal::from_u64(1), "huge");
  auto overflow = convert_quantity(Decimal::from_u64(2), huge, one);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "Conversion from huge to one overflows the decimal range");
}

// unit_for_symbol returns the registered unit when one exists. Otherwise it builds a factor-1 unit
// whose dimension keeps the symbol's case, which is why it differs from the lower-cased
// Dimension::parse result.
TEST(Units, LookupAndAdHocUnits) {
  auto missing = lookup_unit("furlong");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Unit not found: furlong");
  Unit usd = unit_for_symbol("USD");
  EXPECT_EQ(usd.name, "US Dollar");
  Unit adhoc = unit_for_symbol("Widgets");
  EXPECT_EQ(adhoc.symbol, "Widgets");
  EXPECT_EQ(adhoc.name, "Widgets");
  EXPECT_EQ(adhoc.base_unit, "Widgets");
  EXPECT_EQ(adhoc.dimension.display(), "Widgets");
  EXPECT_EQ(adhoc.base_factor, Decimal::from_u64(1));
  EXPECT_FALSE(adhoc.dimension == Dimension::parse("Widgets"));
  EXPECT_FALSE(lookup_unit("Widgets"));  // nothing was registered
}

// Every row must fail against the built-in registry in the listed order. The messages show which
// check fires first when several apply, and size() staying 20 shows that a refusal leaves the
// registry unchanged.
TEST(Units, RegistrationChecksRunInOrder) {
  struct Row { Unit unit; const char* message; };
  const Row rows[] = {
      // duplicate wins over everything, even for an identical definition
      {builtin("kg"), "Unit already registered: kg"},
      {Unit("kg", "x", Dimension(Dimension::Kind::Temperature), Decimal(), "kg"), "Unit already registered: kg"},
      // zero factor before the temperature refusal
      {Unit("K", "kelvin", Dimension(Dimension::Kind::Temperature), *Decimal::parse("0.00"), "K"),
       "Unit base_factor cannot be zero"},
      {Unit("K", "kelvin", Dimension(Dimension::Kind::Temperature), Decimal::from_u64(1), "K"),
       "Conversion not defined from K to Temperature (needs affine/offset conversion, unsupported by this "
       "linear unit model)"},
      {Unit("ft", "foot", Dimension(Dimension::Kind::Length), *Decimal::parse("0.3048"), "kg"),
       "Cannot convert between Length and Mass"},
  };
  UnitRegistry registry = build_builtin_unit_registry();
  for (const Row& r : rows) {
    auto done = registry.register_unit(r.unit);
    ASSERT_FALSE(done) << r.message;
    EXPECT_EQ(done.error().message(), r.message);
  }
  EXPECT_EQ(registry.size(), 20u);
  // The same foot that failed with base "kg" is accepted once its base unit matches its dimension.
  EXPECT_TRUE(registry.register_unit(Unit("ft", "foot", Dimension(Dimension::Kind::Length), dec("0.3048"), "m")));
  // A base unit that is not registered is not checked: "nowhere" is accepted.
  EXPECT_TRUE(registry.register_unit(Unit("t", "tonne", Dimension(Dimension::Kind::Mass), dec("1000"), "nowhere")));
  EXPECT_TRUE(registry.register_unit(Unit("box", "box", Dimension::custom("boxes"), dec("1"), "box")));
  EXPECT_EQ(registry.size(), 23u);
}

// Keys come out sorted. The factor keeps its text scale, a built-in dimension prints as its name,
// and a custom one prints as {"Custom": name} with its case kept.
TEST(Units, ToJsonKeepsTheFactorScale) {
  EXPECT_EQ(json::to_compact(builtin("g").to_json()),
            R"({"base_factor":"0.001","base_unit":"kg","dimension":"Mass","name":"gram","symbol":"g"})");
  EXPECT_EQ(json::to_compact(unit_for_symbol("Box").to_json()),
            R"({"base_factor":"1","base_unit":"Box","dimension":{"Custom":"Box"},"name":"Box","symbol":"Box"})");
}

TEST(Units, GlobalRegistryGrowsAndIsSharedAcrossThreads) {
  {
    // The writer lives only inside this block, so it is gone before any reader thread starts.
    auto writer = write_unit_registry();
    ASSERT_TRUE(writer->register_unit(Unit("crate", "crate", Dimension::custom("crates"), dec("1"), "crate")));
  }
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the threads share no counter. Each thread does 200
  // alternating lookups of "crate" and "kg", and all of them must succeed.
  std::vector<int> found(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&found, i] {
      for (int k = 0; k < 200; ++k) found[i] += lookup_unit(k % 2 ? "crate" : "kg") ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  for (int n : found) EXPECT_EQ(n, 200);
}

}  // namespace
}  // namespace mq
