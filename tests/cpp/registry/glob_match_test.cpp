// The two pattern readings: plain globs for namespace_for (whole relative
// path, "/" ordinary) and gitignore lines for resolve_files; and pattern
// specificity.
#include "registry/file_selector.h"
#include "registry/pattern_set.h"
#include "registry/literal_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::registry {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool is_directory;
  bool expected;
};

// The single pattern is validated first, and the checker's message is reported on refusal. A
// refused pattern yields false, so a row expecting true fails twice, and a row expecting false
// still shows the check failure.
bool plain_matches(const std::string& pattern, std::string_view path) {
  auto checked = check_pattern_set({pattern});
  EXPECT_TRUE(checked) << pattern << ": " << checked.error().message;
  return checked && PatternSet({pattern}).matches(path);
}

TEST(PlainGlob, RulesTable) {
  const MatchCase cases[] = {
      // whole path, case-sensitive
      {"src/a.qel", "src/a.qel", false, true},
      {"a.qel", "src/a.qel", false, false},
      {"src", "src/a.qel", false, false},
      {"SRC/a.qel", "src/a.qel", false, false},
      // * and ? cross "/"
      {"*", "a/b/c.qel", false, true},
      {"*.qel", "src/x/y.qel", false, true},
      {"src/*.qel", "src/x/y.qel", false, true},
      {"src?a", "src/a", false, true},
      {"?.qel", "ab.qel", false, false},
      {"?.qel", "\xc3\xa9.qel", false, true},  // one character, two bytes
      // ** as a whole component
      {"**/*.qel", "top.qel", false, true},
      {"**/x.qel", "a/b/x.qel", false, true},
      {"src/**", "src/a/b.qel", false, true},
      {"src/**", "src", true, false},
      {"src/**", "srcx/a", false, false},
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "ab", false, false},
      {"**", "a/b", false, true},
      {"a**b", "a/x/b", false, true},  // not a whole component: "*"
      // sets
      {"[abc].qel", "b.qel", false, true},
      {"[a-c].qel", "d.qel", false, false},
      {"[!a-c].qel", "d.qel", false, true},
      {"[^a-c].qel", "a.qel", false, false},
      {"[]]", "]", false, true},
      {"[-a]", "-", false, true},
      {"[a-]", "-", false, true},
      // alternatives, escapes, ordinary characters
      {"{src,lib}/*.qel", "lib/a.qel", false, true},
      {"{src,lib}/*.qel", "doc/a.qel", false, false},
      {"{a,{b,c}}", "c", false, true},
      {"a,b", "a,b", false, true},
      {"\\*.qel", "*.qel", false, true},
      {"\\*.qel", "a.qel", false, false},
      {"!a/#b", "!a/#b", false, true},
      {"a.qel", "abqel", false, false},
      {"(a)+|b", "(a)+|b", false, true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(plain_matches(c.pattern, c.path), c.expected) << c.pattern << " against " << c.path;
  }
}

// A set answers true when any one of its patterns matches; "z.qel" meets none of the three.
TEST(PlainGlob, SetMatchesWhenAnyPatternDoes) {
  const std::vector<std::string> patterns = {"docs/*.md", "src/**", "{x,y}.qel"};
  ASSERT_TRUE(check_pattern_set(patterns));
  const PatternSet set(patterns);
  EXPECT_TRUE(set.matches("src/a/b"));
  EXPECT_TRUE(set.matches("y.qel"));
  EXPECT_FALSE(set.matches("z.qel"));
}

// Each malformed pattern sits after a valid one, and the error must name the malformed one: an
// unclosed set or brace, a stray '}', a trailing '\', a reversed range, a bare "[!".
TEST(PlainGlob, MalformedPatternsAreRefusedNamingThePattern) {
  for (const char* pattern : {"src/[a", "{a,b", "a}", "a\\", "[z-a]", "[!"}) {
    auto set = check_pattern_set({"ok/**", pattern});
    ASSERT_FALSE(set) << pattern;
    EXPECT_EQ(set.error().pattern, pattern);
    EXPECT_FALSE(set.error().message.empty());
  }
}

TEST(PlainGlob, AnswersInLinearTime) {
  // Thirty stars: a backtracking matcher would never finish this.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "a*";
  pattern += "b";
  // Both answers must come back promptly: 100000 'a's with no 'b' is a miss, and adding the 'b'
  // makes a hit.
  const std::string text(100000, 'a');
  EXPECT_FALSE(plain_matches(pattern, text));
  EXPECT_TRUE(plain_matches(pattern, text + "b"));
  // The gitignore reader gets the same input and must also return, answering Skip for the miss.
  auto selector = FileSelector::build(pattern);
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->test(text, false), FileSelector::Verdict::Skip);
}

using Verdict = FileSelector::Verdict;

struct SelectCase {
  const char* pattern;
  const char* path;
  bool is_directory;
  Verdict expected;
};

TEST(GitignoreGlob, RulesTable) {
  const SelectCase cases[] = {
      // "*" alone: entries directly in the root
      {"*", "a.qel", false, Verdict::Select},
      {"*", "src", true, Verdict::Select},
      {"*", "src/a.qel", false, Verdict::Skip},
      // no "/": a name at any depth; a "/": anchored at the root
      {"*.qel", "src/x/y.qel", false, Verdict::Select},
      {"a.qel", "x/y/a.qel", false, Verdict::Select},
      {"src/*.qel", "src/x/y.qel", false, Verdict::Skip},
      {"src/*.qel", "src/a.qel", false, Verdict::Select},
      {"src/a.qel", "x/src/a.qel", false, Verdict::Skip},
      {"/a.qel", "a.qel", false, Verdict::Select},
      {"/a.qel", "src/a.qel", false, Verdict::Skip},
      // comments, negation and their escapes
      {"#x", "#x", false, Verdict::Skip},
      {"\\#x", "#x", false, Verdict::Select},
      {"!x", "x", false, Verdict::Exclude},
      {"!x", "y", false, Verdict::Skip},
      {"\\!x", "!x", false, Verdict::Select},
      // trailing blanks
      {"a.qel   ", "a.qel", false, Verdict::Select},
      {"a\\ ", "a ", false, Verdict::Select},
      // directories only
      {"build/", "build", true, Verdict::Select},
      {"build/", "build", false, Verdict::Skip},
      {"build/", "x/build", true, Verdict::Select},
      // "/**" at the end: below the directory, not the directory
      {"sales/**", "sales", true, Verdict::Skip},
      {"sales/**", "sales/x", true, Verdict::Select},
      {"sales/**", "sales/x/y.qel", false, Verdict::Select},
      // * and ? never cross "/", ** does
      {"a?b", "a/b", false, Verdict::Skip},
      {"a?b", "axb", false, Verdict::Select},
      {"a*b", "a/b", false, Verdict::Skip},
      {"a/**/b", "a/x/y/b", false, Verdict::Select},
      {"**/b", "a/x/b", false, Verdict::Select},
      // sets, alternatives, case
      {"{a,b}.qel", "b.qel", false, Verdict::Select},
      {"[ab].qel", "a.qel", false, Verdict::Select},
      {"A.qel", "a.qel", false, Verdict::Skip},
      {".*", ".qel-registry.toml", false, Verdict::Select},
      {".*", "x/.env", false, Verdict::Select},
  };
  // Each line becomes its own selector; a build failure stops the table and shows the pattern and
  // message.
  for (const SelectCase& c : cases) {
    auto selector = FileSelector::build(c.pattern);
    ASSERT_TRUE(selector) << c.pattern << ": " << selector.error().message();
    EXPECT_EQ(selector->test(c.path, c.is_directory), c.expected) << c.pattern << " against " << c.path;
  }
}

TEST(GitignoreGlob, UnreadablePatternIsGlobBuild) {
  auto selector = FileSelector::build("src/[a");
  ASSERT_FALSE(selector);
  // A glob that will not compile is reported with a fixed prefix quoting the whole line, followed
  // by the reader's reason.
  EXPECT_EQ(selector.error().message(), "Failed to build glob 'src/[a': unclosed character class: missing ']'");
}

TEST(GitignoreGlob, EscapesAtTheLineEndReadAsInTheGlob) {
  // "\\" is one literal "\", so the "/" after it is a trailing one; "\/"
  // at the end is that "/" written escaped.
  for (const char* pattern : {"a\\\\/", "a\\\\\\/"}) {
    auto escaped = FileSelector::build(pattern);
    ASSERT_TRUE(escaped) << pattern;
    EXPECT_EQ(escaped->test("a\\", true), FileSelector::Verdict::Select) << pattern;
    EXPECT_EQ(escaped->test("a\\", false), FileSelector::Verdict::Skip) << pattern;
  }
  auto slash = FileSelector::build("a\\/");
  ASSERT_TRUE(slash);
  EXPECT_EQ(slash->test("a", true), FileSelector::Verdict::Select);
  // Trailing blanks go unless escaped; an escaped "\" escapes none.
  const std::pair<const char*, const char*> blanks[] = {
      {"a\\  ", "a "}, {"a\\ ", "a "}, {"a  ", "a"}, {"a\\\\ ", "a\\"}, {"a\\\\\\ ", "a\\ "}};
  for (const auto& [pattern, name] : blanks) {
    auto rule = FileSelector::build(pattern);
    ASSERT_TRUE(rule) << pattern;
    EXPECT_EQ(rule->test(name, false), FileSelector::Verdict::Select) << pattern;
  }
}

TEST(Specificity, LiteralBytesBeforeTheFirstWildcard) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"domain/orders/*.qel", 14}, {"src/**", 4}, {"**/*.qel", 0}, {"docs/readme.qel", 15}, {"a!b/#c", 6},
      {"a?", 1},                   {"ab[c]", 2}, {"abc\\d", 3},   {"x]", 1},                {"{a,b}", 0},
      {"ab}", 2},                  {"\xc3\xa9*", 2},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(pattern_specificity(pattern), expected) << pattern;
}

}  // namespace
}  // namespace mq::registry
