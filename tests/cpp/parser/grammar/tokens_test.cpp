// Tokens and literals.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Checks the token and literal rules on their own: identifiers, strings, numbers, versions,
// booleans, times, quantities, intervals, arrays, objects and string arrays. Results go through
// check_shapes, where "partial n" shows how many bytes a rule takes before stopping. Direct parses
// then check where a bad escape is reported and that node text keeps the source exactly.
TEST(Tokens, Identifiers) {
  // Letters and digits from any script count, and so does a superscript number. A digit cannot
  // start a name. "policy" is a plain identifier at this level, and "a-b" stops after one byte.
  check_shapes({
      {R::identifier, "_", "identifier"},
      {R::identifier, "_1", "identifier"},
      {R::identifier, "\u540D\u524D", "identifier"},
      {R::identifier, "caf\u00E9_\u0661", "identifier"},  // letter, underscore, Arabic-Indic digit
      {R::identifier, "a\u00B2", "identifier"},           // superscript two is a number
      {R::identifier, "1a", "reject"},
      {R::identifier, "a-b", "partial 1"},
      {R::identifier, "policy", "identifier"},
  });
}

TEST(Tokens, StringLiterals) {
  check_shapes({
      {R::string_literal, "\"\"", "string_literal"},
      {R::string_literal, "\"a\nb\tc\"", "string_literal"},
      {R::string_literal, "\"\\\\ \\\" \\n \\r \\t\"", "string_literal"},
      {R::string_literal, "\"\\u{1F600}\"", "string_literal"},
      {R::string_literal, "\"\\u{FFFFFF}\"", "string_literal"},
      {R::string_literal, "\"\\u{1234567}\"", "reject"},
      {R::string_literal, "\"\\u{}\"", "reject"},
      {R::string_literal, "\"\\u1F600\"", "reject"},
      {R::string_literal, "\"\\q\"", "reject"},
      {R::string_literal, "\"\\/\"", "reject"},
      {R::string_literal, "\"\\b\"", "reject"},
      {R::string_literal, "\"\\f\"", "reject"},
      {R::string_literal, "\"\\'\"", "reject"},
      {R::string_literal, "\"\\0\"", "reject"},
      {R::string_literal, "\"open", "reject"},
      {R::multiline_string, "\"\"\"\"\"\"", "multiline_string"},
      {R::multiline_string, "\"\"\"\"x\"\"\"", "multiline_string"},
      {R::multiline_string, "\"\"\"a \\n \"quoted\" \\\n\"\"\"", "multiline_string"},
      {R::multiline_string, "\"\"\"never closed", "reject"},
      // An unclosed triple quote: the empty string of its first two quotes.
      {R::name, "\"\"\"abc", "partial 2"},
      {R::name, "\"\"\"abc\"\"\"", "name(multiline_string)"},
  });
  // Bad escapes are reported at the start of the token, never inside it.
  auto bad = LanguageParser::parse(R::program, "cell \"a\\qb\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "expected name");
  EXPECT_EQ(bad.error().column, 6u);
}

TEST(Tokens, NumbersVersionsBooleans) {
  // A minus must touch the digits, and no plus is allowed. A point needs digits on both sides, so
  // "5." stops after 1 byte, and there is no exponent. Versions need exactly three parts. Booleans
  // ignore case and need no word end, so "trueish" stops after 4 bytes.
  check_shapes({
      {R::number, "-0", "number"},
      {R::number, "007", "number"},
      {R::number, "1.50", "number"},
      {R::number, "+1", "reject"},
      {R::number, ".5", "reject"},
      {R::number, "- 1", "reject"},
      {R::number, "5.", "partial 1"},
      {R::number, "1e3", "partial 1"},
      {R::number, "1.2.3", "partial 3"},
      {R::unsigned_integer, "42", "unsigned_integer"},
      {R::unsigned_integer, "-1", "reject"},
      {R::version, "1.2.3", "version"},
      {R::version, "01.002.3", "version"},
      {R::version, "1.2", "reject"},
      {R::version, "1.2.3-beta", "partial 5"},
      {R::boolean, "TRUE", "boolean"},
      {R::boolean, "False", "boolean"},
      {R::boolean, "trueish", "partial 4"},
  });
}

TEST(Tokens, TimeLiterals) {
  // Only the shape is checked, not the ranges, so all nines pass. Seconds are required, with Z or
  // an offset; fractions and a lowercase T or Z are rejected. Under literal, a time-shaped string
  // becomes time_literal and any other string string_literal.
  check_shapes({
      {R::time_literal, "\"2024-05-01T10:30:00Z\"", "time_literal"},
      {R::time_literal, "\"2024-05-01T10:30:00+02:00\"", "time_literal"},
      {R::time_literal, "\"9999-99-99T99:99:99Z\"", "time_literal"},
      {R::time_literal, "\"2024-05-01\"", "reject"},
      {R::time_literal, "\"2024-05-01T10:30:00\"", "reject"},
      {R::time_literal, "\"2024-05-01T10:30:00.5Z\"", "reject"},
      {R::time_literal, "\"2024-05-01t10:30:00z\"", "reject"},
      {R::literal, "\"2024-05-01T10:30:00Z\"", "literal(time_literal)"},
      {R::literal, "\"2024-05-01\"", "literal(string_literal)"},
  });
}

TEST(Tokens, LiteralChoice) {
  // A quantity is a number then a string, with blanks, a comment or nothing between them. Interval
  // ignores case and needs two strings. Arrays allow one trailing comma but no empty slots,
  // missing commas or bare names.
  check_shapes({
      {R::literal, "\"\"\"m\"\"\"", "literal(multiline_string)"},
      {R::literal, "5 \"kg\"", "literal(quantity_literal(number string_literal))"},
      {R::literal, "5// unit follows\n\"kg\"", "literal(quantity_literal(number string_literal))"},
      {R::literal, "-2.5\"kg\"", "literal(quantity_literal(number string_literal))"},
      {R::literal, "5", "literal(number)"},
      {R::literal, "-5", "literal(number)"},
      {R::literal, "fAlSe", "literal(boolean)"},
      {R::literal, "Interval ( \"2024-01-01T00:00:00Z\" , \"b\" )",
       "literal(interval_literal(string_literal string_literal))"},
      {R::literal, "interval(\"a\")", "reject"},
      {R::literal, "[]", "literal(array_literal)"},
      {R::literal, "[1, 2,]", "literal(array_literal(literal(number) literal(number)))"},
      {R::literal, "[[1], [\"a\", true]]",
       "literal(array_literal(literal(array_literal(literal(number))) "
       "literal(array_literal(literal(string_literal) literal(boolean)))))"},
      {R::literal, "[,]", "reject"},
      {R::literal, "[1,,2]", "reject"},
      {R::literal, "[1 2]", "reject"},
      {R::literal, "[x]", "reject"},
  });
}

TEST(Tokens, ObjectsAndStringArrays) {
  // Object keys must be quoted. The comma between entries may be left out, and one trailing comma
  // is allowed but a leading or doubled one is not. A string array needs at least one element and,
  // unlike an array literal, takes no trailing comma.
  check_shapes({
      {R::object_literal, "{}", "object_literal"},
      {R::object_literal, "{\"a\": 1, \"b\": true}",
       "object_literal(string_literal annotation_value(number) string_literal annotation_value(boolean))"},
      {R::object_literal, "{\"a\": 1 \"b\": 2}", "ok"},
      {R::object_literal, "{\"a\": [\"x\"],}", "object_literal(string_literal annotation_value(string_array(string_literal)))"},
      {R::object_literal, "{, \"a\": 1}", "reject"},
      {R::object_literal, "{a: 1}", "reject"},
      {R::object_literal, "{\"a\": 1,, \"b\": 2}", "reject"},
      {R::string_array, "[\"a\"]", "string_array(string_literal)"},
      {R::string_array, "[\"a\" , \"b\"]", "string_array(string_literal string_literal)"},
      {R::string_array, "[]", "reject"},
      {R::string_array, "[\"a\",]", "reject"},
      {R::annotation_value, "-1", "annotation_value(number)"},
  });
}

TEST(Tokens, NodeTextKeepsDelimitersAndCase) {
  auto s = LanguageParser::parse(R::literal, "\"a\\\"b\"");
  ASSERT_TRUE(s);
  // The text keeps the quotes and the backslash as written, with no unescaping.
  EXPECT_EQ(child(s->root(), 0).text(), "\"a\\\"b\"");
  auto q = LanguageParser::parse(R::literal, "-2.5 \"kg\"");
  ASSERT_TRUE(q);
  auto number = find(q->root(), R::number);
  ASSERT_TRUE(number);
  // The minus belongs to the number's own text.
  EXPECT_EQ(number->text(), "-2.5");
  auto b = LanguageParser::parse(R::boolean, "TrUe");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->root().text(), "TrUe");
}

}  // namespace
}  // namespace mq::parser::testing
