#include "support/dotted_name.h"

#include <gtest/gtest.h>

namespace mq {
namespace {

TEST(DottedName, UnderItsPrefixAndNothingElse) {
  struct Case {
    const char* name;
    const char* prefix;
    bool under;
  } cases[] = {
      {"a.b", "a", true},         {"a.b.c", "a", true},       {"a.b.c", "a.b", true},
      {"a.", "a", true},          {"a", "a", false},          {"ab", "a", false},
      {"ab.c", "a", false},       {"b.a", "a", false},        {".a", "", true},
      {"", "", false},            {"a", "", false},           {"a.b", "a.b.c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_under_dotted(c.name, c.prefix), c.under) << c.name << " " << c.prefix;
}

}  // namespace
}  // namespace mq
