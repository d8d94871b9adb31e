/*
 * Checks that Expected holds either a value or an error, and that a default-built Status tests
 * true.
 */
#include "support/expected.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

Expected<int> half(int v) {
  // An odd input such as 3 gives the error; 4 gives 2.
  if (v % 2) return unexpected(std::string("odd"));
  return v / 2;
}

TEST(Expected, CarriesValueOrError) {
  auto ok = half(4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 2);
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "odd");
  Status s = unexpected("boom");
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error(), "boom");
  EXPECT_TRUE(Status{});
}

}  // namespace
}  // namespace mq
