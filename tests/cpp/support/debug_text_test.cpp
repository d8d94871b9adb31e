#include "support/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

TEST(DebugQuote, Cases) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"default", R"("default")"},
      {"", R"("")"},
      {"a\tb", R"("a\tb")"},
      {"line\r\nnext", R"("line\r\nnext")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"say \"hi\" \\ ok", R"("say \"hi\" \\ ok")"},
      {"it's", R"("it's")"},
      {"e\xcc\x81", R"("e\u{301}")"},          // combining acute
      {"\xcc\x81", R"("\u{301}")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"a\xc2\xa0" "b", R"("a\u{a0}b")"},      // no-break space
      {"\xe2\x80\xa8", R"("\u{2028}")"},
      {"\xe2\x80\x8b\xef\xbb\xbf", R"("\u{200b}\u{feff}")"},
      {"\xee\x80\x80", R"("\u{e000}")"},       // private use
      {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},  // unassigned
      {"café 中 😀 ½", R"("café 中 😀 ½")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},    // a real U+FFFD stays
      {"a\xff" "b", R"("a\x{ff}b")"},           // a stray byte
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq
