// The glob matcher held to the pattern's regular expression matched whole
// by RE2, on drawn patterns and texts under both readings of "/", and its
// literal prefix held to what every match begins with.
#include "support/glob_program.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

namespace mq::glob {
namespace {

bool regex_matches(const std::string& pattern, std::string_view text, GlobOptions options) {
  auto regex = to_regex(pattern, options);
  EXPECT_TRUE(regex) << pattern;
  RE2::Options re_options;
  re_options.set_log_errors(false);
  re_options.set_dot_nl(true);
  const RE2 re(*regex, re_options);
  EXPECT_TRUE(re.ok()) << *regex;
  return RE2::FullMatch(text, re);
}

std::string draw(std::mt19937& rng, const std::vector<std::string>& pieces, size_t most) {
  std::string out;
  for (size_t n = rng() % (most + 1); n > 0; --n) out += pieces[rng() % pieces.size()];
  return out;
}

TEST(GlobProgram, AgreesWithTheRegularExpressionOnDrawnPatterns) {
  // Pieces that meet every token kind, "**" in each of its places, "/"
  // inside sets and alternatives, a character of two bytes and a line break.
  const std::vector<std::string> pattern_pieces = {
      "a",    "b",   "/",    "*",     "**",  "?",   "[ab]", "[!a]", "[^/]", "[a-c]", "[/]", "{",  "}", ",",
      "{a,",  "b}",  "\\*",  "\\{",   "\xc3\xa9", "**/", "/**", "/**/", "\n", "[]]",   "-",   "{,}", ".", "ab"};
  const std::vector<std::string> text_pieces = {"a", "b", "c", "/", "\xc3\xa9", "*", "\n", "-", ",", ".", "]", "{"};
  std::mt19937 rng(7);
  int compared = 0, matched = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::string pattern = draw(rng, pattern_pieces, 7);
    for (bool separator : {false, true}) {
      const GlobOptions options{.literal_separator = separator};
      auto program = GlobProgram::compile(pattern, options);
      auto regex = to_regex(pattern, options);
      ASSERT_EQ(bool(program), bool(regex)) << pattern;
      if (!program) {
        EXPECT_EQ(program.error().message(), regex.error().message()) << pattern;
        continue;
      }
      const std::string prefix = literal_prefix(pattern);
      for (int t = 0; t < 12; ++t) {
        // Half the texts begin with the pattern's own literal text, so that
        // matches are common enough to count.
        const std::string text = (t % 2 ? prefix : std::string()) + draw(rng, text_pieces, 6);
        const bool expected = regex_matches(pattern, text, options);
        ASSERT_EQ(program->matches(text), expected)
            << "pattern '" << pattern << "' text '" << text << "' separator " << separator;
        if (expected) {
          EXPECT_TRUE(text.starts_with(prefix)) << pattern << " matched " << text << " without " << prefix;
          ++matched;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(matched, compared / 20);  // the draw meets both answers
}

TEST(GlobProgram, EachShapeOfDoubleStar) {
  struct Case {
    const char* pattern;
    const char* text;
    bool separator;
    bool expected;
  };
  const Case cases[] = {
      {"**", "", true, true},          {"**/**", "a/b", true, true},     {"**/a", "/a", true, true},
      {"**/a", "x/y/a", true, true},   {"**/a", "a", true, true},        {"a/**", "a/", true, true},
      {"a/**", "a", true, false},      {"a/**/b", "a/b", true, true},    {"a/**/b", "a//b", true, true},
      {"a/**/b", "a/x/b", true, true}, {"a/**/b", "ab", true, false},    {"a**", "a/b", true, false},
      {"a**", "a/b", false, true},     {"{a/**,b}", "a/x/y", true, true}, {"", "", true, true},
      {"", "a", false, false},         {"[!a]", "/", true, true},        {"?", "\xc3\xa9", true, true},
      {"?", "/", true, false},         {"?", "\n", true, true},
  };
  for (const Case& c : cases) {
    const GlobOptions options{.literal_separator = c.separator};
    auto program = GlobProgram::compile(c.pattern, options);
    ASSERT_TRUE(program) << c.pattern;
    EXPECT_EQ(program->matches(c.text), c.expected) << c.pattern << " against " << c.text;
    EXPECT_EQ(regex_matches(c.pattern, c.text, options), c.expected) << c.pattern << " against " << c.text;
  }
}

TEST(GlobProgram, LiteralPrefixStopsAtTheFirstWildcard) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/a*.qel", "src/a"}, {"d1/**/*", "d1/"}, {"d1/**", "d1/"}, {"**/x", ""},      {"\\*a?", "*a"},
      {"{a,b}", ""},           {"ab[c]", "ab"},    {"a,b", "a,b"},  {"\xc3\xa9*", "\xc3\xa9"}, {"[", ""},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(literal_prefix(pattern), expected) << pattern;
}

TEST(GlobProgram, ManyStarsStayLinear) {
  // Thirty stars against a long text: a backtracking matcher would not end.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "a*";
  pattern += "b";
  const std::string text(100000, 'a');
  auto program = GlobProgram::compile(pattern);
  ASSERT_TRUE(program);
  EXPECT_FALSE(program->matches(text));
  EXPECT_TRUE(program->matches(text + "b"));
}

}  // namespace
}  // namespace mq::glob
