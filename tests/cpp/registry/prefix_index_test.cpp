// The index of pattern prefixes: held to a plain loop over every pattern
// on drawn texts and paths, and its bytes held to the prefixes' own bytes
// as the registry grows.
#include "registry/prefix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace mq::registry {
namespace {

struct Filed {
  std::string text;
  bool at_component;  // held from a component's start rather than the path's
};

std::vector<uint32_t> plain_candidates(const std::vector<Filed>& filed, std::string_view path) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < filed.size(); ++i) {
    const Filed& f = filed[i];
    bool hit = path.starts_with(f.text);
    for (size_t at = path.find('/'); f.at_component && !hit && at != std::string_view::npos;
         at = path.find('/', at + 1))
      hit = path.substr(at + 1).starts_with(f.text);
    if (hit) out.push_back(i);
  }
  return out;
}

std::string draw(std::mt19937& rng, std::string_view alphabet, size_t most) {
  std::string out;
  for (size_t n = rng() % (most + 1); n > 0; --n) out += alphabet[rng() % alphabet.size()];
  return out;
}

TEST(PrefixIndex, FindsWhatAPlainLoopFinds) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<Filed> filed;
    PrefixIndex index;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) {
      const bool at_component = rng() % 3 == 0;
      // Few letters, so that texts repeat, nest and share beginnings; bytes
      // above 0x7f sort after the rest.
      Filed f{draw(rng, "ab/\xc3\xa9", 4), at_component};
      const auto pattern = static_cast<uint32_t>(filed.size());
      if (at_component) index.add_at_component(f.text, pattern);
      else index.add_path(f.text, pattern);
      filed.push_back(std::move(f));
    }
    index.seal();
    std::vector<uint32_t> found;
    for (int q = 0; q < 30; ++q) {
      const std::string path = draw(rng, "ab/\xc3\xa9", 7);
      index.candidates(path, found);
      ASSERT_EQ(found, plain_candidates(filed, path)) << "round " << round << " path " << path;
    }
  }
}

// n patterns, each with a 200-byte literal prefix of its own.
size_t index_bytes(size_t n, size_t& prefix_bytes) {
  PrefixIndex index;
  prefix_bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    std::string text = std::to_string(1000000 + i) + std::string(193, 'p');
    prefix_bytes += text.size();
    index.add_path(text, static_cast<uint32_t>(i));
  }
  index.seal();
  return index.bytes();
}

// A tree with a node per prefix byte held some eighty bytes per byte.
TEST(PrefixIndex, BytesStayNearThePrefixesOwn) {
  size_t small_text = 0, large_text = 0;
  const size_t small = index_bytes(500, small_text), large = index_bytes(2000, large_text);
  EXPECT_LE(small, small_text + small_text / 8) << small << " bytes for " << small_text;
  EXPECT_LE(large, large_text + large_text / 8) << large << " bytes for " << large_text;
  EXPECT_LE(large, small * 9 / 2);
}

}  // namespace
}  // namespace mq::registry
