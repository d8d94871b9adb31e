/*
 * Checks XmlWriter's output: the UTF-8 declaration written at construction, two spaces of
 * indentation per open element, attributes in the order given, self-closing empty elements and
 * escaping. xml_escape and xml_comment_safe are also tested on their own.
 */
#include "projection/xml_writer.h"

#include <gtest/gtest.h>

namespace mq::projection {
namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(XmlWriter, StartsWithDeclarationAndIndentsByDepth) {
  XmlWriter w;
  EXPECT_EQ(w.text(), kDeclaration);
  w.open("a");
  w.open("b", {{"id", "1"}, {"x", "y"}});
  w.empty("c");
  // An empty text element still gets separate open and close tags.
  w.text_element("d", "");
  w.close("b");
  w.close("a");
  EXPECT_EQ(w.text(), std::string(kDeclaration) +
                          "<a>\n"
                          "  <b id=\"1\" x=\"y\">\n"
                          "    <c/>\n"
                          "    <d></d>\n"
                          "  </b>\n"
                          "</a>\n");
  EXPECT_EQ(w.depth(), 0u);
  w.close("extra");  // more closes than opens stay at column 0
  EXPECT_EQ(w.depth(), 0u);
}

TEST(XmlWriter, EscapesAttributesAndText) {
  XmlWriter w;
  // Only the five markup characters are escaped; a tab and a newline stay as written inside the
  // attribute.
  w.empty("e", {{"v", "&<>\"'\ttab\nline"}});
  w.text_element("t", {{"k", "1"}}, "a<b & 'c'");
  EXPECT_EQ(w.text(), std::string(kDeclaration) +
                          "<e v=\"&amp;&lt;&gt;&quot;&apos;\ttab\nline\"/>\n"
                          "<t k=\"1\">a&lt;b &amp; &apos;c&apos;</t>\n");
}

TEST(XmlEscape, ForbiddenCharactersBecomeReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {std::string("a\x01" "b"), "a\xEF\xBF\xBD" "b"},
      {std::string("\0", 1), "\xEF\xBF\xBD"},
      {"\x1f\r", "\xEF\xBF\xBD\r"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
  };
  // NUL and other control bytes become the replacement sequence while carriage return passes
  // through, and a replacement already present is left as is.
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(XmlCommentSafe, NoAdjacentHyphensRemain) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a--b", "a- -b"}, {"---", "- - -"}, {"----", "- - - -"}, {"-a-", "-a-"}, {"x\x01-", "x\xEF\xBF\xBD-"},
      {"", ""},
  };
  // Adjacent hyphens get a space between them, so runs of three or four split fully; lone hyphens
  // stay, and forbidden characters are replaced as in xml_escape.
  for (const auto& c : cases) EXPECT_EQ(xml_comment_safe(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq::projection
