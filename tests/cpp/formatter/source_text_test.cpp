/*
 * Tests the formatter's text output. Numbers are written in plain digits with no exponent, and
 * `Decimal` must read them back to the same double. Time-shaped and version-shaped strings are
 * recognised, string literals are escaped, and values are written both as JSON and as literals. A
 * 100000-deep array is written and torn down without recursion, and only the comment block before
 * the first code line is collected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formatter/comments.h"
#include "formatter/source_text.h"
#include "support/decimal.h"

namespace mq::formatter {
namespace {

// Writes one double through `append_number` into a fresh string.
std::string number(double d) {
  std::string out;
  append_number(out, json::Value(d));
  return out;
}

TEST(SourceText, NumbersNeverUseExponentsAndReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5.0"},
      {-0.25, "-0.25"},
      {1e16, "10000000000000000"},
      {-2.5e20, "-250000000000000000000"},
      {1e-7, "0.0000001"},
      {-1.5e-9, "-0.0000000015"},
      {1.2345678901234567e-6, "0.0000012345678901234567"},
  };
  // Each case is checked twice: for its exact text, and for parsing back to the same double.
  for (const auto& c : cases) {
    EXPECT_EQ(number(c.value), c.text);
    auto back = Decimal::parse(number(c.value));
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(back->to_f64(), c.value) << c.text;
  }
}

TEST(SourceText, LargestDecimalStaysReadable) {
  // The double nearest this text must still come out as digits that parse back to it.
  double largest = Decimal::parse("79228162514264337593543950335")->to_f64();
  std::string text = number(largest);
  auto back = Decimal::parse(text);
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_EQ(back->to_f64(), largest);
}

TEST(SourceText, TimeShapeAndVersions) {
  EXPECT_TRUE(has_time_shape("2024-01-01T00:00:00Z"));
  // Only the shape is checked, so out-of-range fields like month 99 pass.
  EXPECT_TRUE(has_time_shape("9999-99-99T99:99:99-02:30"));
  EXPECT_FALSE(has_time_shape("2024-01-01T00:00:00"));
  // Fractional seconds fail the shape.
  EXPECT_FALSE(has_time_shape("2024-01-01T00:00:00.5Z"));
  EXPECT_FALSE(has_time_shape("2024-01-01t00:00:00z"));
  EXPECT_FALSE(has_time_shape("2024-01-01T00:00:00Zx"));

  EXPECT_TRUE(is_version_text("1.2.3"));
  // Exactly three runs of digits separated by dots; leading zeros are allowed.
  EXPECT_TRUE(is_version_text("01.002.3"));
  EXPECT_FALSE(is_version_text("1.2"));
  EXPECT_FALSE(is_version_text("1.2.3.4"));
  EXPECT_FALSE(is_version_text("ault"));
  EXPECT_FALSE(is_version_text("1..3"));
}

TEST(SourceText, StringsAndValues) {
  std::string out;
  append_string_literal(out, "a\t\"b\"\\\n\r\x01z");
  // Only tab, quote, backslash, newline and CR are escaped; the 0x01 byte stays raw.
  EXPECT_EQ(out, "\"a\\t\\\"b\\\"\\\\\\n\\r\x01z\"");

  json::Object inner;
  inner["t"] = json::Value("2024-01-01T00:00:00Z");
  json::Object outer;
  outer["b"] = json::Value(json::Array{json::Value(1e17), json::Value(true)});
  outer["a"] = json::Value(std::move(inner));
  std::string annotation;
  append_json_value(annotation, json::Value(outer));
  // "a" comes out before "b" though "b" was set first, and 1e17 is written as plain digits.
  EXPECT_EQ(annotation, "{\"a\":{\"t\":\"2024-01-01T00:00:00Z\"},\"b\":[100000000000000000,true]}");
  std::string literal;
  append_literal_value(literal, json::Value(outer));
  // The literal form differs only in wrapping the time-shaped string in triple quotes.
  EXPECT_EQ(literal, "{\"a\":{\"t\":\"\"\"2024-01-01T00:00:00Z\"\"\"},\"b\":[100000000000000000,true]}");
}

TEST(SourceText, DeeplyNestedValuesDoNotRecurse) {
  json::Value v(json::Array{});
  for (int i = 0; i < 100000; ++i) {
    json::Array wrapper;
    wrapper.push_back(std::move(v));
    v = json::Value(std::move(wrapper));
  }
  std::string out;
  append_json_value(out, v);
  // Each of the 100001 arrays adds one "[" and one "]".
  EXPECT_EQ(out.size(), 2u * 100001u);
  // Tear down without recursing through 100000 levels either.
  std::vector<json::Value> pending;
  pending.push_back(std::move(v));
  // Each array's elements are moved out before it is destroyed, so no destructor recurses deeply.
  while (!pending.empty()) {
    json::Value cur = std::move(pending.back());
    pending.pop_back();
    if (cur.is_array())
      for (auto& e : cur.as_array()) pending.push_back(std::move(e));
  }
}

TEST(Comments, LeadingBlockOnly) {
  // A blank line and a bare "//" stay inside the block, and trailing blanks are trimmed; the code
  // line ends the block.
  auto block = leading_comments("\n  //x\r\n// y \n\n//\ncell \"a\" // after\n// later\n");
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block[0].text, "x");
  EXPECT_EQ(block[0].line, 2u);
  EXPECT_EQ(block[1].text, "y");
  EXPECT_EQ(block[2].text, "");
  EXPECT_EQ(block[2].line, 5u);
  EXPECT_TRUE(leading_comments("cell \"a\"\n// c\n").empty());
  // Everything after the first "//" is kept, including a second "//".
  const auto one = leading_comments("//a // b");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.front().text, "a // b");
  EXPECT_EQ(trim_white_space("\u00a0\t x \u3000"), "x");
}

}  // namespace
}  // namespace mq::formatter
