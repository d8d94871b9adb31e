// The bound below which a glob's regular expression is taken as accepted
// without compiling it, held to the regex engine itself; and the refusals
// above it, which are still found and reported as before.
#include "registry/file_selector.h"
#include "registry/pattern_set.h"
#include "registry/regex_check.h"
#include "support/glob.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <string>
#include <vector>

namespace mq::registry {
namespace {

RE2::Options options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_dot_nl(true);
  return o;
}

// `piece` repeated for as long as the regex of the glob stays under the
// bound. A regex no longer than its glob would never reach the bound: the
// glob's own length stops the loop there.
std::string regex_under_bound(const std::string& piece, glob::GlobOptions reading) {
  std::string glob = piece, regex = *glob::to_regex(glob, reading);
  for (;;) {
    if (glob.size() >= kNeverRefusedBytes) {
      ADD_FAILURE() << "the regex of " << glob.size() << " bytes of " << piece << " stays under the bound";
      return regex;
    }
    auto longer = glob::to_regex(glob + piece, reading);
    if (longer->size() >= kNeverRefusedBytes) return regex;
    glob += piece;
    regex = std::move(*longer);
  }
}

TEST(RegexCheck, TheDensestGlobsUnderTheBoundCompileAloneAndAsASet) {
  // The pieces whose regular expressions compile to the most per byte of
  // text: wildcards of both readings, sets and alternatives over several
  // byte lengths of UTF-8, the "**" forms, literals of one and four bytes.
  const std::vector<std::string> pieces = {"?",  "*",  "[!a]",         "[!\xc2\x80-\xdf\xbf]", "**/x/", "/**/",
                                           "{a,?}", "a", "\xf0\x9f\x98\x80", "[\xf0\x9f\x98\x80-\xf4\x8f\xbf\xbf]"};
  for (const std::string& piece : pieces) {
    for (bool separator : {false, true}) {
      const std::string regex = regex_under_bound(piece, {.literal_separator = separator});
      ASSERT_GT(regex.size(), kNeverRefusedBytes * 9 / 10) << piece;
      const RE2 alone(regex, options());
      EXPECT_TRUE(alone.ok()) << piece << ": " << alone.error();
      RE2::Set one(options(), RE2::ANCHOR_BOTH);
      ASSERT_GE(one.Add(regex, nullptr), 0) << piece;
      EXPECT_TRUE(one.Compile()) << piece;
      // The same text in many small expressions.
      RE2::Set many(options(), RE2::ANCHOR_BOTH);
      const std::string small = *glob::to_regex(piece, {.literal_separator = separator});
      for (size_t bytes = 0; bytes + small.size() < kNeverRefusedBytes; bytes += small.size())
        ASSERT_GE(many.Add(small, nullptr), 0) << piece;
      EXPECT_TRUE(many.Compile()) << piece;
    }
  }
}

TEST(RegexCheck, RefusalsOverTheBoundAreStillReported) {
  // Alone this compiles; in a set the program is too large.
  const std::string long_literal(100000, 'a');
  auto set = check_pattern_set({"ok/**", long_literal});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().pattern, "ok/**," + long_literal);
  EXPECT_EQ(set.error().message, "the patterns together are too large to compile");
  // Too large even alone: refused under both readings, naming the pattern.
  const std::string longer(800000, 'a');
  auto alone = check_pattern_set({"ok/**", longer});
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().pattern, longer);
  EXPECT_EQ(alone.error().message, "pattern too large - compile failed");
  auto selector = FileSelector::build(longer);
  ASSERT_FALSE(selector);
  EXPECT_EQ(selector.error().message(), "Failed to build glob '" + longer + "': pattern too large - compile failed");
}

}  // namespace
}  // namespace mq::registry
