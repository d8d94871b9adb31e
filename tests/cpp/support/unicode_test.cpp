/*
 * Tests UTF-8 handling: validation, decoding and encoding one code point with U+FFFD in place of
 * bad input, counting code points, NFC normalisation, full case mapping, and per-code-point
 * properties. Each helper is checked on its own, and nfc and is_nfc are checked against each
 * other.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::unicode {
namespace {

// Valid means the shortest encoding of a scalar value no higher than U+10FFFF and not a surrogate.
// An embedded NUL is valid, which is why that string is built with an explicit length of 3.
TEST(Unicode, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"é€😀", true},
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xe2\x82", false},          // truncated
      {"\x80", false},              // stray continuation byte
      {"a\xff", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Unicode, DecodeAppendAndCount) {
  size_t len = 0;
  // decode_at reads the code point that starts at a byte offset and sets len to its byte length. A
  // truncated sequence gives U+FFFD with len 1, so a caller advancing by len resumes at the next
  // byte.
  EXPECT_EQ(uint32_t{decode_at("a€", 1, len)}, 0x20acu);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(uint32_t{decode_at("😀", 0, len)}, 0x1f600u);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(uint32_t{decode_at("\xe2\x82", 0, len)}, 0xfffdu);
  EXPECT_EQ(len, 1u);

  std::string out;
  for (char32_t cp : {char32_t{'a'}, char32_t{0xe9}, char32_t{0x20ac}, char32_t{0x1f600}}) append_utf8(out, cp);
  EXPECT_EQ(out, "aé€😀");
  std::string bad;
  // A surrogate has no UTF-8 form, so the replacement character's three bytes are appended
  // instead.
  append_utf8(bad, 0xd800);
  EXPECT_EQ(bad, "\xef\xbf\xbd");

  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("aé€😀"), 4u);
  EXPECT_EQ(char_count("e\xcc\x81"), 2u);  // a combining mark is its own code point
  // Each invalid byte counts as one, so 'a' plus two bad bytes gives 3.
  EXPECT_EQ(char_count("a\xff\xfe"), 3u);
}

// nfc composes only canonical equivalents, reordering combining marks by class first. is_nfc is
// true exactly when nfc would leave the text unchanged, every output must itself be NFC, and
// invalid UTF-8 is never NFC.
TEST(Unicode, Nfc) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"e\xcc\x81", "\xc3\xa9"},                 // e + acute -> é
      {"\xe2\x84\xab", "\xc3\x85"},              // ANGSTROM SIGN -> Å
      {"\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},  // Hangul jamo compose
      {"a\xcc\xa3\xcc\x87", "\xe1\xba\xa1\xcc\x87"},  // canonical reordering then composing
      {"\xef\xac\x81", "\xef\xac\x81"},          // ligature fi is only compatibility-equivalent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nfc(c.in), c.out) << c.in;
    EXPECT_EQ(is_nfc(c.in), std::string(c.in) == c.out) << c.in;
    EXPECT_TRUE(is_nfc(c.out));
  }
  EXPECT_FALSE(is_nfc("\xff"));
}

// Full mappings can change length: İ lowers to two code points and ß uppers to SS. Capital sigma
// at a word's end lowers to the final form, also before a space or a period.
TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* in;
    const char* lower;
  } cases[] = {
      {"Warehouse", "warehouse"},
      {"\xc4\xb0", "i\xcc\x87"},                // İ -> i + combining dot above
      {"ΟΔΟΣ", "οδος"},                           // final sigma
      {"ΣΑ ΟΔΟΣ.", "σα οδος."},
      {"ÀÉÎ", "àéî"},
      {"STRASSE", "strasse"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("ǆ"), "Ǆ");
  EXPECT_EQ(to_upper("abc"), "ABC");
}

// Each property is separate. A letter number is a number and alphabetic. U+0345 is alphabetic and
// extends without being a letter. ½ is a number but not alphabetic.
TEST(Unicode, CharacterClasses) {
  struct Case {
    char32_t cp;
    bool letter, number, alphabetic, white_space, grapheme_extend;
  } cases[] = {
      {U'a', true, false, true, false, false},
      {U'中', true, false, true, false, false},
      {U'1', false, true, false, false, false},
      {0x0663, false, true, false, false, false},  // ARABIC-INDIC DIGIT THREE
      {0x216B, false, true, true, false, false},   // ROMAN NUMERAL TWELVE (Nl, alphabetic)
      {0x00BD, false, true, false, false, false},  // VULGAR FRACTION ONE HALF
      {0x0345, false, false, true, false, true},   // COMBINING GREEK YPOGEGRAMMENI
      {0x0301, false, false, false, false, true},  // COMBINING ACUTE ACCENT
      {0x200C, false, false, false, false, true},  // ZERO WIDTH NON-JOINER (format, yet extends)
      {U' ', false, false, false, true, false},
      {0x00A0, false, false, false, true, false},
      {0x2028, false, false, false, true, false},
      {0x3000, false, false, false, true, false},
      {0x200B, false, false, false, false, false},  // ZERO WIDTH SPACE is not White_Space
      {U'_', false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    EXPECT_EQ(is_letter(c.cp), c.letter);
    EXPECT_EQ(is_number(c.cp), c.number);
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic);
    EXPECT_EQ(is_white_space(c.cp), c.white_space);
    EXPECT_EQ(is_grapheme_extend(c.cp), c.grapheme_extend);
  }
}

// Graphic characters are printable, including combining marks, U+FFFD and quotes. Not printable:
// C0 and C1 controls, DEL, separators other than the ASCII space, format characters, private use,
// unassigned and surrogate code points, U+10FFFF, and anything above it.
TEST(Unicode, Printable) {
  struct Case {
    char32_t cp;
    bool printable;
  } cases[] = {
      {U' ', true},      {U'a', true},      {U'~', true},     {U'中', true},
      {0x1F600, true},   {0x0301, true},    {0xFFFD, true},   {U'\'', true},
      {0x00, false},     {0x1F, false},     {0x7F, false},    {0x85, false},
      {0x00A0, false},   {0x3000, false},   {0x2028, false},  {0x2029, false},
      {0x200B, false},   {0x00AD, false},   {0xFEFF, false},  {0xE000, false},
      {0x0378, false},   {0xD800, false},   {0x10FFFF, false}, {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_printable(c.cp), c.printable) << std::hex << static_cast<uint32_t>(c.cp);
}

}  // namespace
}  // namespace mq::unicode
