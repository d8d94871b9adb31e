#include "support/keyed_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "support/hash_tables.h"

namespace mq {
namespace {

HashKey counting_key() {
  // Key bytes 00 01 .. 0f, as the published vectors use.
  return HashKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
}

TEST(KeyedHash, SipHash24MatchesPublishedVectors) {
  std::array<unsigned char, 16> message{};
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
  const struct {
    size_t length;
    uint64_t expected;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},
      {1, 0x74f839c593dc67fdULL},
      {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(siphash24(counting_key(), message.data(), c.length), c.expected) << "length " << c.length;
}

TEST(KeyedHash, WordHashIsTheHashOfItsLittleEndianBytes) {
  const HashKey key = counting_key();
  for (uint64_t word : {0ULL, 1ULL, 0x0123456789abcdefULL, ~0ULL}) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    EXPECT_EQ(siphash13_word(key, word), siphash13(key, bytes, 8));
  }
}

TEST(KeyedHash, TheKeyDecidesTheHash) {
  const HashKey a = counting_key();
  const HashKey b{a.k0 ^ 1, a.k1};
  int same = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string text = "key-" + std::to_string(i);
    if (siphash13(a, text.data(), text.size()) == siphash13(b, text.data(), text.size())) ++same;
  }
  EXPECT_EQ(same, 0);
}

TEST(KeyedHash, EveryLengthAndTrailingByteCounts) {
  // Texts that differ only in length (trailing zero bytes) or in one byte
  // of the last partial word hash apart.
  const HashKey key = counting_key();
  std::set<uint64_t> seen;
  std::string text;
  for (int n = 0; n <= 24; ++n) {
    EXPECT_TRUE(seen.insert(siphash13(key, text.data(), text.size())).second) << n;
    text.push_back('\0');
  }
  for (int b = 0; b < 256; ++b) {
    const std::string t = std::string("abcdefghij") + static_cast<char>(b);
    EXPECT_TRUE(seen.insert(siphash13(key, t.data(), t.size())).second) << b;
  }
}

TEST(KeyedHash, APairTellsItsPartsApart) {
  // Pairs whose parts are swapped, or whose boundary moves, or that repeat
  // a part on either side, are different keys of one table: a mix that
  // lost the order of the parts or joined their texts would file them
  // together.
  const struct {
    const char* first;
    const char* second;
  } pairs[] = {{"a", "b"}, {"b", "a"}, {"ab", ""}, {"", "ab"}, {"a", "a"}, {"", ""},
               {"Order", "sales"}, {"sales", "Order"}, {"Orders", "ales"}, {"Ord", "ersales"}};
  std::set<uint64_t> seen;
  for (const auto& p : pairs)
    EXPECT_TRUE(seen.insert(keyed_hash_pair(keyed_hash(p.first), keyed_hash(p.second))).second)
        << p.first << " / " << p.second;
}

TEST(KeyedHash, ProcessKeyIsFixedOnceDrawn) {
  const HashKey& first = process_hash_key();
  EXPECT_EQ(&first, &process_hash_key());
  EXPECT_EQ(keyed_hash("entity"), keyed_hash(std::string("entity")));
  EXPECT_EQ(TextHash{}("entity"), TextHash{}(std::string_view("entity")));
}

}  // namespace
}  // namespace mq
