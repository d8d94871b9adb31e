/*
 * Tests standard-alphabet Base64: the usual test vectors both ways, round trips over every byte
 * value, and the exact message for each way the strict decoder rejects text.
 */
#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace mq {
namespace {

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.plain), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back) << c.encoded << ": " << back.error().message();
    EXPECT_EQ(*back, c.plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // 0xfb 0xff splits into 6-bit groups 62, 63 and 60 with two zero bits added, hence '+', '/', '8'
  // and one pad.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  // Steps of 37 give suffix lengths 0, 37, ... 222, covering each length mod 3, and every
  // non-empty suffix ends in byte 0xff.
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string part = all.substr(all.size() - n);
    auto back = base64_decode(base64_encode(part));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, part);
  }
  std::string sig(64, '\x5a');
  EXPECT_EQ(base64_encode(sig).size(), 88u);
}

// Length is checked before symbols, so a trailing newline is a length error. Padding may only end
// the last group, and the unused low bits of the final symbol must be zero, which 'h' and '9'
// break.
TEST(Base64, StrictDecodingFailures) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zg", "invalid length 2: expected a multiple of 4 characters"},
      {"Zg=", "invalid length 3: expected a multiple of 4 characters"},
      {"Zm9v\n", "invalid length 5: expected a multiple of 4 characters"},
      {"Zm9v!A==", "invalid symbol '!' at offset 4"},
      {"Zm9 ", "invalid symbol byte 0x20 at offset 3"},
      {"Zm9\xff", "invalid symbol byte 0xff at offset 3"},
      {"-_8=", "invalid symbol '-' at offset 0"},  // URL-safe alphabet is not accepted
      {"Zg=A", "invalid padding at offset 2"},
      {"Z===", "invalid padding at offset 1"},
      {"====", "invalid padding at offset 0"},
      {"Zg==Zg==", "invalid padding at offset 2"},
      {"Zh==", "invalid last symbol 'h' at offset 1: non-zero trailing bits"},
      {"Zm9=", "invalid last symbol '9' at offset 2: non-zero trailing bits"},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace mq
