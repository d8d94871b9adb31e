#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json_read.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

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

TEST(JsonFloatText, ReadsBackToTheSameDouble) {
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
  write_string(out, std::string_view("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
  // Long strings, every byte escaped, through every writer.
  std::string raw(5000, '\x01');
  std::string want = "\"";
  for (int i = 0; i < 5000; ++i) want += "\\u0001";
  want += "\"";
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
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string_view cases[] = {"", "plain", "a\tb\"c\\d\x01\x1f\b\f\n\r/\x7f\xc3\xa9",
                                    std::string_view("\0", 1), every_byte};
  for (std::string_view s : cases) {
    std::string out;
    write_string(out, s);
    EXPECT_EQ(string_text_size(s), out.size()) << s;
  }
}

TEST(JsonCanonical, KeysInByteOrderAtEveryDepthArraysKeepOrder) {
  auto v = parse(R"({"b":1,"a":[{"z":null,"y":true}],"B":2,"ab":{"d":-3,"c":1.0},"é":0,"z":"x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(canonical_json_string(*v),
            R"({"B":2,"a":[{"y":true,"z":null}],"ab":{"c":1.0,"d":-3},"b":1,"z":"x","é":0})");
  EXPECT_EQ(canonical_json_string(canonicalize_json_value(*v)), canonical_json_string(*v));
  EXPECT_EQ(canonical_json_string(*parse("[2,1]")), "[2,1]");
}

TEST(JsonCanonical, NumbersKeepTheirKind) {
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
    ASSERT_TRUE(v.has_value()) << in << ": " << v.error().to_string();
    EXPECT_EQ(to_compact(*v), want) << in;
  }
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
  EXPECT_NE(*parse("1"), *parse("1.0"));
  EXPECT_EQ(*parse("0.0"), *parse("-0.0"));
  ASSERT_NE(a->find("k"), nullptr);
  EXPECT_EQ(a->find("missing"), nullptr);
  EXPECT_EQ(Value(1).find("k"), nullptr);
  EXPECT_EQ(a->find("k")->as_array()[1].to_f64(), -1.0);
  EXPECT_EQ(Value(uint64_t{7}).to_f64(), 7.0);
}

}  // namespace
}  // namespace mq::json
