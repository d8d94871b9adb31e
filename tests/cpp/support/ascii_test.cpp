/*
 * Checks that ascii_lower and ascii_iequal fold only A to Z; UTF-8 letters compare byte for byte.
 */
#include "support/ascii.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Hello, WORLD_9 \xC3\x89"), "hello, world_9 \xC3\x89");

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // '[' and '{', '@' and '`' differ by the same 0x20 bit as case pairs, so a bit-flip fold would
  // wrongly equate them.
  const Case cases[] = {
      {"Admin", "aDMIN", true},   {"", "", true},          {"Admin", "Admins", false},
      {"[", "{", false},          {"@", "`", false},       {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace mq
