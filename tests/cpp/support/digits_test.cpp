#include "support/digits.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(ParsePlusDigitsU32, Cases) {
  struct Case {
    const char* in;
    std::optional<uint32_t> out;
  } cases[] = {
      {"0", 0u},
      {"+7", 7u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"+4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // a digit from another script
  };
  for (const auto& c : cases) EXPECT_EQ(parse_plus_digits_u32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mq
