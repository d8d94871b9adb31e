// Line and column of byte offsets, whatever order they are asked in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser/peg/tree.h"

namespace mq::parser::detail {
namespace {

// Counted the slow way: lines up to the offset, characters since the line's start.
LineColumn counted(std::string_view text, size_t offset) {
  LineColumn at{1, 1};
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

// Lookups start from the line of the previous one; answers must not depend
// on the order: forward, backward, random, repeated, and across a long line.
TEST(Tree, LineColumnAnswersOffsetsInAnyOrder) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::string(static_cast<size_t>(i % 7), 'x') + (i % 5 ? "é" : "") + "\n";
  text += std::string(9000, 'y') + "é" + std::string(100, 'z') + "\n\n\nend";
  auto data = make_tree_data(text, {});
  std::vector<size_t> offsets;
  for (size_t o = 0; o <= text.size(); ++o)
    if (o == text.size() || (static_cast<unsigned char>(text[o]) & 0xC0) != 0x80) offsets.push_back(o);

  auto check_all = [&](const std::vector<size_t>& order, const char* name) {
    for (size_t o : order) {
      const LineColumn want = counted(text, o), got = line_column_in(*data, o);
      ASSERT_EQ(got.line, want.line) << name << " offset " << o;
      ASSERT_EQ(got.column, want.column) << name << " offset " << o;
    }
  };
  check_all(offsets, "forward");
  check_all(std::vector<size_t>(offsets.rbegin(), offsets.rend()), "backward");
  std::vector<size_t> shuffled = offsets;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  check_all(shuffled, "random");
  std::vector<size_t> jumps;
  for (size_t i = 0; i < offsets.size(); i += 97) jumps.insert(jumps.end(), {offsets[i], offsets[i], 0, offsets.back()});
  check_all(jumps, "jumps");
}

// Line feeds are found sixteen bytes at a time and the rest one by one:
// a feed at any place of a block, in the tail or last, two in a row, and
// texts shorter than a block all give the lines counted the slow way.
TEST(Tree, LineTableFindsFeedsAtEveryPlace) {
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47}) {
    for (size_t feed = 0; feed <= length; ++feed) {
      std::string text(length, 'x');
      if (feed < length) text[feed] = '\n';
      if (feed + 1 < length) text[feed + 1] = '\n';
      if (length > 0) text[length - 1] = feed % 3 == 0 ? '\n' : text[length - 1];
      auto data = make_tree_data(text, {});
      for (size_t o = 0; o <= text.size(); ++o) {
        const LineColumn want = counted(text, o), got = line_column_in(*data, o);
        ASSERT_EQ(got.line, want.line) << length << "/" << feed << " offset " << o;
        ASSERT_EQ(got.column, want.column) << length << "/" << feed << " offset " << o;
      }
    }
  }
}

}  // namespace
}  // namespace mq::parser::detail
