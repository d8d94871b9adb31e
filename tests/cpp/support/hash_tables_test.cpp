#include "support/hash_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/json_read.h"

namespace mq {
namespace {

json::Value read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// Values equal as JSON share a hash, whatever their spelling; no two
// unequal values of these pairs do (a keyed 64-bit hash meets by chance
// about once in 2^64).
TEST(ValueHash, EqualValuesShareItAndUnequalOnesDoNot) {
  const std::vector<std::pair<std::string, std::string>> equal = {
      {"-0.0", "0.0"},
      {"[1, [2, {\"a\": null}]]", "[1,[2,{\"a\":null}]]"},
      {"{\"b\": 1, \"a\": 2}", "{\"a\": 2, \"b\": 1}"},
      {"1e-9", "0.000000001"},
      {"\"x\"", "\"\\u0078\""},
  };
  for (const auto& [a, b] : equal) {
    ASSERT_TRUE(read(a) == read(b)) << a << " vs " << b;
    EXPECT_EQ(value_hash(read(a)), value_hash(read(b))) << a << " vs " << b;
  }
  const std::vector<std::pair<std::string, std::string>> unequal = {
      {"1", "1.0"},          // two kinds, which JSON equality tells apart
      {"1", "-1"},           // an unsigned and a signed number
      {"1e-9", "2e-9"},      // alike to six decimals
      {"true", "false"},
      {"[\"ab\"]", "[\"a\", \"b\"]"},
      {"[[]]", "[[], []]"},
      {"{\"a\": [1]}", "{\"a\": 1}"},
      {"{\"a\": 1}", "[\"a\", 1]"},
      {"\"\"", "null"},
      {"[]", "{}"},
  };
  for (const auto& [a, b] : unequal) {
    ASSERT_FALSE(read(a) == read(b)) << a << " vs " << b;
    EXPECT_NE(value_hash(read(a)), value_hash(read(b))) << a << " vs " << b;
  }
}

// Numbers below the sixth decimal, arrays of one number and bools: the
// kinds a value table once filed by kind or six decimals alone all spread.
TEST(ValueHash, CraftedLikeValuesSpread) {
  std::set<uint64_t> seen;
  for (int i = 1; i <= 1000; ++i) {
    seen.insert(value_hash(json::Value(i * 1e-12)));
    seen.insert(value_hash(read("[" + std::to_string(i) + "]")));
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// A value nests as deep as its input: hashing it needs no stack of its own.
TEST(ValueHash, DeepValuesAreWalkedWithoutRecursion) {
  const size_t depth = 200000;
  json::Value deep;
  for (size_t i = 0; i < depth; ++i) {
    json::Array a;
    a.push_back(std::move(deep));
    deep = json::Value(std::move(a));
  }
  json::Value copy = deep;
  EXPECT_EQ(value_hash(deep), value_hash(copy));
}

TEST(IdHash, IsTheKeyedHashOfTheBytes) {
  Uuid id;
  for (size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(IdHash{}(id), static_cast<size_t>(keyed_hash(std::string_view(
                              reinterpret_cast<const char*>(id.bytes.data()), 16))));
}

TEST(NumberHash, IsTheKeyedHashOfTheWord) {
  EXPECT_EQ(NumberHash{}(uint32_t{7}), static_cast<size_t>(keyed_hash_word(7)));
  EXPECT_EQ(NumberHash{}(int64_t{-1}), static_cast<size_t>(keyed_hash_word(UINT64_MAX)));
}

// The quick text mix reads only the bytes it is given, ends included.
TEST(QuickMixes, ReadEveryByteOfShortTexts) {
  std::set<size_t> seen;
  std::string text;
  for (size_t n = 0; n <= 20; ++n) {
    seen.insert(quick_text_mix(text));
    text.push_back('a');
  }
  for (int b = 0; b < 256; ++b) {
    std::string t = "abcdefghijklmno";
    t[7] = static_cast<char>(b);
    seen.insert(quick_text_mix(t));
  }
  EXPECT_EQ(seen.size(), 21u + 256u);
  EXPECT_NE(quick_word_mix(1), quick_word_mix(2));
}

}  // namespace
}  // namespace mq
