#include "support/byte_trie.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace mq {
namespace {

// Texts of bytes from both ends of the range (a signed char would sort 0xFF
// first), many sharing prefixes, the empty one among them; the tree is held
// to a plain map of the texts' prefixes.
using Trie = ByteTrie<std::vector<int>>;

TEST(ByteTrie, HoldsEachPrefixOnceWithItsValue) {
  const std::string alphabet = std::string("ab.\0", 4) + "\x7f\x80\xff";
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    Trie trie;
    std::map<std::string, std::vector<int>> ends;  // text -> the values put at its end
    std::set<std::string> prefixes{""};
    for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) {
      std::string text;
      for (size_t len = rng() % 6; len > 0; --len) text += alphabet[rng() % alphabet.size()];
      trie[trie.insert(text)].push_back(i);
      ends[text].push_back(i);
      for (size_t len = 1; len <= text.size(); ++len) prefixes.insert(text.substr(0, len));
    }
    ASSERT_EQ(trie.size(), prefixes.size());
    std::map<uint32_t, std::string> node_of;  // every node reached by its prefix, each once
    for (const std::string& prefix : prefixes) {
      uint32_t at = 0;
      for (char c : prefix) {
        at = trie.child(at, static_cast<unsigned char>(c));
        ASSERT_NE(at, Trie::kNone) << prefix;
      }
      EXPECT_TRUE(node_of.emplace(at, prefix).second) << prefix;
      const auto end = ends.find(prefix);
      EXPECT_EQ(trie[at], end == ends.end() ? std::vector<int>{} : end->second) << prefix;
      const auto& children = trie.children(at);
      for (size_t k = 1; k < children.size(); ++k) EXPECT_LT(children[k - 1].first, children[k].first);
      for (const auto& [c, to] : children) {
        EXPECT_TRUE(prefixes.count(prefix + static_cast<char>(c))) << prefix;
        EXPECT_EQ(trie.child(at, c), to);
      }
      for (unsigned c = 0; c < 256; ++c)
        if (!prefixes.count(prefix + static_cast<char>(c)))
          EXPECT_EQ(trie.child(at, static_cast<unsigned char>(c)), Trie::kNone) << prefix << " " << c;
    }
    // Inserting again makes nothing new and finds the same node.
    const size_t size = trie.size();
    for (const auto& [node, prefix] : node_of) EXPECT_EQ(trie.insert(prefix), node);
    EXPECT_EQ(trie.size(), size);
  }
}

// Random texts of up to 100 hexadecimal bytes share almost no prefix: a
// node per byte, so the bytes a node costs are the tree's bytes per byte.
size_t bytes_per_byte(size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  ByteTrie<bool> trie;
  size_t input = 0;
  for (size_t i = 0; i < n; ++i) {
    std::string text;
    for (size_t len = rng() % 101; len > 0; --len) text += "0123456789abcdef"[rng() % 16];
    trie[trie.insert(text)] = true;
    input += text.size();
  }
  return trie.bytes_held() / input;
}

TEST(ByteTrie, HoldsItsNodesInOneBlock) {
  for (size_t n : {1000, 4000}) EXPECT_LE(bytes_per_byte(n), 24u) << n;
}

}  // namespace
}  // namespace mq
