#include "support/identifier.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mq {
namespace {

TEST(SanitizeIdentifier, Cases) {
  struct Case {
    std::string_view in;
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
      {"\xc0\x80", "__"},                // an overlong form is two ill-formed bytes
      {"\xed\xa0\x80z", "___z"},         // so is each byte of a surrogate
      {"a\xe2\x82", "a__"},              // a sequence cut short
      {std::string_view("\0x", 2), "_x"},  // a NUL byte is a character like any other
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_identifier(c.in), c.out) << c.in;
}

TEST(ReplaceCharacters, KeepsWhatTheRuleGivesAndMarksOnlyALeadingDigit) {
  auto upper = [](char32_t c) -> char { return c >= U'a' && c <= U'z' ? static_cast<char>(c - U'a' + U'A') : '\0'; };
  EXPECT_EQ(replace_characters("ab-c\xc3\xa9\xf0\x9f\x98\x80" "d", upper), "AB_C__D");
  EXPECT_EQ(replace_characters("", upper), "");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "X"}, {"7", "X7"}, {"a7", "a7"}, {"_", "_"}, {"X", "X"}};
  for (const auto& c : cases) {
    std::string name = c.in;
    mark_leading_digit(name, 'X');
    EXPECT_EQ(name, c.out) << c.in;
  }
}

}  // namespace
}  // namespace mq
