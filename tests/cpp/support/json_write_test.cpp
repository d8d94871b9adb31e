/*
 * Tests for turning JSON values into text. `double_text` is checked against fixed cases and
 * against `reference_double_text`, which rebuilds the float rule from the shortest round-trip
 * digits of `std::to_chars`. Generated doubles sweep digit counts and point positions through that
 * reference. Other tests check string escaping and its predicted size, canonical output with
 * sorted keys, the two-space pretty form, the streaming `Writer`, and value equality. `parse` from
 * the reader is used to build inputs and to read written text back.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/json_read.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

// Pairs a double with the exact text `double_text` must produce for it.
struct FloatCase {
  double value;
  const char* text;
};

TEST(JsonFloatText, ShortestDigitsInPlainOrScientificForm) {
  const FloatCase cases[] = {
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e-6, "1e-6"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1.0, "1.0"},
      {12.5, "12.5"},
      {0.0015, "0.0015"},
      {1.25e300, "1.25e+300"},
      {-2.5e-300, "-2.5e-300"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789012345.6, "123456789012345.6"},
      {1.5e16, "1.5e+16"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-42.0, "-42.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

// The float rule spelt out from the shortest round-trip digits.
std::string reference_double_text(double d) {
  // `d == 0` also holds for -0.0, so `signbit` chooses which zero is written.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char sci[64];
  // Scientific form with no precision gives the shortest digits that read back to `d`; 12.5 gives
  // "1.25e+01".
  char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  std::string text(sci, end);
  std::string out = text[0] == '-' ? "-" : "";
  if (text[0] == '-') text.erase(0, 1);
  // `digits` is the mantissa without its point: "1.25e+01" gives digits "125" and exp 1.
  const size_t e = text.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  const int exp = std::stoi(text.substr(e + 1));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Exponents below -5 or above 15 use scientific form with an explicit sign and no leading
  // exponent zeros: 1e16 gives "1e+16" and 1e-6 gives "1e-6". 0.00001 (exp -5) and 1e15 stay
  // plain.
  if (exp < -5 || exp > 15) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
  }
  // For 0.0015, exp is -3 and digits are "15", so two zeros follow "0." and the result is
  // "0.0015".
  if (exp < 0) return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  // `whole` counts digits before the point. For 100.0, digits "1" and exp 2 give whole 3, so zeros
  // are padded and the result is "100.0". For 12.5, whole 2 splits "125" into "12.5".
  const size_t whole = static_cast<size_t>(exp) + 1;
  if (whole >= digits.size()) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Doubles read from short decimals are written from their whole part and
// fraction digits; every count of fraction digits, whole parts from none
// to sixteen digits, fractions that start with zeros (up to the five that
// plain notation allows, and past them) and that end in zeros must come
// out as the rule says, as must the doubles the short way refuses.
TEST(JsonFloatText, ShortDecimalsAsTheRuleSays) {
  std::vector<double> values = {9007199254740991.0, 9007199254740992.0, 999999999999999.9, 0.00001, 0.000012345,
                                0.0000099999,       0.0000123456789012, 1e-5,              1.5e-5,  123456.0,
                                0.1 + 0.2,          1e15 + 0.5,         5e-324,            1e22,    1e23};
  // A fixed-seed 64-bit linear congruential generator keeps the drawn cases the same on every run.
  // The shift drops the low bits, which cycle quickly.
  uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  for (int digits = 1; digits <= 17; ++digits) {
    for (int point = -8; point <= 18; ++point) {
      for (int i = 0; i < 20; ++i) {
        // The text keeps at most `digits` leading characters of `m`.
        uint64_t m = next() % 100000000000000000ULL;
        std::string text = std::to_string(m).substr(0, static_cast<size_t>(digits));
        // Every fourth case ends in zero so that trailing zeros are covered.
        if (i % 4 == 0) text.back() = '0';
        // With `digits` characters, the exponent leaves `point` digits before the point: "12345"
        // with point 2 becomes 12345e-3, or 12.345. A negative `point` gives fractions that start
        // with zeros.
        double d = std::stod(text + "e" + std::to_string(point - digits));
        values.push_back(d);
        values.push_back(-d);
      }
    }
  }
  // On a mismatch, the double is printed in hex so its exact bits show.
  for (double d : values) EXPECT_EQ(double_text(d), reference_double_text(d)) << std::hexfloat << d;
}

// A short decimal's whole part is taken from the double itself: fractions
// of nines, a last unit short of the next integer, and fractions of a
// single last unit, at every count of fraction digits and whole parts of
// every width, plus digits just below 2^53, must keep their whole part.
TEST(JsonFloatText, FractionsNextToAnIntegerKeepTheirWholePart) {
  std::vector<double> values;
  for (int k = 1; k <= 15; ++k) {
    for (int width = 0; width + k <= 16; ++width) {
      // Whole parts are all nines of the given width or a one followed by zeros. Width 0 uses "0".
      for (const std::string& whole :
           {width == 0 ? std::string("0") : std::string(static_cast<size_t>(width), '9'),
            width == 0 ? std::string("0") : "1" + std::string(static_cast<size_t>(width - 1), '0')}) {
        // Fractions are k nines, nines ending in 8, or zeros ending in 1.
        for (const std::string& fraction : {std::string(static_cast<size_t>(k), '9'),
                                            std::string(static_cast<size_t>(k - 1), '9') + "8",
                                            std::string(static_cast<size_t>(k - 1), '0') + "1"}) {
          const double d = std::stod(whole + "." + fraction);
          values.push_back(d);
          values.push_back(-d);
        }
      }
    }
    // Integers just below 2^53 are scaled down by 10^k so that their digits fill a double's
    // precision.
    for (uint64_t below = 1; below <= 4; ++below)
      values.push_back(static_cast<double>((uint64_t{1} << 53) - below) / std::pow(10.0, k));
  }
  for (double d : values) EXPECT_EQ(double_text(d), reference_double_text(d)) << std::hexfloat << d;
}

TEST(JsonFloatText, ReadsBackToTheSameDouble) {
  // 9007199254740993.0 is not exactly a double. The literal rounds to a nearby one, and that
  // double must read back unchanged.
  for (double d : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e20, 1e-300 / 7, 123.456e-10, 9007199254740993.0}) {
    auto v = parse(double_text(d));
    ASSERT_TRUE(v.has_value()) << double_text(d);
    EXPECT_EQ(v->as_f64(), d);
  }
}

TEST(JsonStringEscape, OnlyQuoteBackslashAndControlBytes) {
  std::string out;
  write_string(out, "a\tb\"c\\d\x01\x1f\b\f\n\r/\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\tb\\\"c\\\\d\\u0001\\u001f\\b\\f\\n\\r/\x7f\xc3\xa9\"");
  out.clear();
  // The explicit length keeps the NUL byte that a C string would end at.
  write_string(out, std::string_view("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
  // Long strings, every byte escaped, through every writer.
  std::string raw(5000, '\x01');
  std::string want = "\"";
  for (int i = 0; i < 5000; ++i) want += "\\u0001";
  want += "\"";
  // `out` starts with "x" to show that `write_string` appends rather than replaces.
  out = "x";
  write_string(out, raw);
  EXPECT_EQ(out, "x" + want);
  EXPECT_EQ(to_compact(Value(raw)), want);
  EXPECT_EQ(to_pretty(Value(Array{Value(raw)})), "[\n  " + want + "\n]");
  Writer w;
  w.string(raw);
  EXPECT_EQ(w.str(), want);
}

TEST(JsonStringEscape, TextSizeIsTheLengthWritten) {
  std::string every_byte;
  // Covers all 256 byte values, escaped or not.
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string_view cases[] = {"", "plain", "a\tb\"c\\d\x01\x1f\b\f\n\r/\x7f\xc3\xa9",
                                    std::string_view("\0", 1), every_byte};
  for (std::string_view s : cases) {
    std::string out;
    write_string(out, s);
    // The predicted size must match the written text exactly, quotes included.
    EXPECT_EQ(string_text_size(s), out.size()) << s;
  }
}

TEST(JsonCanonical, KeysInByteOrderAtEveryDepthArraysKeepOrder) {
  // Byte order puts "B" before lowercase keys, "a" before "ab", and the two-byte UTF-8 "é" last.
  // Keys nested inside an array are sorted too.
  auto v = parse(R"({"b":1,"a":[{"z":null,"y":true}],"B":2,"ab":{"d":-3,"c":1.0},"é":0,"z":"x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(canonical_json_string(*v),
            R"({"B":2,"a":[{"y":true,"z":null}],"ab":{"c":1.0,"d":-3},"b":1,"z":"x","é":0})");
  // Canonicalizing first must not change the canonical text.
  EXPECT_EQ(canonical_json_string(canonicalize_json_value(*v)), canonical_json_string(*v));
  EXPECT_EQ(canonical_json_string(*parse("[2,1]")), "[2,1]");
}

TEST(JsonCanonical, NumbersKeepTheirKind) {
  // An empty expected text means parsing must fail, as 1E400 overflows. 1e-400 underflows to a
  // zero of its sign. Integers past the u64 or i64 range become doubles.
  const std::pair<const char*, const char*> cases[] = {
      {"1.0", "1.0"}, {"1e2", "100.0"},     {"10", "10"},   {"-3", "-3"},
      {"-0", "-0.0"}, {"1E400", ""},        {"0.000001", "1e-6"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1e-400", "0.0"},    {"-1e-400", "-0.0"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    if (*want == 0) {
      EXPECT_FALSE(v.has_value()) << in;
      continue;
    }
    ASSERT_TRUE(v.has_value()) << in << ": " << v.error().message();
    EXPECT_EQ(to_compact(*v), want) << in;
  }
  // Non-negative integers parse as U64 and negative ones as I64, while a point or exponent makes
  // F64.
  EXPECT_EQ(parse("10")->kind(), Kind::U64);
  EXPECT_EQ(parse("-3")->kind(), Kind::I64);
  EXPECT_EQ(parse("1.0")->kind(), Kind::F64);
  EXPECT_EQ(Value(-1).kind(), Kind::I64);
  EXPECT_EQ(Value(1).kind(), Kind::U64);
}

TEST(JsonPretty, TwoSpaceIndentAndEmptyContainers) {
  auto v = parse(R"({"b":[1,{"c":[]}],"a":{},"d":"x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_pretty(*v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": []\n"
            "    }\n"
            "  ],\n"
            "  \"d\": \"x\"\n"
            "}");
  EXPECT_EQ(to_pretty(Value(Array{})), "[]");
  EXPECT_EQ(to_pretty(Value(1.5)), "1.5");
}

TEST(JsonWriter, MembersInWrittenOrderCompactAndPretty) {
  auto build = [](Writer& w) {
    w.begin_object().key("z").u64(1).key("a").begin_array().i64(-2).f64(3.0).null().boolean(true).end_array();
    // Keys written through `key` keep their written order. The parsed value passed to `value`
    // comes out with its keys sorted, "x" before "y". `raw` inserts its text unchanged, even in
    // pretty style.
    w.key("e").begin_object().end_object().key("s").string("q\"").key("v").value(*parse(R"({"y":[],"x":1})"));
    w.key("r").raw("[1,2]").end_object();
  };
  Writer compact;
  build(compact);
  EXPECT_EQ(compact.str(), R"({"z":1,"a":[-2,3.0,null,true],"e":{},"s":"q\"","v":{"x":1,"y":[]},"r":[1,2]})");
  Writer pretty(Writer::Style::Pretty);
  build(pretty);
  EXPECT_EQ(pretty.str(),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": [\n"
            "    -2,\n"
            "    3.0,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"e\": {},\n"
            "  \"s\": \"q\\\"\",\n"
            "  \"v\": {\n"
            "    \"x\": 1,\n"
            "    \"y\": []\n"
            "  },\n"
            "  \"r\": [1,2]\n"
            "}");
}

TEST(JsonValue, EqualityFindAndConversion) {
  auto a = parse(R"({"k":[1,-1,1.5,"s",null,false]})");
  auto b = parse(R"({ "k" : [1, -1, 1.5, "s", null, false] })");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // 1 and 1.0 differ because their kinds differ, while 0.0 and -0.0 compare equal.
  EXPECT_NE(*parse("1"), *parse("1.0"));
  EXPECT_EQ(*parse("0.0"), *parse("-0.0"));
  ASSERT_NE(a->find("k"), nullptr);
  EXPECT_EQ(a->find("missing"), nullptr);
  // `find` on a value that is not an object returns nullptr instead of throwing.
  EXPECT_EQ(Value(1).find("k"), nullptr);
  EXPECT_EQ(a->find("k")->as_array().at(1).to_f64(), -1.0);
  EXPECT_EQ(Value(uint64_t{7}).to_f64(), 7.0);
}

}  // namespace
}  // namespace mq::json
