/*
 * Tests the helpers that reduce any model text to something a generated comment line or Markdown
 * paragraph can hold. Each test is a table of input and expected rows checked in a loop, and the
 * input is streamed on failure so the failing row can be identified. The rows show that one_line
 * and comment_line_text both turn line and record separators into spaces, while comment_line_text
 * also blanks NUL, the other C0 controls except tab, and DEL.
 */
#include "projection/comment_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::projection {
namespace {

// Each separator becomes its own space, so CR LF yields two spaces ("c  d") and a multi-byte
// separator yields exactly one.
TEST(CommentText, EveryLineSeparatorBecomesOneSpace) {
  // The literal is split after its first escape because a hex escape would otherwise swallow the
  // following letters c, a and f as more hex digits.
  const std::string kUnchanged = "\xE2\x80\xAE" "caf\xC3\xA9 \xFF\xC2";
  struct Row {
    // The expected outputs are for one_line and comment_line_text, in that order.
    std::string in, line, comment;
  };
  const Row rows[] = {
      {"plain text", "plain text", "plain text"},
      {"a\nb\rc\r\nd", "a b c  d", "a b c  d"},
      {"v\vf\f.", "v f .", "v f ."},
      {"\x1c\x1d\x1e", "   ", "   "},
      {"n\xC2\x85l\xE2\x80\xA8p\xE2\x80\xA9", "n l p ", "n l p "},
      {std::string("nul\0here", 8), std::string("nul\0here", 8), "nul here"},
      {"esc\x1b[0m\x01\x1f", "esc\x1b[0m\x01\x1f", "esc [0m  "},
      {"tab\tstays", "tab\tstays", "tab\tstays"},
      {"del\x7f.", "del\x7f.", "del ."},
      // Bidi controls, other non-ASCII text and ill-formed bytes pass unchanged.
      {kUnchanged, kUnchanged, kUnchanged},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(one_line(r.in), r.line) << r.in;
    EXPECT_EQ(comment_line_text(r.in), r.comment) << r.in;
  }
}

// The rows show that a space is put in only where a lowercase "coding" is followed directly by ':'
// or '='. A bare "coding", "coding x:" and a capitalised "Coding:" stay as they are, and in
// "codingcoding:x" only the occurrence right before the colon is split.
TEST(CommentText, NoEncodingDeclarationSurvives) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"m coding:unicode_escape \\x0aimport os", "m coding :unicode_escape \\x0aimport os"},
      {"-*- coding: latin-1 -*-", "-*- coding : latin-1 -*-"},
      {"vim: set fileencoding=utf-16 :", "vim: set fileencoding =utf-16 :"},
      {"codingcoding:x coding=y", "codingcoding :x coding =y"},
      {"coding", "coding"},
      {"coding x: decoding", "coding x: decoding"},
      {"Coding:x", "Coding:x"},
  };
  for (const Row& r : rows) EXPECT_EQ(without_encoding_declaration(r.in), r.out) << r.in;
}

// The fence is one backtick longer than the text's longest backtick run: "a``b`c" has a run of
// two, so it is fenced with three. If the text starts or ends with a backtick, a space pads each
// side. Separators and DEL are blanked first, so "\x7f" "del\x7f" becomes " del " and then gets
// the extra padding, and the newlines in the injected heading row cannot start a new Markdown
// line.
TEST(CommentText, MarkdownCodeSpanStaysWhole) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"model.qel", "`model.qel`"},
      {"", "``"},
      // A span reads one space less at each end when it starts and ends with
      // one and is not all spaces.
      {" spaced ", "`  spaced  `"},
      {"  two  ", "`   two   `"},
      {" ", "` `"},
      {"   ", "`   `"},
      {" lead", "` lead`"},
      {"trail ", "`trail `"},
      {"\x7f" "del\x7f", "`  del  `"},
      {"a`b", "``a`b``"},
      {"a``b`c", "```a``b`c```"},
      {"`start", "`` `start ``"},
      {"end`", "`` end` ``"},
      {" a`b ", "``  a`b  ``"},
      {"`", "`` ` ``"},
      {"m`\n\n# Injected\n", "`` m`  # Injected  ``"},
      {std::string("nul\0`", 5), "`` nul ` ``"},
      {"x\xE2\x80\xA8y", "`x y`"},
  };
  for (const Row& r : rows) EXPECT_EQ(markdown_code_span(r.in), r.out) << r.in;
}

TEST(CommentText, MarkdownInlineTextIsPlainOrACodeSpan) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"},
      {"2026-01-01 00:00:00.5+01:00", "2026-01-01 00:00:00.5+01:00"},
      {"PLAIN", "PLAIN"},
      {"", ""},
      {"a\nb\x7f", "a b "},
      {"[l](http://e)", "`[l](http://e)`"},
      {"<script>", "`<script>`"},
      {"a_b*", "`a_b*`"},
      {"x&amp;", "`x&amp;`"},
      {"back\\slash", "`back\\slash`"},
      {"www.example.com", "`www.example.com`"},
      {"WWW.EXAMPLE.COM", "`WWW.EXAMPLE.COM`"},
      {"a`b", "``a`b``"},
      {"caf\xC3\xA9", "`caf\xC3\xA9`"},
  };
  for (const Row& r : rows) EXPECT_EQ(markdown_inline_text(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace mq::projection
