/*
 * Tests the Decimal type: a sign, a mantissa below 2^96 and a scale of 0 to 28 fractional digits.
 * Tables fix plain, underscored and scientific parsing with exact error texts, and comparison by
 * value rather than scale. They also cover checked arithmetic that rounds results to fit or fails
 * with a fixed message, rounding and rescaling, the shape helpers, and conversion to and from
 * double, checked against the standard library's reading of the printed text.
 */
#include "support/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace mq {
namespace {

// Records a failure and yields a default Decimal on bad text, so a broken literal fails its test
// but the table still runs.
Decimal D(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d) << text << ": " << (d ? std::string() : d.error().message());
  return d ? *d : Decimal();
}

// Pairs input text with the expected printed value, or with the expected message in failure
// tables.
struct TextCase {
  const char* in;
  const char* out;
};

// Parsing keeps the written scale, so '12.50' keeps two places. It drops a plus sign and leading
// zeros, prints negative zero without a sign but keeps its scale, and skips underscores once a
// digit has been read.
TEST(DecimalParse, KeepsScaleAndSign) {
  const TextCase cases[] = {
      {"0", "0"},
      {"12.50", "12.50"},
      {"100", "100"},
      {"-0.5", "-0.5"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-.25", "-0.25"},
      {"007.10", "7.10"},
      {"0.000", "0.000"},
      {"-0", "0"},
      {"-0.00", "0.00"},
      {"1_000", "1000"},
      {"1_000.000_1", "1000.0001"},
      {"1__2_", "12"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    // The streamed d.error() is only evaluated when the assertion fails, that is when d holds an
    // error.
    ASSERT_TRUE(d) << c.in << ": " << d.error().message();
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  EXPECT_EQ(D("12.50").scale(), 2u);
  // 12.50 is held as mantissa 1250 at scale 2.
  EXPECT_EQ(D("12.50").mantissa(), 1250u);
}

// Rounding point for long input: digits past the 28th fractional place are rounded off, but once
// the integer part fills most of the 29 digits the cut comes earlier. For '...33.59' one place
// gives 79228162514264337593543950336 after rounding, which exceeds 2^96 - 1, so the result falls
// back to the integer 34.
TEST(DecimalParse, RoundsDigitsBeyondTheTwentyEighth) {
  const TextCase cases[] = {
      // 29th fractional digit decides, halves away from zero.
      {"0.00000000000000000000000000014", "0.0000000000000000000000000001"},
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"-0.00000000000000000000000000015", "-0.0000000000000000000000000002"},
      {"0.000000000000000000000000000049999", "0.0000000000000000000000000000"},
      {"1.00000000000000000000000000009", "1.0000000000000000000000000001"},
      {"0.1234567890123456789012345678_9", "0.1234567890123456789012345679"},
      // The mantissa fills before 28 fractional digits: rounded where it fills.
      {"7922816251426433759354395033.54", "7922816251426433759354395033.5"},
      {"7922816251426433759354395033.44", "7922816251426433759354395033.4"},
      {"792281625142643375935439503.3549", "792281625142643375935439503.35"},
      // Rounding carries past 2^96: one more digit goes.
      {"7922816251426433759354395033.59", "7922816251426433759354395034"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    ASSERT_TRUE(d) << c.in << ": " << d.error().message();
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
}

// Every message gets the 'Invalid decimal: ' prefix. An underscore right after a sign or point has
// its own error, spaces and exponents are unknown characters, and 30 integer digits overflow at
// once. kMax plus .5 overflows only once it rounds up to 2^96.
TEST(DecimalParse, EachFailureMessage) {
  const TextCase cases[] = {
      {"", "no digits found"},
      {"-", "no digits found"},
      {"+", "no digits found"},
      {".", "no digits found"},
      {"-.", "no digits found"},
      {"1.2.3", "two decimal points"},
      {"..1", "two decimal points"},
      {"_1", "must start lead with a number"},
      {"-_1", "must start lead with a number"},
      {"._1", "must start lead with a number"},
      {"abc", "unknown character"},
      {"12a", "unknown character"},
      {" 1", "unknown character"},
      {"1 ", "unknown character"},
      {"1e5", "unknown character"},
      {"+-1", "unknown character"},
      {"1-", "unknown character"},
      {"1,5", "unknown character"},
      {"79228162514264337593543950336", "overflow from too many digits"},
      {"-100000000000000000000000000000", "overflow from too many digits"},
      {"79228162514264337593543950335.5", "overflow from mantissa after rounding"},
      // Text after the rounded-off digits is still checked.
      {"0.00000000000000000000000000001x", "unknown character"},
      {"0.00000000000000000000000000001.5", "two decimal points"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.in);
    // The streamed d->to_string() is only evaluated when the assertion fails, that is when d holds
    // a value.
    ASSERT_FALSE(d) << "'" << c.in << "' parsed as " << d->to_string();
    EXPECT_EQ(d.error().message(), std::string("Invalid decimal: ") + c.out) << "'" << c.in << "'";
  }
  // Just below the rounding overflow the same text is fine.
  EXPECT_EQ(D("79228162514264337593543950335.4").to_string(), "79228162514264337593543950335");
}

// parse_scientific needs an exponent marker, so plain '15' fails. The exponent shifts the scale:
// '1.50e1' is mantissa 150 at scale 2 minus 1, printed as 15.0. A resulting scale above 28, or a
// value beyond the mantissa range, fails with its own message.
TEST(DecimalParse, ScientificNotation) {
  const TextCase ok[] = {
      {"1e3", "1000"},     {"1.5e2", "150"},    {"1.50e1", "15.0"},  {"25E-2", "0.25"},
      {"-2.5e-1", "-0.25"}, {"1e+2", "100"},    {"0e100", "0"},      {"1.5e0", "1.5"},
      {"1e-28", "0.0000000000000000000000000001"},
  };
  for (const auto& c : ok) {
    auto d = Decimal::parse_scientific(c.in);
    ASSERT_TRUE(d) << c.in << ": " << d.error().message();
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  const TextCase bad[] = {
      {"15", "Failed to parse"},
      {"1e", "Failed to parse"},
      {"1ex", "Failed to parse"},
      {"1e--2", "Failed to parse"},
      {"xe2", "Invalid decimal: unknown character"},
      {"1e-29", "Scale exceeds the maximum precision allowed: 29 > 28"},
      {"0.1e-28", "Scale exceeds the maximum precision allowed: 29 > 28"},
      {"1e29", "Number exceeds maximum value that can be represented."},
      {"-1e29", "Number less than minimum value that can be represented."},
  };
  for (const auto& c : bad) {
    auto d = Decimal::parse_scientific(c.in);
    ASSERT_FALSE(d) << c.in;
    EXPECT_EQ(d.error().message(), c.out) << c.in;
  }
  // The combined reader reports the plain parser's message.
  EXPECT_EQ(Decimal::parse_plain_or_scientific("2.50")->to_string(), "2.50");
  EXPECT_EQ(Decimal::parse_plain_or_scientific("2.5E3")->to_string(), "2500");
  EXPECT_EQ(Decimal::parse_plain_or_scientific("abc").error().message(), "Invalid decimal: unknown character");
  EXPECT_EQ(Decimal::parse_plain_or_scientific("1e99").error().message(),
            "Invalid decimal: unknown character");
}

// Equality and ordering use the value, so 1.0, 1.00 and 1 are equal and so are 0 and -0.000;
// identical() also requires the same scale.
TEST(DecimalCompare, ByValueNotScale) {
  EXPECT_EQ(D("1.0"), D("1.00"));
  EXPECT_EQ(D("1.0"), D("1"));
  EXPECT_FALSE(D("1.0").identical(D("1.00")));
  EXPECT_TRUE(D("1.0").identical(D("1.0")));
  EXPECT_EQ(D("0"), D("-0.000"));
  EXPECT_LT(D("-2"), D("-1.5"));
  EXPECT_LT(D("-0.1"), D("0"));
  EXPECT_LT(D("0.0000000000000000000000000001"), D("0.000000000000000000000000001"));
  EXPECT_GT(D("79228162514264337593543950335"), D("7922816251426433759354395033.5"));
  EXPECT_LT(D("1.999"), D("2"));
}

struct ArithCase {
  const char* a;
  const char* b;
  const char* out;  // text of the result, or the error
};

// Applies op to each parsed pair and compares the printed result or error text, naming the
// operation and operands on a mismatch.
template <class Op>
void run_table(const char* name, Op op, std::initializer_list<ArithCase> cases) {
  for (const auto& c : cases) {
    // Both operands go through D, so a malformed literal fails on its own and is then computed as
    // a default Decimal.
    auto r = op(D(c.a), D(c.b));
    std::string got = r ? r->to_string() : r.error().message();
    EXPECT_EQ(got, c.out) << name << "(" << c.a << ", " << c.b << ")";
  }
}

// The largest mantissa, 2^96 - 1, at scale 0.
const char* kMax = "79228162514264337593543950335";
const char* kTooBig = "Number exceeds maximum value that can be represented.";
const char* kTooSmall = "Number less than minimum value that can be represented.";

// Sums keep the larger scale (1.50 + 1 = 2.50, -1.5 + 1.5 = 0.0), and only a result outside the
// range is an error. 10 + 1e-28 would need 30 digits, so 27 places are kept: a dropped 1 rounds
// down, a dropped 6 rounds up.
TEST(DecimalArithmetic, Add) {
  run_table("add", [](Decimal a, Decimal b) { return a.checked_add(b); },
            {
                {"1.50", "1", "2.50"},
                {"0.1", "0.2", "0.3"},
                {"-1.5", "1.5", "0.0"},
                {"-1", "0.25", "-0.75"},
                {"1", "-3", "-2"},
                {kMax, "0", kMax},
                {kMax, "1", kTooBig},
                {"-79228162514264337593543950335", "-1", kTooSmall},
                // The exact sum needs 29 digits: rounded, halves to even.
                {kMax, "-0.5", "79228162514264337593543950334"},
                {"79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
                {"79228162514264337593543950333", "0.5", "79228162514264337593543950334"},
                {"79228162514264337593543950334", "0.51", "79228162514264337593543950335"},
                {"1", "0.0000000000000000000000000001", "1.0000000000000000000000000001"},
                {"10", "0.0000000000000000000000000001", "10.000000000000000000000000000"},
                {"10", "0.0000000000000000000000000006", "10.000000000000000000000000001"},
            });
}

// Same scale rule as addition (1 - 1.00 = 0.00); going below -kMax reports the minimum message,
// going above kMax the maximum one.
TEST(DecimalArithmetic, Sub) {
  run_table("sub", [](Decimal a, Decimal b) { return a.checked_sub(b); },
            {
                {"5", "3.25", "1.75"},
                {"1", "1.00", "0.00"},
                {"-1", "-1", "0"},
                {"0", "2", "-2"},
                {"-79228162514264337593543950335", "1", kTooSmall},
                {kMax, "-1", kTooBig},
            });
}

// Products add the operands' scales, so 1000 × 0.001 = 1.000 and 1.5 × 2.0 = 3.00. Mantissas 15
// and 25 at scale 29 both round to 2 at scale 28, so ties go to the even digit. The sign of an
// overflowing product picks the message.
TEST(DecimalArithmetic, Mul) {
  run_table("mul", [](Decimal a, Decimal b) { return a.checked_mul(b); },
            {
                {"1000", "0.001", "1.000"},
                {"1.5", "2.0", "3.00"},
                {"-2", "3", "-6"},
                {"-2", "-3", "6"},
                {"0.45359237", "2", "0.90718474"},
                {kMax, "1", kMax},
                {kMax, "2", kTooBig},
                {kMax, "-2", kTooSmall},
                {"0.00000000000001", "0.00000000000001", "0.0000000000000000000000000001"},
                // Scale beyond 28 is rounded off.
                {"0.00000000000001", "0.000000000000001", "0.0000000000000000000000000000"},
                {"0.00000000000005", "0.000000000000005", "0.0000000000000000000000000002"},
                {"0.000000000000015", "0.00000000000001", "0.0000000000000000000000000002"},
                {"0.000000000000025", "0.00000000000001", "0.0000000000000000000000000002"},
                // Too many digits: fewer fractional digits kept.
                {"3.3333333333333333333333333333", "3", "10.000000000000000000000000000"},
                {"7.9228162514264337593543950335", "10", "79.228162514264337593543950335"},
                {"18446744073709.551615", "18446744073709.551615", "340282366920938463426481119.28"},
                {"18446744073709551615", "18446744073709551615", kTooBig},
                {"7.9228162514264337593543950335", "7.9228162514264337593543950335",
                 "62.771017353866807638357894230"},
            });
}

// Any zero divisor, 0.00 included, is an error. A quotient that terminates is exact with at least
// dividend scale minus divisor scale places (6.0 / 2 = 3.0, 1 / 0.5 = 2). One that does not
// terminate gets 28 places, or as many as 29 digits leave (100 / 3 keeps 27), and ties go to even.
TEST(DecimalArithmetic, Div) {
  run_table("div", [](Decimal a, Decimal b) { return a.checked_div(b); },
            {
                {"1", "0", "Division by zero"},
                {"0", "0.00", "Division by zero"},
                {"1.000", "1", "1.000"},
                {"1000", "1", "1000"},
                {"10", "4", "2.5"},
                {"1", "8", "0.125"},
                {"1", "0.5", "2"},
                {"1", "2.0", "0.5"},
                {"6.0", "2", "3.0"},
                {"1", "3", "0.3333333333333333333333333333"},
                {"2", "3", "0.6666666666666666666666666667"},
                {"-2", "3", "-0.6666666666666666666666666667"},
                {"20", "3", "6.6666666666666666666666666667"},
                {"100", "3", "33.333333333333333333333333333"},
                {"0", "3", "0"},
                {"0.00", "3", "0.00"},
                {"1", "0.45359237", "2.2046226218487758072297380135"},
                {kMax, "0.1", kTooBig},
                {kMax, "-0.1", kTooSmall},
                {kMax, "1", kMax},
                {kMax, "2", "39614081257132168796771975168"},  // ...167.5 rounds to even
                {"79228162514264337593543950333", "2", "39614081257132168796771975166"},
                {"7", "0.0000000000000000000000000001", "70000000000000000000000000000"},
                // Exact before scaling up, then inexact on a later digit.
                {"3", "0.001", "3000"},
                {"7922816251426433759354395034", "0.01", kTooBig},
                {"1", "0.003", "333.33333333333333333333333333"},
                {"18446744073709551617", "0.01", "1844674407370955161700"},
                // Exact tie at the last kept digit goes to even.
                {"0.0000000000000000000000000025", "2", "0.0000000000000000000000000012"},
                {"0.0000000000000000000000000035", "2", "0.0000000000000000000000000018"},
            });
}

// The remainder takes the dividend's sign (-7 rem 3 = -1, 7 rem -3 = 1) and the larger scale of
// the two (1 rem 2.50 = 1.00). Even kMax against a 28-place divisor gives a result rather than an
// overflow.
TEST(DecimalArithmetic, Rem) {
  run_table("rem", [](Decimal a, Decimal b) { return a.checked_rem(b); },
            {
                {"7", "3", "1"},
                {"-7", "3", "-1"},
                {"7", "-3", "1"},
                {"7.5", "2", "1.5"},
                {"7", "0.4", "0.2"},
                {"1", "2.50", "1.00"},
                {"5", "0", "Division by zero"},
                {"6", "3", "0"},
                {kMax, "0.0000000000000000000000000011", "0.0000000000000000000000000008"},
                {kMax, "3.7", "1.6"},
            });
}

// rounded() rounds halves away from zero to at most dp places and never adds places, so 1.2 at 3
// stays 1.2. A carry may add an integer digit, as 9.99 becomes 10.0. rescaled() sets the scale
// exactly and fails when the wider mantissa overflows or the scale exceeds 28.
TEST(DecimalRounding, HalvesAwayFromZero) {
  const struct {
    const char* in;
    uint32_t dp;
    const char* out;
  } cases[] = {
      {"2.5", 0, "3"},        {"-2.5", 0, "-3"},      {"2.45", 1, "2.5"},    {"2.449", 1, "2.4"},
      {"1.2345", 2, "1.23"},  {"1.2", 3, "1.2"},      {"-0.4", 0, "0"},      {"9.99", 1, "10.0"},
      {"0.5", 0, "1"},        {"12.50", 1, "12.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.in).rounded(c.dp).to_string(), c.out) << c.in << " dp " << c.dp;
  }
  EXPECT_EQ(D("1.5").rescaled(3)->to_string(), "1.500");
  EXPECT_EQ(D("1.55").rescaled(1)->to_string(), "1.6");
  EXPECT_FALSE(D(kMax).rescaled(1));
  EXPECT_FALSE(D("1").rescaled(29));
}

// normalized() strips trailing fractional zeros and the sign of zero. digit_count() counts
// mantissa digits, so 1 at scale 28 has 29, and 0.05 and 0 have one. to_i64() truncates toward
// zero and fails only when the truncated value leaves int64. from_parts rejects a mantissa of 2^96
// or a scale of 29.
TEST(DecimalShape, NormalizeDigitsAndIntegers) {
  EXPECT_EQ(D("10.00").normalized().to_string(), "10");
  EXPECT_EQ(D("1.2300").normalized().to_string(), "1.23");
  EXPECT_EQ(D("-0.000").normalized().to_string(), "0");
  EXPECT_EQ(D("100").normalized().to_string(), "100");
  EXPECT_EQ(D("1.0000000000000000000000000000").digit_count(), 29u);
  EXPECT_EQ(D("0").digit_count(), 1u);
  EXPECT_EQ(D("0.05").digit_count(), 1u);
  EXPECT_EQ(D("-12.9").to_i64(), -12);
  EXPECT_EQ(D("12.9").to_i64(), 12);
  EXPECT_EQ(D("9223372036854775807").to_i64(), INT64_MAX);
  EXPECT_EQ(D("-9223372036854775808.7").to_i64(), INT64_MIN);
  EXPECT_FALSE(D("9223372036854775808").to_i64());
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_u64(UINT64_MAX).to_string(), "18446744073709551615");
  EXPECT_EQ(D("3").negated().to_string(), "-3");
  EXPECT_EQ(D("0").negated().to_string(), "0");
  EXPECT_EQ(D("-3.10").abs().to_string(), "3.10");
  EXPECT_FALSE(Decimal::from_parts(static_cast<unsigned __int128>(1) << 96, 0, false));
  EXPECT_FALSE(Decimal::from_parts(1, 29, false));
  EXPECT_EQ(Decimal::from_parts(5, 3, true)->to_string(), "-0.005");
}

// As the table shows, moderate doubles give their shortest reading-back digits (0.1, 1/3 to 16
// places). 1e28 and 9007199254740993, which reads as 2^53, give the binary value's exact integer,
// and magnitudes too small for 28 places become 0.
TEST(DecimalFloat, FromDouble) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.1, "0.1"},
      {2.5, "2.5"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "0"},
      {-1.25, "-1.25"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.3, "0.3"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {1e-30, "0"},
      {5e-324, "0"},
      // Below the 28th fractional place digits go one at a time, halves up,
      // down to the last one: 4.9e-29 rounds to 5e-29 and that to 1e-28.
      {4.4e-29, "0"},
      {4.9e-29, "0.0000000000000000000000000001"},
      {5e-29, "0.0000000000000000000000000001"},
      {6.45e-29, "0.0000000000000000000000000001"},
      {9e-29, "0.0000000000000000000000000001"},
      {-9e-29, "-0.0000000000000000000000000001"},
      {1e-28, "0.0000000000000000000000000001"},
      {1.45e-28, "0.0000000000000000000000000002"},
      {1.5e-28, "0.0000000000000000000000000002"},
      {5e-30, "0"},
      {1e28, "9999999999999999583119736832"},
      {9007199254740993.0, "9007199254740992"},
      {4503599627370497.5, "4503599627370498"},
      {79228162514264327000000000000.0, "79228162514264328797450928128"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::from_f64(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  // NaN, both infinities, and magnitudes at or above 2^96 have no Decimal.
  for (double bad : {1e30, -1e30, 79228162514264337593543950336.0, std::nan(""),
                     std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(Decimal::from_f64(bad)) << bad;
  }
}

// to_f64 must return the double nearest the exact digits. 9007199254740993 lies midway between
// 2^53 and 2^53 + 2 and lands on the even 2^53.
TEST(DecimalFloat, ToDouble) {
  const struct {
    const char* in;
    double out;
  } cases[] = {
      {"0.1", 0.1},
      {"2.5", 2.5},
      {"100", 100.0},
      {"-0.3", -0.3},
      {"12.50", 12.5},
      {"1.000", 1.0},
      // The nearest double to the exact digits, never one unit beside it.
      {"0.3333333333333333333333333333", 0.3333333333333333333333333333},
      {"123456789.987654321", 123456789.987654321},
      {"4193.006824253404", 4193.006824253404},
      {"-4193.006824253404", -4193.006824253404},
      {"9007199254740993", 9007199254740992.0},
      {"79228162514264337593543950335", 79228162514264337593543950335.0},
      {"0", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.in).to_f64(), c.out) << c.in;
  }
  // Round trip through the float conversion.
  for (double v : {0.1, 0.2, 0.7, 1.1, 2.675, 1e-5, 1234.5678, -98.76}) {
    EXPECT_EQ(Decimal::from_f64(v).value().to_f64(), v) << v;
  }
  // -0.0 converts to positive zero, matching its unsigned printed text.
  EXPECT_FALSE(std::signbit(D("-0.0").to_f64()));
}

// Every decimal converts to the double its text reads as, including those
// the conversion divides directly (mantissa up to 2^53, scale up to 22) and
// their neighbours just outside.
TEST(Decimal, ToF64EqualsReadingTheText) {
  // The fixed seed keeps the 200000 cases repeatable.
  std::mt19937_64 rng(12345);
  const uint64_t limit = uint64_t{1} << 53;
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    // When i is a multiple of 4 the mantissa is 2^53 + 1, 2^53 or 2^53 - 1. Other odd i give any
    // value up to 2^53, and the remaining cases stay below one million.
    uint64_t m = i % 4 == 0 ? limit - (bits % 3) + 1 : bits % (i % 2 ? limit + 1 : 1000000);
    auto scale = static_cast<uint32_t>(rng() % 26);
    auto d = Decimal::from_parts(m, scale, bits & 1);
    ASSERT_TRUE(d);
    // The printed text, not the parts, is the reference input, so this also relies on to_string
    // being exact.
    const std::string text = d->to_string();
    double expected = 0;
    // from_chars gives the correctly rounded double for the text and serves as the expected value.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(d->to_f64(), expected) << text;
  }
}

}  // namespace
}  // namespace mq
