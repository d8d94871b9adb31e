// Malformed glob patterns: each failure kind and its one-line message.
#include "support/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::glob {
namespace {

TEST(Glob, MalformedPatternsSayWhy) {
  // Thirty-three opening braces are one level past the 32 that the last check accepts, and they
  // report NestedTooDeep rather than unclosed alternatives.
  const std::string deep = std::string(33, '{');
  // The range case puts a two-byte character before 'a', so the range runs backwards.
  const struct {
    std::string pattern;
    GlobError::Kind kind;
    const char* message;
  } cases[] = {
      {deep, GlobError::Kind::NestedTooDeep, "alternatives nested more than 32 deep"},
      {"a}", GlobError::Kind::UnopenedAlternatives, "'}' closes no alternatives (write [}] for the character)"},
      {"a\\", GlobError::Kind::TrailingBackslash, "pattern ends with a lone '\\'"},
      {"{a,b", GlobError::Kind::UnclosedAlternatives,
       "unclosed alternatives: missing '}' (write [{] for the character)"},
      {"[ab", GlobError::Kind::UnclosedClass, "unclosed character class: missing ']'"},
      {"[\xC3\xA9-a]", GlobError::Kind::InvalidRange, "invalid range '\xC3\xA9' > 'a' in character class"},
  };
  for (const auto& c : cases) {
    // Each pattern goes through to_regex with default options, and both the error kind and its
    // exact message are checked.
    auto regex = to_regex(c.pattern);
    ASSERT_FALSE(regex) << c.pattern;
    EXPECT_EQ(regex.error().kind, c.kind) << c.pattern;
    EXPECT_EQ(regex.error().message(), c.message) << c.pattern;
  }
  // 32 levels are allowed.
  EXPECT_TRUE(to_regex(std::string(32, '{') + std::string(32, '}')));
}

}  // namespace
}  // namespace mq::glob
