#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "evaluation/key_numbers.h"
#include "support/table_probes.h"
#include "support/uuid.h"

namespace mq {
namespace {

// A hash that sends every key to one of four slots, so that every lookup
// walks a long run of the table.
struct CrowdedHash {
  static size_t keyed(uint64_t key) { return NumberBitsHash::keyed(key); }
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

// Every key at one home, as keys solved against the fast mix would be.
struct OneHomeHash {
  static size_t keyed(uint64_t key) { return NumberBitsHash::keyed(key); }
  size_t operator()(uint64_t) const { return 0; }
};

// Keys that share one home: the table moves to the keyed hash, and every
// key keeps its first number through the move and the growth after it.
TEST(FirstSightNumbers, KeysOfOneHomeMoveTheTableToTheKeyedHash) {
  std::mt19937_64 draw(69);
  std::vector<uint64_t> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(draw() % 1500);
  for (size_t expected : {size_t{1}, size_t{4000}}) agrees_with_first_sightings<OneHomeHash>(keys, expected);

  using Table = FirstSightNumbers<uint64_t, OneHomeHash>;
  Table table(1000);
  for (uint64_t key = 0; key < Table::kLongestWalk; ++key) EXPECT_EQ(table.number(key), key);
  EXPECT_FALSE(table.keyed()) << "each insertion walked no further than the bound";
  // A key absent, at the head of the run, walks past the bound: the lookup
  // moves the table as an insertion would.
  EXPECT_EQ(table.find(1u << 20), Table::kNone);
  EXPECT_TRUE(table.keyed());
  for (uint64_t key = 0; key < Table::kLongestWalk; ++key) EXPECT_EQ(table.find(key), key);
  EXPECT_EQ(table.number(1u << 20), Table::kLongestWalk);
}

// Identifiers whose first word is solved from the second so that the two
// words mix to one value: one hash under the fast mix, whatever follows it.
TEST(FirstSightNumbers, IdentifiersSolvedAgainstTheFastMixAreNumberedAsAMapWould) {
  std::mt19937_64 draw(69);
  std::vector<Uuid> ids;
  for (int i = 0; i < 1500; ++i) {
    const uint64_t b = draw(), a = 0x5a5a5a5a5a5a5a5aULL ^ (b * 0x9e3779b97f4a7c15ULL);
    Uuid id;
    std::memcpy(id.bytes.data(), &a, 8);
    std::memcpy(id.bytes.data() + 8, &b, 8);
    ids.push_back(id);
  }
  ASSERT_EQ(UuidKeyHash{}(ids[0]), UuidKeyHash{}(ids[1]));
  FirstSightNumbers<Uuid, UuidKeyHash> table;
  std::map<Uuid, uint32_t> first;
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < ids.size(); i += 1 + round) {
      auto [at, added] = first.try_emplace(ids[i], static_cast<uint32_t>(first.size()));
      ASSERT_EQ(table.number(ids[i]), at->second) << i;
    }
  EXPECT_TRUE(table.keyed());
  for (const auto& [id, number] : first) EXPECT_EQ(table.find(id), number);
}

// The slots read for n keys of one home, each inserted and then looked
// up, with as many lookups of keys never met.
uint64_t probes_of_one_home(uint64_t n) {
  TableProbes probes;
  TableProbes::Tally tally(probes);
  {
    FirstSightNumbers<uint64_t, OneHomeHash> table;
    for (uint64_t key = 0; key < n; ++key) table.number(key);
    for (uint64_t key = 0; key < n; ++key) table.number(key);
    for (uint64_t key = 0; key < n; ++key) table.find(key + n);
  }
  return probes.probes;
}

TEST(FirstSightNumbers, ProbesOfKeysOfOneHomeGrowWithTheKeys) {
  const uint64_t small = probes_of_one_home(2000), large = probes_of_one_home(8000);
  EXPECT_GT(small, 6000u);
  EXPECT_LE(large, small * 9 / 2) << small << " " << large;
}

}  // namespace
}  // namespace mq
