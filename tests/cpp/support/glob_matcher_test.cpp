// The glob matcher, and each of its two automata, held to the pattern's
// regular expression matched whole by RE2, on drawn patterns and texts
// under both readings of "/", and its literal prefix held to what every
// match begins with.
#include "support/glob_matcher.h"

#include "support/glob_literals.h"
#include "support/search_work.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace mq::glob {
namespace {

std::unique_ptr<RE2> regex_of(const std::string& pattern, GlobOptions options) {
  auto regex = to_regex(pattern, options);
  EXPECT_TRUE(regex) << pattern;
  RE2::Options re_options;
  re_options.set_log_errors(false);
  re_options.set_dot_nl(true);
  auto re = std::make_unique<RE2>(regex ? *regex : std::string("[^\\x00-\\x{10FFFF}]"), re_options);
  EXPECT_TRUE(re->ok()) << *regex;
  return re;
}

bool regex_matches(const std::string& pattern, std::string_view text, GlobOptions options) {
  return RE2::FullMatch(text, *regex_of(pattern, options));
}

std::string draw(std::mt19937& rng, const std::vector<std::string>& pieces, size_t most) {
  std::string out;
  for (size_t n = rng() % (most + 1); n > 0; --n) out += pieces[rng() % pieces.size()];
  return out;
}

TEST(GlobMatcher, AgreesWithTheRegularExpressionOnDrawnPatterns) {
  // Pieces that meet every token kind, "**" in each of its places, "/"
  // inside sets and alternatives, a character of two bytes and a line break.
  const std::vector<std::string> pattern_pieces = {
      "a",    "b",   "/",    "*",     "**",  "?",   "[ab]", "[!a]", "[^/]", "[a-c]", "[/]", "{",  "}", ",",
      "{a,",  "b}",  "\\*",  "\\{",   "\xc3\xa9", "**/", "/**", "/**/", "\n", "[]]",   "-",   "{,}", ".", "ab"};
  const std::vector<std::string> text_pieces = {"a", "b", "c", "/", "\xc3\xa9", "*", "\n", "-", ",", ".", "]", "{"};
  std::mt19937 rng(7);
  int compared = 0, matched = 0;
  // One scratch for every pattern, so that nothing of a pattern's match
  // may stay behind for the next.
  GlobScratch scratch;
  for (int round = 0; round < 6000; ++round) {
    const std::string pattern = draw(rng, pattern_pieces, 7);
    for (bool separator : {false, true}) {
      const GlobOptions options{.literal_separator = separator};
      auto compiled = CompiledGlob::compile(pattern, options);
      auto regex = to_regex(pattern, options);
      ASSERT_EQ(bool(compiled), bool(regex)) << pattern;
      if (!compiled) {
        EXPECT_EQ(compiled.error().message(), regex.error().message()) << pattern;
        continue;
      }
      // Both automata, whichever the pattern's size picks.
      TokenList tokens;
      ASSERT_TRUE(read_tokens(pattern, tokens));
      const std::optional<GlobBits> bits = GlobBits::build(tokens, separator);
      ASSERT_TRUE(bits) << pattern;
      const GlobSteps steps(pattern, tokens, separator);
      const RequiredLiterals ends = required_literals(pattern);
      const std::string prefix = pattern.substr(0, ends.prefix);
      for (int t = 0; t < 12; ++t) {
        // Half the texts begin with the pattern's own literal text, so that
        // matches are common enough to count.
        const std::string text = (t % 2 ? prefix : std::string()) + draw(rng, text_pieces, 6);
        const bool expected = regex_matches(pattern, text, options);
        ASSERT_EQ(compiled->matches(pattern, text, scratch), expected)
            << "pattern '" << pattern << "' text '" << text << "' separator " << separator;
        ASSERT_EQ(bits->matches(text), expected) << pattern << " against " << text << " by position sets";
        ASSERT_EQ(steps.matches(pattern, text, scratch), expected) << pattern << " against " << text << " by steps";
        if (expected) {
          EXPECT_TRUE(holds_required_literals(pattern, ends, text)) << pattern << " matched " << text;
          ++matched;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(matched, compared / 20);  // the draw meets both answers
}

// Patterns too long for one word of positions, so that the step automaton
// runs them, thick with stars (inside alternatives too) so that its threads
// are thinned. Each text is written piece by piece to match the pattern,
// then half of them altered at one byte, so that both answers are common.
TEST(GlobMatcher, LongPatternsAgreeWithTheRegularExpression) {
  // Each piece with a text it matches, in which "~" stands for a run of
  // characters that a star takes ("/" among them only where it may).
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"*", "~"},     {"a", "a"},         {"b", "b"},     {"*a", "~a"},    {"?", "b"},     {"/", "/"},
      {"{a*,*b}", "~b"}, {"[ab]", "b"},   {"[!b]", "a"},  {"/**/", "/a/"}, {"**/", ""},    {"/**", "/~"},
      {"\\*", "*"},  {"{*,a}", "~"},      {"ab", "ab"},   {"*/", "~/"}};
  const std::string runs[] = {"", "a", "ab", "aab/a", "ba"};
  std::mt19937 rng(11);
  GlobScratch scratch;
  int matched = 0, compared = 0;
  for (int round = 0; round < 600; ++round) {
    std::string pattern, sample;
    while (pattern.size() < 70 || rng() % 8 != 0) {
      const auto& [piece, text] = pieces[rng() % pieces.size()];
      pattern += piece;
      sample += text;
    }
    for (bool separator : {false, true}) {
      const GlobOptions options{.literal_separator = separator};
      TokenList tokens;
      ASSERT_TRUE(read_tokens(pattern, tokens)) << pattern;
      const GlobSteps steps(pattern, tokens, separator);
      auto compiled = CompiledGlob::compile(pattern, options);
      ASSERT_TRUE(compiled) << pattern;
      const std::unique_ptr<RE2> reference = regex_of(pattern, options);
      for (int t = 0; t < 8; ++t) {
        std::string text;
        for (char c : sample) {
          if (c != '~') {
            text += c;
            continue;
          }
          std::string run = runs[rng() % std::size(runs)];
          if (separator) std::erase(run, '/');
          text += run;
        }
        if (t % 2 && !text.empty()) text[rng() % text.size()] = "ab/*"[rng() % 4];
        const bool expected = RE2::FullMatch(text, *reference);
        ASSERT_EQ(steps.matches(pattern, text, scratch), expected) << pattern << " against " << text << " by steps";
        ASSERT_EQ(compiled->matches(pattern, text, scratch), expected) << pattern << " against " << text;
        matched += expected;
        ++compared;
      }
    }
  }
  EXPECT_GT(matched, compared / 4);
  EXPECT_LT(matched, compared * 3 / 4);
}

// The threads a match moves, per character of the text, stay bounded by a
// constant however many stars the pattern holds: a thread in a later loop
// makes those before it redundant. Kept all, "*a" 200 times then "*b"
// moved some 200 threads per character.
TEST(GlobMatcher, StarHeavyPatternsMoveFewThreadsPerCharacter) {
  auto moved = [](size_t stars, size_t length) {
    std::string pattern;
    for (size_t i = 0; i < stars; ++i) pattern += "*a";
    pattern += "*b";
    auto compiled = CompiledGlob::compile(pattern);
    EXPECT_TRUE(compiled);
    SearchWork work;
    WorkTally::Tally tally(work);
    EXPECT_TRUE(compiled->matches(pattern, std::string(length, 'a') + "b"));
    EXPECT_FALSE(compiled->matches(pattern, std::string(length, 'a') + "c"));
    return work.visited;
  };
  const uint64_t few = moved(50, 1000), many = moved(200, 1000), longer = moved(200, 4000);
  EXPECT_LE(many, few * 3 / 2) << few << " -> " << many;
  EXPECT_LE(longer, many * 9 / 2) << many << " -> " << longer;
  EXPECT_LE(many, 2 * 1001 * 16u);  // both texts, a handful of threads per character
}

TEST(GlobMatcher, EachShapeOfDoubleStar) {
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
    auto matcher = CompiledGlob::compile(c.pattern, options);
    ASSERT_TRUE(matcher) << c.pattern;
    EXPECT_EQ(matcher->matches(c.pattern, c.text), c.expected) << c.pattern << " against " << c.text;
    EXPECT_EQ(regex_matches(c.pattern, c.text, options), c.expected) << c.pattern << " against " << c.text;
  }
}

TEST(GlobMatcher, RequiredLiteralsStopAtWildcardsAndEscapes) {
  const struct {
    const char* pattern;
    uint32_t prefix;
    uint32_t suffix;
    uint32_t component_prefix = 0;
    const char* leads = "";
    const char* infix = "";
  } cases[] = {
      {"src/a*.qel", 5, 4}, {"d1/**/*", 3, 0}, {"d1/**", 3, 0},   {"**/x", 0, 1, 1},   {"a/**/b", 2, 1},
      {"**/a/b*", 0, 0, 3, "", "a/b"}, {"**//x", 0, 2, 2}, {"**/**/x", 0, 1},  {"**/", 0, 0},     {"**/\\*", 0, 1},
      {"\\*a?", 0, 0, 0, "*", "a"}, {"a\\*", 1, 1}, {"{a,b}", 0, 0, 0, "ab"}, {"{a,b}c", 0, 1, 0, "ab"},
      {"ab[c]", 2, 0},
      {"a,b", 3, 3},        {"\xc3\xa9*", 2, 0}, {"[", 0, 0},       {"", 0, 0},          {"**", 0, 0},
      {"{src,lib}/**", 0, 0, 0, "ls"}, {"[ba]x", 0, 1, 0, "ab"}, {"{,a}b", 0, 1, 0, "ab"},
      {"{a,{b,c}}d", 0, 1, 0, "abc"}, {"{a,*}", 0, 0},     {"[!a]", 0, 0},     {"[a-e]", 0, 0},
      {"{\xc3\xa9,\xc3\xbc}", 0, 0, 0, "\xc3"}, {"{a,}", 0, 0},   {"/**", 1, 0},     {"{/**,b}", 0, 0, 0, "/b"},
      {"*orders*", 0, 0, 0, "", "orders"}, {"a*bc*d", 1, 1, 0, "", "bc"},  {"*a\\*bc*", 0, 0, 0, "", "bc"},
      {"*{ab,c}*", 0, 0},    {"*\xc3\xa9x?", 0, 0, 0, "", "\xc3\xa9x"},   {"**/src/*.q", 0, 2, 4, "", "src/"},
  };
  for (const auto& c : cases) {
    const RequiredLiterals ends = required_literals(c.pattern);
    EXPECT_EQ(std::string(ends.lead, ends.leads), c.leads) << c.pattern;
    EXPECT_EQ(std::string_view(c.pattern).substr(ends.infix_at, ends.infix_size), c.infix) << c.pattern;
    EXPECT_EQ(ends.prefix, c.prefix) << c.pattern;
    EXPECT_EQ(ends.suffix, c.suffix) << c.pattern;
    EXPECT_EQ(ends.component_prefix, c.component_prefix) << c.pattern;
  }
}

TEST(GlobMatcher, ManyStarsStayLinear) {
  // Thirty stars against a long text: a backtracking matcher would not end.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "a*";
  pattern += "b";
  const std::string text(100000, 'a');
  auto matcher = CompiledGlob::compile(pattern);
  ASSERT_TRUE(matcher);
  EXPECT_FALSE(matcher->matches(pattern, text));
  EXPECT_TRUE(matcher->matches(pattern, text + "b"));
}

}  // namespace
}  // namespace mq::glob
