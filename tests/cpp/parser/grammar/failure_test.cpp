// Failure reports: messages, positions and the framed display form.
#include <gtest/gtest.h>

#include "parser/peg/failure.h"
#include "parser/peg/position.h"
#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

struct FailureCase {
  GrammarRule start;
  std::string_view text;
  std::string_view message;
  size_t line;
  size_t column;
};

TEST(Failure, MessagesAndPositions) {
  const FailureCase cases[] = {
      // Every rule failed where the start rule began: the start rule stands for them.
      {GrammarRule::program, "x", "expected program", 1, 1},
      // Both alternatives of `name` failed at offset 5: `name` replaces them.
      {GrammarRule::program, "cell Foo", "expected name", 1, 6},
      // The furthest rule that began is the first alternative of `name`.
      {GrammarRule::program, "runtime \"abcd\"", "expected multiline_string", 1, 9},
      // Three rules at one offset, listed by rule number.
      {GrammarRule::program, "mount \"a\" version", "expected EOI, declaration, or generic_annotation", 1, 11},
      // A word after a resource is first tried as a unit before "in".
      {GrammarRule::program, "resource \"R\" import", "expected in_keyword", 1, 20},
      {GrammarRule::program, "import { A } from \"m\"\n@namespace \"x\"",
       "expected EOI, import_decl, or declaration", 2, 1},
      {GrammarRule::program, "@versions \"1\"", "expected string_literal", 1, 9},
      // Columns count characters; CRLF ends a line.
      {GrammarRule::program, "@namespace \"n\"\r\ncell \"\xC3\xA9\" Foo",
       "expected EOI, declaration, or generic_annotation", 2, 10},
      // An expression text must begin with the expression: no skip before it.
      {GrammarRule::expression, " a", "expected primary_expr", 1, 1},
  };
  for (const auto& c : cases) {
    auto r = LanguageParser::parse(c.start, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

TEST(Failure, ListsAreSortedByRuleNumber) {
  auto r = LanguageParser::parse(GrammarRule::program, "mount \"a\" version");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().offset, 10u);
  EXPECT_EQ(r.error().expected,
            (std::vector<GrammarRule>{GrammarRule::EOI, GrammarRule::declaration,
                                      GrammarRule::generic_annotation}));
  EXPECT_TRUE(r.error().unexpected.empty());
}

TEST(Failure, MessageForms) {
  EXPECT_EQ(failure_message({"a"}, {}), "expected a");
  EXPECT_EQ(failure_message({"a", "b"}, {}), "expected a or b");
  EXPECT_EQ(failure_message({"a", "b", "c"}, {}), "expected a, b, or c");
  EXPECT_EQ(failure_message({"a"}, {"u", "v"}), "unexpected u or v; expected a");
  EXPECT_EQ(failure_message({}, {"u", "v", "w", "z"}), "unexpected u, v, w, or z");
  EXPECT_EQ(failure_message({}, {}), "unknown parsing error");
}

TEST(Failure, LineAndColumn) {
  struct Case {
    std::string_view text;
    size_t offset;
    LineColumn expected;
  };
  const Case cases[] = {
      {"", 0, {1, 1}},
      {"abc", 2, {1, 3}},
      {"a\nb", 2, {2, 1}},
      {"a\r\nb", 3, {2, 1}},
      {"a\r\nb", 2, {1, 3}},   // between CR and LF: the CR is still on line 1
      {"a\rb", 2, {1, 3}},     // a lone CR is an ordinary character
      {"\t\tx", 2, {1, 3}},    // a tab is one character
      {"x\xC3\xA9y", 3, {1, 3}},
      {"a\xC3\xA9 z", 4, {1, 4}},  // three characters, one of two bytes: column 4, byte 4
      {"\xF0\x9F\x98\x80\n\xE4\xB8\xAD!", 8, {2, 2}},
      {"\xFF\xFEq", 2, {1, 3}},  // malformed bytes count one each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_column(c.text, c.offset), c.expected) << c.offset << " in " << c.text;
  }
}

TEST(Failure, DisplayForm) {
  auto r = LanguageParser::parse(GrammarRule::program, "cell Foo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            " --> 1:6\n"
            "  |\n"
            "1 | cell Foo\n"
            "  |      ^---\n"
            "  |\n"
            "  = expected name");

  // Tabs before the column stay tabs in the marker; the line number sets the
  // width of the frame.
  std::string text(9, '\n');
  text += "\tcell Foo\n";
  auto tab = LanguageParser::parse(GrammarRule::program, text);
  ASSERT_FALSE(tab);
  EXPECT_EQ(tab.error().display(),
            "  --> 10:7\n"
            "   |\n"
            "10 | \tcell Foo\n"
            "   | \t     ^---\n"
            "   |\n"
            "   = expected name");
}

TEST(Failure, ShownLineMakesBreaksVisibleOnlyWhenThePositionIsOnOne) {
  EXPECT_EQ(shown_line_at("ab\r\ncd", 2), "ab\u240D\u240A");
  EXPECT_EQ(shown_line_at("ab\r\ncd", 3), "ab\u240D\u240A");
  EXPECT_EQ(shown_line_at("ab\r\ncd", 1), "ab");
  EXPECT_EQ(shown_line_at("ab\r\ncd", 4), "cd");
  EXPECT_EQ(shown_line_at("ab\r\ncd", 6), "cd");
  EXPECT_EQ(shown_line_at("a\rb\nc", 0), "ab");
  EXPECT_EQ(shown_line_at("", 0), "");

  ParseFailure f = make_failure("ab\r\ncd", 2, {GrammarRule::EOI}, {}, "expected EOI");
  EXPECT_EQ(f.display(),
            " --> 1:3\n"
            "  |\n"
            "1 | ab\u240D\u240A\n"
            "  |   ^---\n"
            "  |\n"
            "  = expected EOI");
}

}  // namespace
}  // namespace mq::parser::testing
