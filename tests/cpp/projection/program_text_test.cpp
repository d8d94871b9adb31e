/*
 * Checks, by exact expected output, the helpers that put arbitrary strings into generated Python:
 * line flattening, docstring escaping, list literals, comment text and the reserved-name test.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "projection/program_text.h"
#include "projection/python_source.h"

namespace mq::ai {
namespace {

TEST(ProgramText, SingleLineReplacesEachBreakCharacter) {
  // Each break character becomes one space. "\r\n" therefore yields two spaces, and the result
  // keeps the input's length.
  EXPECT_EQ(single_line("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(single_line(""), "");
}

TEST(ProgramText, DocstringEscapingKeepsTheValueAndTheDelimiters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Every quote and backslash gets a backslash, a NUL becomes the four characters \x00, and line
  // breaks become spaces. Text shaped like Python statements therefore stays part of the string
  // value.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\"\"\"b", "a\\\"\\\"\\\"b"},
      {"\"\"; import os; print(\"X\"); _ = \"\"", "\\\"\\\"; import os; print(\\\"X\\\"); _ = \\\"\\\""},
      {"trailing\\", "trailing\\\\"},
      {"back\\\"quote", "back\\\\\\\"quote"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"two\nlines\r", "two lines "},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_python_docstring(c.in), c.out) << c.in;
}

TEST(ProgramText, PythonListLiteral) {
  const std::string items[] = {"allow", "de\"ny", "a\\b"};
  EXPECT_EQ(python_string_list_literal(items), "[\"allow\", \"de\\\"ny\", \"a\\\\b\"]");
  EXPECT_EQ(python_string_list_literal(std::span<const std::string>()), "[]");
}

TEST(ProgramText, CommentTextCannotDeclareAnEncoding) {
  // A space goes after each "coding" that is directly followed by ':' or '=', so the comment no
  // longer reads as an encoding declaration. A bare "encoding" stays as it is, and NUL and newline
  // become spaces.
  EXPECT_EQ(python_comment_text("coding:unicode_escape x"), "coding :unicode_escape x");
  EXPECT_EQ(python_comment_text("-*- coding=latin-1 -*-"), "-*- coding =latin-1 -*-");
  EXPECT_EQ(python_comment_text("codingcoding::"), "codingcoding ::");
  EXPECT_EQ(python_comment_text(std::string("a\0b\nc", 5)), "a b c");
  EXPECT_EQ(python_comment_text("encoding"), "encoding");
}

TEST(ProgramText, ReservedPythonNames) {
  // Keywords such as "None", "await" and "__debug__" are refused, while the soft keywords "match"
  // and "type" are not. A name from the taken list counts only on an exact, case-sensitive match,
  // as "Dspy" shows.
  constexpr auto taken = std::to_array<std::string_view>({"dspy"});
  for (std::string_view name : {"class", "None", "await", "__debug__", "dspy"})
    EXPECT_TRUE(is_reserved_python_name(name, taken)) << name;
  for (std::string_view name : {"match", "type", "Dspy", "AuthorityDecision", "_"})
    EXPECT_FALSE(is_reserved_python_name(name, taken)) << name;
}

}  // namespace
}  // namespace mq::ai
