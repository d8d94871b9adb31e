// The element names a requirement's text names, found through a word index
// and one automaton pass, held to the rule applied name by name, and the
// export's work held to the size of its input.
#include "projection/archimate/model.h"
#include "projection/archimate/named_elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/search_work.h"

namespace mq::projection::archimate {
namespace {

// The rule, one name at a time: a name names the text when it is one of the
// text's words, or holds a space and occurs in the text.
std::vector<uint32_t> named_by_each(const std::vector<std::string>& names, std::string_view text) {
  std::set<std::string, std::less<>> words;
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = 0; i < text.size();) {
    if (!word(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && word(text[i])) ++i;
    words.emplace(text.substr(start, i - start));
  }
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (words.contains(name) || (name.find(' ') != std::string::npos && text.find(name) != std::string_view::npos))
      out.push_back(i);
  }
  return out;
}

std::vector<uint32_t> named(const std::vector<std::string>& names, std::string_view text) {
  std::vector<std::string_view> views(names.begin(), names.end());
  return NameFinder(views).named_in(text);
}

TEST(NamedElements, CasesByTheRule) {
  const std::vector<std::string> names = {"Order", "Purchase Order", "Order Line", "der L", "a b", "a b a", "b a",
                                          "", " ", "x-y", "_", "Ord", "9", "Purchase  Order"};
  const char* texts[] = {"Order", "OrderLine", "a Purchase Order Line here", "Purchase Order.x", "a b a b a",
                         "x-y x - y", "_ 9 _9", " ", "", "ba b a", "Purchase  Order", "\"Order Line\"",
                         "purchase order", "Order\nLine"};
  for (const char* text : texts) EXPECT_EQ(named(names, text), named_by_each(names, text)) << text;
  EXPECT_EQ(named(names, "a Purchase Order Line"), (std::vector<uint32_t>{0, 1, 2, 3, 8}));
}

// Names and texts drawn from a few letters, spaces and punctuation, so that
// spaced names overlap, nest and share suffixes.
TEST(NamedElements, SweepAgreesWithTheRule) {
  std::mt19937 rng(80);
  std::string alphabet;
  auto draw = [&](size_t max) {
    std::string s;
    for (size_t n = rng() % (max + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    // Half the rounds in three letters only, where names nest most.
    alphabet = round % 2 ? "ab " : "ab _.\"A1";
    std::set<std::string> unique;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i) unique.insert(draw(5));
    std::vector<std::string> names(unique.begin(), unique.end());
    std::shuffle(names.begin(), names.end(), rng);
    for (int t = 0; t < 5; ++t) {
      const std::string text = draw(24);
      ASSERT_EQ(named(names, text), named_by_each(names, text)) << "round " << round << " text '" << text << "'";
    }
  }
}

uint64_t compared_exporting(size_t n) {
  Graph g;
  for (size_t i = 0; i < n; ++i) {
    Entity e("Entity" + std::to_string(i), "ns");
    EXPECT_TRUE(g.add_entity(e));
    Entity spaced("Desk " + std::to_string(i), "ns");
    EXPECT_TRUE(g.add_entity(spaced));
  }
  for (size_t i = 0; i < n; ++i) {
    // Each names one entity by word and one by its spaced name.
    Expression e = Expression::binary(BinaryOp::And, Expression::variable("Entity" + std::to_string(i)),
                                      Expression::literal(json::Value("at Desk " + std::to_string(n - 1 - i))));
    EXPECT_TRUE(g.add_policy(Policy("P" + std::to_string(i), "ns", std::move(e))));
  }
  SearchWork work;
  WorkTally::Tally tally(work);
  auto m = ArchimateModel::from_graph(g, "m");
  EXPECT_TRUE(m);
  if (m) EXPECT_GE(m->relationships.size(), 2 * n);
  return work.compared;
}

// Every policy tried against every name made this quadratic.
TEST(NamedElements, ExportWorkGrowsWithItsInput) {
  const uint64_t small = compared_exporting(300), large = compared_exporting(1200);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::projection::archimate
