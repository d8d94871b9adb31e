// A record's attribute map held to a plain ordered map on random sets, in
// every key order and across the sizes where it outgrows one run and its
// tree gains levels; and its work counted at n and 4n sets in each order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graph/attribute_map.h"
#include "graph/elements.h"
#include "support/json_write.h"
#include "support/members_moved.h"

namespace mq {
namespace {

using Reference = std::map<std::string, json::Value>;  // std::string orders its bytes unsigned, as the map must

// Every reading of `map` agrees with `ref`: the members in order, each
// found, absent keys beside them not found, a copy and the object form.
void expect_same(const AttributeMap& map, const Reference& ref, const std::vector<std::string>& absent) {
  ASSERT_EQ(map.size(), ref.size());
  ASSERT_EQ(map.empty(), ref.empty());
  auto it = map.begin();
  for (const auto& [key, value] : ref) {
    ASSERT_NE(it, map.end());
    ASSERT_EQ(it->first, key);
    ASSERT_EQ(it->second, value) << key;
    ++it;
  }
  ASSERT_EQ(it, map.end());
  for (const auto& [key, value] : ref) {
    auto found = map.find(key);
    ASSERT_NE(found, map.end()) << key;
    ASSERT_EQ(found->first, key);
    ASSERT_EQ(map.at(key), value);
    ASSERT_EQ(map.count(key), 1u);
  }
  for (const std::string& key : absent) {
    if (ref.count(key)) continue;
    ASSERT_EQ(map.find(key), map.end()) << key;
    ASSERT_FALSE(map.contains(key));
    ASSERT_THROW(map.at(key), std::out_of_range);
  }
  const AttributeMap copy(map);
  ASSERT_TRUE(copy == map);
  json::Object object;
  for (const auto& [key, value] : ref) object.insert_or_assign(key, value);
  ASSERT_EQ(json::to_compact(json::Value(map.object())), json::to_compact(json::Value(object)));
}

std::vector<std::string> keys_in(size_t n, int order, std::mt19937& rng) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back("k" + std::to_string(1000000 + i));
  if (order == 1) std::reverse(keys.begin(), keys.end());
  if (order == 2) std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Keys that order by their bytes, not as text: a prefix before its
// extensions, bytes past 0x7F after every ASCII one, the empty key, a NUL.
TEST(AttributeMap, OrdersKeysByTheirBytes) {
  const std::vector<std::string> keys = {"b", "", "ab", "a", std::string("a\0", 2), "\xC3\xA9", "~", "B", "a b"};
  AttributeMap map;
  Reference ref;
  for (size_t i = 0; i < keys.size(); ++i) {
    map.insert_or_assign(keys[i], json::Value(static_cast<uint64_t>(i)));
    ref.insert_or_assign(keys[i], json::Value(static_cast<uint64_t>(i)));
  }
  expect_same(map, ref, {"c", "aa", "\xC3"});
}

// Random sets (new keys, repeated ones, operator[], emplace) in ascending,
// descending, shuffled and drawn order, checked as the map grows through
// one run, one leaf split, and trees of two and three levels.
TEST(AttributeMap, AgreesWithAnOrderedMapInEveryKeyOrder) {
  std::mt19937 rng(7);
  for (int order = 0; order < 4; ++order) {
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 65u, 600u, 20000u}) {
      std::vector<std::string> keys = keys_in(n, order == 3 ? 2 : order, rng);
      if (order == 3)  // drawn with repeats, from short keys sharing prefixes
        for (auto& k : keys)
          k = std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 3)) + std::to_string(rng() % (n + 1));
      AttributeMap map;
      Reference ref;
      const size_t checks = std::max<size_t>(n / 8, 1);
      for (size_t i = 0; i < keys.size(); ++i) {
        const json::Value value(static_cast<uint64_t>(i));
        switch (rng() % 8) {
          case 0:
            map[keys[i]] = value;
            ref[keys[i]] = value;
            break;
          case 1:
            EXPECT_EQ(map.emplace(keys[i], value), ref.emplace(keys[i], value).second);
            break;
          default:
            EXPECT_EQ(map.insert_or_assign(keys[i], value), ref.insert_or_assign(keys[i], value).second);
        }
        // Repeat an earlier key now and then: the later value wins.
        if (i > 0 && rng() % 10 == 0) {
          const std::string& again = keys[rng() % i];
          map.insert_or_assign(again, json::Value("again"));
          ref[again] = json::Value("again");
        }
        if (i % checks == checks - 1 && n <= 600) expect_same(map, ref, {"", "k0", "k9", "zz", keys[i] + "x"});
      }
      expect_same(map, ref, {"", "k0", "k9", "zz"});
      // A null member made by operator[] for an absent key.
      EXPECT_TRUE(map["absent"].is_null());
      ref["absent"];
      expect_same(map, ref, {});
      AttributeMap assigned;
      assigned = map;
      map.clear();
      EXPECT_TRUE(map.empty());
      EXPECT_EQ(map.begin(), map.end());
      expect_same(assigned, ref, {});
    }
  }
}

TEST(AttributeMap, ConvertsFromAndToAJsonObject) {
  json::Object object;
  for (int i = 99; i >= 0; --i) object.insert_or_assign("m" + std::to_string(i), json::Value(static_cast<uint64_t>(i)));
  const AttributeMap copied(object);
  const AttributeMap moved{json::Object(object)};
  EXPECT_TRUE(copied.object() == object);
  EXPECT_TRUE(moved == copied);
  EXPECT_FALSE(moved == AttributeMap({{"m0", json::Value(uint64_t{0})}}));
  // A list repeating a key keeps its first value, as a JSON object's does.
  const AttributeMap listed{{"b", json::Value(uint64_t{1})}, {"a", json::Value(uint64_t{2})},
                            {"b", json::Value(uint64_t{3})}};
  EXPECT_TRUE(listed.object() == json::Object({{"b", json::Value(uint64_t{1})}, {"a", json::Value(uint64_t{2})},
                                               {"b", json::Value(uint64_t{3})}}));
}

// The members written into place by n sets, at n and 4n, keys ascending,
// descending and shuffled, a tenth of them set again: at most the members
// of one leaf and a split's share per set, so linear in n in every order.
// One sorted run moved n^2/2 for descending keys, n^2/4 for shuffled ones.
TEST(AttributeMap, SetsMoveAsFewMembersInAnyKeyOrder) {
  std::mt19937 rng(11);
  auto moved = [&](size_t n, int order) {
    std::vector<std::string> keys = keys_in(n - n / 10, order, rng);
    for (size_t i = 0; i < n / 10; ++i) keys.push_back(keys[i]);
    json::MembersMoved work;
    json::MembersMoved::Tally tally(work);
    Entity e("E", "ns");
    for (const std::string& k : keys) e.set_attribute(k, json::Value(uint64_t{1}));
    EXPECT_EQ(e.attributes.size(), n - n / 10);
    return work.moved;
  };
  constexpr size_t n = 4000;
  for (int order = 0; order < 3; ++order) {
    const uint64_t small = moved(n, order), large = moved(4 * n, order);
    EXPECT_LE(small, (AttributeMap::kLeaf + 2) * n) << order;
    EXPECT_LE(large, 4.5 * static_cast<double>(small)) << order;
  }
}

}  // namespace
}  // namespace mq
