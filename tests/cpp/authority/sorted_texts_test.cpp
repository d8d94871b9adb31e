// Sorted texts searched cut by cut, held to a plain set of the texts on
// random inputs; and the bytes the allowed paths keep, held to the bytes of
// the paths themselves.
#include "authority/sorted_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "authority/allowed_paths.h"

namespace mq::authority {
namespace {

std::string draw(std::mt19937& rng, const std::string& alphabet, size_t max) {
  std::string s;
  for (size_t n = rng() % (max + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
  return s;
}

TEST(SortedTexts, FindsEachTextThatBeginsTheQueryAtEachCut) {
  // Bytes from both ends of the range (a signed char would sort 0xFF first)
  // and the empty text among them.
  const std::string alphabet = std::string("ab.\0", 4) + "\x7f\x80\xff";
  std::mt19937 rng(81);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> owned;
    for (int i = static_cast<int>(rng() % 10); i > 0; --i) owned.push_back(draw(rng, alphabet, 4));
    const std::set<std::string> plain(owned.begin(), owned.end());
    const SortedTexts texts(std::vector<std::string_view>(owned.begin(), owned.end()));
    ASSERT_EQ(texts.size(), plain.size());
    uint32_t rank = 0;
    for (const std::string& t : plain) {
      EXPECT_EQ(texts.text(rank), t);
      EXPECT_EQ(texts.rank_of(t), rank++);
    }
    for (int t = 0; t < 20; ++t) {
      const std::string query = draw(rng, alphabet, 6);
      SortedTexts::Prefix prefix = texts.prefix_of(query);
      bool alive = true;
      for (size_t cut = 0; cut <= query.size(); cut += 1 + rng() % 2) {
        const std::string head = query.substr(0, cut);
        bool begun = false;
        for (const std::string& s : plain) begun = begun || s.starts_with(head);
        alive = alive && prefix.extend(cut);
        ASSERT_EQ(alive, begun) << "round " << round << " query '" << query << "' cut " << cut;
        const uint32_t exact = alive ? prefix.exact() : SortedTexts::kNone;
        ASSERT_EQ(exact != SortedTexts::kNone, plain.count(head) > 0) << "round " << round << " cut " << cut;
        if (exact != SortedTexts::kNone) EXPECT_EQ(texts.text(exact), head);
      }
    }
  }
}

// Random 100-byte hexadecimal paths share almost no prefix: a node per
// byte kept 60 to 80 bytes per byte of them.
size_t bytes_kept(size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<std::string> paths;
  size_t input = 0;
  for (size_t i = 0; i < n; ++i) {
    paths.push_back(draw(rng, "0123456789abcdef", 100));
    input += paths.back().size();
  }
  const AllowedPaths index(paths);
  EXPECT_LE(index.bytes_held(), input + 16 * n) << n;
  return index.bytes_held();
}

TEST(SortedTexts, AllowedPathsKeepAboutTheirOwnBytes) {
  const size_t small = bytes_kept(2000), large = bytes_kept(8000);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::authority
