#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "evaluation/key_numbers.h"

namespace mq {
namespace {

// A hash that sends every key to one of four slots, so that every lookup
// walks a long run of the table.
struct CrowdedHash {
  size_t operator()(uint64_t key) const { return key & 3; }
};

// The table against a map of first sightings: through its growth, for keys
// drawn with repeats, integers as doubles (whose low bits are zero) and
// keys that crowd the same slots, every key keeps the number it got first
// and a key never met is not found.
template <class Hash>
void agrees_with_first_sightings(const std::vector<uint64_t>& keys, size_t expected) {
  FirstSightNumbers<uint64_t, Hash> table(expected);
  std::map<uint64_t, uint32_t> first;
  for (uint64_t key : keys) {
    auto [at, added] = first.try_emplace(key, static_cast<uint32_t>(first.size()));
    ASSERT_EQ(table.number(key), at->second) << key;
    ASSERT_EQ(table.size(), first.size());
  }
  for (const auto& [key, number] : first) EXPECT_EQ(table.find(key), number) << key;
  for (uint64_t absent : {uint64_t{1} << 62, ~uint64_t{0}, uint64_t{999'999'999}})
    if (!first.count(absent)) EXPECT_EQ(table.find(absent), (FirstSightNumbers<uint64_t, Hash>::kNone));
}

TEST(FirstSightNumbers, KeepsTheFirstNumberOfEveryKeyThroughGrowth) {
  std::mt19937_64 draw(65);
  std::vector<uint64_t> repeats, doubles, crowded;
  for (int i = 0; i < 5000; ++i) repeats.push_back(draw() % 700);
  for (int i = 0; i < 5000; ++i) doubles.push_back(std::bit_cast<uint64_t>(static_cast<double>(i / 2)));
  for (int i = 0; i < 600; ++i) crowded.push_back(static_cast<uint64_t>(i % 300) << 8);
  for (size_t expected : {size_t{1}, size_t{16}, size_t{10'000}}) {
    agrees_with_first_sightings<NumberBitsHash>(repeats, expected);
    agrees_with_first_sightings<NumberBitsHash>(doubles, expected);
    agrees_with_first_sightings<CrowdedHash>(crowded, expected);
  }
}

}  // namespace
}  // namespace mq
