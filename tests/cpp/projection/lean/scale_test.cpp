/*
 * Covers the fixed-point scaling used for Lean output. decimal_scale counts fraction digits while
 * ignoring trailing zeros, and scale_decimal turns a decimal into an Int128 at a shared scale or
 * reports why it cannot. int128_text prints any Int128, and collect_numeric_literals gathers the
 * numbers an expression uses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/expr_builders.h"
#include "projection/lean/scale.h"

namespace mq::projection::lean {
namespace {

// Dereferences the parse result unchecked; each text passed in here is a valid decimal.
Decimal d(const char* text) { return *Decimal::parse(text); }

TEST(LeanScale, DecimalScaleIgnoresTrailingZeros) {
  EXPECT_EQ(decimal_scale(d("10")), 0u);
  EXPECT_EQ(decimal_scale(d("2.5")), 1u);
  EXPECT_EQ(decimal_scale(d("0.125")), 3u);
  EXPECT_EQ(decimal_scale(d("1.50")), 1u);
  // Zero has scale 0 however many zeros follow the point, and a minus sign does not affect the
  // count.
  EXPECT_EQ(decimal_scale(d("0.000")), 0u);
  EXPECT_EQ(decimal_scale(d("-0.001")), 3u);
}

TEST(LeanScale, ScalesExactlyAtTheSharedScale) {
  struct Row { const char* value; uint32_t scale; std::string expected; };
  // Each value is multiplied by ten to the scale: 2.5 at scale 3 gives 2500, and "1.50" counts as
  // scale 1, so scale 1 gives exactly 15.
  const std::vector<Row> rows = {
      {"10", 3, "10000"}, {"2.5", 3, "2500"}, {"0.125", 3, "125"}, {"1.50", 1, "15"},
      {"-5", 0, "-5"},    {"0", 28, "0"},     {"-0.5", 2, "-50"},
  };
  for (const Row& r : rows) {
    Expected<Int128, LeanError> v = scale_decimal(d(r.value), r.scale);
    ASSERT_TRUE(v) << r.value;
    EXPECT_EQ(int128_text(*v), r.expected) << r.value;
  }
}

TEST(LeanScale, ScaleDecimalMessages) {
  Expected<Int128, LeanError> finer = scale_decimal(d("0.1250"), 2);
  ASSERT_FALSE(finer);
  // The message shows the value without its trailing zero and fails because its three significant
  // places exceed 2.
  EXPECT_EQ(finer.error().message(), "decimal 0.125 exceeds shared scale 2");
  // 2^96 - 1 times 10^28 leaves the signed 128-bit range.
  Expected<Int128, LeanError> big = scale_decimal(d("79228162514264337593543950335"), 28);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "scaled value of 79228162514264337593543950335 overflows");
  // Scale is limited to 38 before any multiplying: 10^38 still fits below the signed maximum of
  // about 1.7·10^38, while 39 is refused even for the value 1.
  Expected<Int128, LeanError> too_large = scale_decimal(d("1"), 39);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(), "scale 39 too large");
  Expected<Int128, LeanError> edge = scale_decimal(d("1"), 38);
  ASSERT_TRUE(edge);
  EXPECT_EQ(int128_text(*edge), "1" + std::string(38, '0'));
}

TEST(LeanScale, Int128TextCoversTheWholeRange) {
  const Int128 min = static_cast<Int128>(static_cast<unsigned __int128>(1) << 127);
  EXPECT_EQ(int128_text(min), "-170141183460469231731687303715884105728");
  EXPECT_EQ(int128_text(~min), "170141183460469231731687303715884105727");
  EXPECT_EQ(int128_text(0), "0");
}

TEST(LeanScale, CollectsOnlyFromTheListedVariants) {
  using namespace mq::test;
  std::vector<Decimal> out;
  // (0.5 > 1.25) AND NOT(-(2 kg)) ; a cast of 0.001 ; forall over [..] with 7
  Expression e = AND(bin(BinaryOp::GreaterThan, lit(0.5), lit(json::Value(1.25))),
                     NOT(NEG(dec("2", "kg"))));
  // Collection walks operands left to right, under unary, cast and quantifier nodes too, and takes
  // the number of a unit quantity such as 2 kg.
  collect_numeric_literals(e, out);
  collect_numeric_literals(Expression::cast(lit(0.001), "Int"), out);
  collect_numeric_literals(Expression::quantifier(Quantifier::ForAll, "x", lit(3), lit(7)), out);
  // Aggregations, member accesses and strings contribute nothing.
  collect_numeric_literals(Expression::aggregation(AggregateFunction::Sum, lit(9), std::nullopt, std::nullopt), out);
  collect_numeric_literals(bin(BinaryOp::Equal, mem("Flow", "quantity"), lit("5")), out);
  std::vector<std::string> texts;
  for (const Decimal& x : out) texts.push_back(x.to_string());
  EXPECT_EQ(texts, (std::vector<std::string>{"0.5", "1.25", "2", "0.001", "3", "7"}));
}

}  // namespace
}  // namespace mq::projection::lean
