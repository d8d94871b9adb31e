// A record's attribute map held to a plain ordered map on random sets, in
// every key order and across the sizes where it outgrows one run and its
// tree gains levels; its work counted at n and 4n sets in each order; the
// member slots it holds counted against a sorted vector's at every count.
//
// A walk over the map takes at most size() + 1 steps, and a helper's fatal
// failure stops its test: a leaf chain that loops or ends early fails a
// test instead of hanging the suite or reading past a leaf.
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

// The members of `map` in the order its iterator gives them, in at most
// size() + 1 steps: more or fewer than size() means a broken walk, which
// the caller's size check reports.
std::vector<const AttributeMap::value_type*> walked(const AttributeMap& map) {
  std::vector<const AttributeMap::value_type*> members;
  for (auto it = map.begin(); it != map.end() && members.size() <= map.size(); ++it) members.push_back(&*it);
  return members;
}

// Every reading of `map` agrees with `ref`: the members in order, each
// found, absent keys beside them not found, a copy and the object form.
// The walk is checked first: the copy and the object form walk unbounded.
void expect_same(const AttributeMap& map, const Reference& ref, const std::vector<std::string>& absent) {
  ASSERT_EQ(map.size(), ref.size());
  ASSERT_EQ(map.empty(), ref.empty());
  const std::vector<const AttributeMap::value_type*> members = walked(map);
  ASSERT_EQ(members.size(), map.size()) << "the walk over the members should end after size() of them";
  auto at = members.begin();
  for (const auto& [key, value] : ref) {
    ASSERT_EQ((*at)->first, key);
    ASSERT_EQ((*at)->second, value) << key;
    ++at;
  }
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
  ASSERT_NO_FATAL_FAILURE(expect_same(map, ref, {"c", "aa", "\xC3"}));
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
        if (i % checks == checks - 1 && n <= 600)
          ASSERT_NO_FATAL_FAILURE(expect_same(map, ref, {"", "k0", "k9", "zz", keys[i] + "x"})) << order << " " << n;
      }
      ASSERT_NO_FATAL_FAILURE(expect_same(map, ref, {"", "k0", "k9", "zz"})) << order << " " << n;
      // A null member made by operator[] for an absent key.
      EXPECT_TRUE(map["absent"].is_null());
      ref["absent"];
      ASSERT_NO_FATAL_FAILURE(expect_same(map, ref, {})) << order << " " << n;
      AttributeMap assigned;
      assigned = map;
      map.clear();
      EXPECT_TRUE(map.empty());
      EXPECT_EQ(map.begin(), map.end());
      ASSERT_NO_FATAL_FAILURE(expect_same(assigned, ref, {})) << order << " " << n;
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

// The cost rule: at every count from 1 to 300, in every key order, the
// member slots a map holds are at most those of a sorted vector of the
// same members set the same way, plus kRoom - 1 a leaf (in a tree, at most
// that over its members); every 50 sets both are replaced by their copies,
// which hold exactly their members (as a map made from an object does),
// and the sets go on into those. Leaves are at least half full but the two
// at the ends, so the nodes beside the slots stay a small share. Leaves
// reserved to kLeaf held 96 slots for 33 members, where a vector held 64.
TEST(AttributeMap, HoldsNoMoreMemberSlotsThanASortedVector) {
  std::mt19937 rng(5);
  for (int order = 0; order < 4; ++order) {
    std::vector<std::string> keys = keys_in(300, order == 3 ? 2 : order, rng);
    if (order == 3)  // drawn with repeats
      for (auto& k : keys) k = "r" + std::to_string(rng() % 250);
    AttributeMap map;
    AttributeMap::Items vector;
    for (size_t i = 0; i < keys.size(); ++i) {
      const json::Value value(static_cast<uint64_t>(i));
      map.insert_or_assign(keys[i], value);
      auto at = std::lower_bound(vector.begin(), vector.end(), keys[i],
                                 [](const auto& m, const std::string& k) { return m.first < k; });
      if (at != vector.end() && at->first == keys[i]) at->second = value;
      else vector.emplace(at, keys[i], value);
      ASSERT_EQ(map.size(), vector.size());
      const AttributeMap::Held held = map.held();
      const size_t spare = (AttributeMap::kRoom - 1) * held.leaves;
      ASSERT_LE(held.member_slots, vector.capacity() + spare) << "order " << order << ", " << map.size() << " members";
      if (held.leaves > 0) ASSERT_LE(held.member_slots, map.size() + spare) << order << " " << map.size();
      ASSERT_LE(held.leaves, 2 * map.size() / AttributeMap::kLeaf + 2) << order << " " << map.size();
      if (i % 50 == 49) {
        ASSERT_EQ(walked(map).size(), map.size()) << "the walk a copy takes should end after size() members";
        map = AttributeMap(map);
        vector = AttributeMap::Items(vector);
        ASSERT_EQ(map.held().member_slots, map.size()) << "a copy, order " << order;
        ASSERT_EQ(map.held().leaves, 0u) << order;
        ASSERT_EQ(AttributeMap(map.object()).held().member_slots, map.size()) << "made from an object, order " << order;
      }
    }
    Reference ref;
    for (const auto& [key, value] : vector) ref.emplace(key, value);
    ASSERT_NO_FATAL_FAILURE(expect_same(map, ref, {})) << order;
  }
}

}  // namespace
}  // namespace mq
