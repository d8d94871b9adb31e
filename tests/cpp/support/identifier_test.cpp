#include "support/identifier.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(SanitizeIdentifier, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "_"},
      {"Order_Line-2.v1", "Order_Line-2.v1"},
      {"9lives", "_9lives"},
      {"a b", "a_b"},
      {"\xc3\xa9", "_"},                  // one accented letter, one underscore
      {"caf\xc3\xa9 bar", "caf__bar"},
      {"\xf0\x9f\x98\x80x", "_x"},        // four-byte character
      {"a\xff" "b", "a_b"},               // a stray byte is one character
      {"_1", "_1"},
      {"::", "__"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_identifier(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq
