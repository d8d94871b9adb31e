/*
 * Tests the text reader: each malformed input must fail with one exact message and position, and
 * each accepted input must write back as a fixed compact text. Nesting must stop at a limit
 * without exhausting the stack. Lines start at 1, and the column counts the bytes read so far on
 * the current line, so an error at end of input reports that line's length. The last test damages
 * one document in many ways and asks only that every failure stays positioned and in range.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/json_read.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

struct ErrorCase {
  std::string text;
  std::string message;
};

// Puts all opening tokens before all closing ones, so deep(2, "[", "]") gives "[[]]".
std::string deep(int levels, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonParse, SyntaxErrorsWithPositions) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[fals]", "expected ident at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
      {"[\"\xc0\xaf\\n\", 1]", "invalid unicode code point at line 1 column 7"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {deep(128, "[", "]"), "recursion limit exceeded at line 1 column 128"},
      {deep(128, "{\"a\":", "}"), "recursion limit exceeded at line 1 column 636"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message(), c.message) << c.text;
  }
}

TEST(JsonParse, AcceptsValidDocuments) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n[ 1 , -2 , 3.5 , true , false , null ] ", "[1,-2,3.5,true,false,null]"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\xc3\xa9\xf0\x9f\x98\x80\\u0000\""},
      {"\"\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {deep(127, "[", "]"), deep(127, "[", "]")},
      {"0", "0"},
      {"-0.0e0", "-0.0"},
      {"1E+2", "100.0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse(in);
    ASSERT_TRUE(v.has_value()) << in << ": " << v.error().message();
    EXPECT_EQ(to_compact(*v), want);
  }
}

TEST(JsonParse, DeepNestingFailsWithoutCrashing) {
  // A million unclosed brackets must stop at the depth limit rather than recurse that deep; text
  // holds the bare message without the position suffix.
  std::string s(1'000'000, '[');
  auto v = parse(s);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text, "recursion limit exceeded");
}

TEST(JsonReadError, PositionIsOptional) {
  // The " at line L column C" suffix is added only when the error carries a position, which the
  // fourth field turns on here.
  EXPECT_EQ(unpositioned("missing field `a`").message(), "missing field `a`");
  EXPECT_EQ((ReadError{"x", 2, 5, true}).message(), "x at line 2 column 5");
}

}  // namespace
}  // namespace mq::json

namespace mq::json {
namespace {

// Every prefix and every single-byte change of a document either reads or
// fails with a positioned message; none may crash or read past the text.
TEST(JsonParse, DamagedDocumentsNeverCrash) {
  // The document mixes escapes, a surrogate pair, negative zero and 2^64, one past the largest
  // u64, so damaged copies meet escapes, exponents and an overflowing integer.
  const std::string doc =
      R"({"a":[1,-2.5e-3,true,null,"x\"\u00e9\ud83d\ude00"],"b":{"c":{}},"d":-0,"e":18446744073709551616})";
  const char replacements[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', 'e', '-', '.', '\xff', '\n', 'u'};
  // Success needs nothing further; a failure must carry a non-empty message and a position whose
  // column does not exceed the text's length.
  auto check = [](const std::string& text) {
    auto v = parse(text);
    if (!v) {
      EXPECT_FALSE(v.error().text.empty());
      EXPECT_TRUE(v.error().has_position);
      EXPECT_LE(v.error().column, text.size());
    }
  };
  // Every prefix, from empty to the whole text, so the reader meets end of input in every state.
  for (size_t n = 0; n <= doc.size(); ++n) check(doc.substr(0, n));
  for (size_t i = 0; i < doc.size(); ++i) {
    // Each byte in turn is replaced by every listed one, NUL, 0xFF and newline among them.
    for (char r : replacements) {
      std::string t = doc;
      t[i] = r;
      check(t);
    }
  }
}

}  // namespace
}  // namespace mq::json
