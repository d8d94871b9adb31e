// The flat object map: members stay sorted by key in byte order with unique
// keys, whatever order they arrive in.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

std::vector<std::string> keys(const Object& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o) out.push_back(k);
  return out;
}

TEST(JsonObject, KeepsByteOrderWhateverTheInsertionOrder) {
  const std::vector<std::string> want = {"B", "a", "ab", "b"};
  const std::vector<std::vector<std::string>> orders = {
      {"B", "a", "ab", "b"}, {"b", "ab", "a", "B"}, {"ab", "B", "b", "a"}, {"a", "b", "B", "ab"}};
  for (const auto& order : orders) {
    Object via_index, via_emplace, via_try, via_assign;
    for (const auto& k : order) {
      via_index[k] = Value(k);
      via_emplace.emplace(k, Value(k));
      via_try.try_emplace(k, k);
      via_assign.insert_or_assign(k, Value(k));
    }
    for (const Object* o : {&via_index, &via_emplace, &via_try, &via_assign}) {
      EXPECT_EQ(keys(*o), want);
      for (const auto& [k, v] : *o) EXPECT_EQ(v.as_string(), k);
    }
    EXPECT_EQ(keys(Object::from_unsorted({{order[0], 0}, {order[1], 1}, {order[2], 2}, {order[3], 3}})), want);
  }
}

TEST(JsonObject, NonAsciiKeysSortAsUnsignedBytes) {
  // U+00E9 (C3 A9) and U+4E2D (E4 B8 AD) sort after every ASCII key; a
  // signed char comparison would put them first.
  Object o;
  for (const char* k : {"\xE4\xB8\xAD", "z", "\xC3\xA9", "Z", "\x7F", ""}) o[k] = Value(1);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"", "Z", "z", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD"}));
  EXPECT_EQ(to_compact(Value(o)), "{\"\":1,\"Z\":1,\"z\":1,\"\x7F\":1,\"\xC3\xA9\":1,\"\xE4\xB8\xAD\":1}");
}

TEST(JsonObject, RepeatedKeys) {
  // Building in bulk keeps the last of a repeated key, as the reader and
  // dictionaries do; small and large inputs take different sorting paths.
  for (size_t n : {3u, 40u, 1000u}) {
    Object::Items items;
    for (size_t i = 0; i < n; ++i) items.emplace_back("k" + std::to_string(i % 3), Value(i));
    Object o = Object::from_unsorted(std::move(items));
    ASSERT_EQ(o.size(), 3u) << n;
    EXPECT_EQ(keys(o), (std::vector<std::string>{"k0", "k1", "k2"}));
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(o.at("k" + std::to_string(r)).as_u64(), (n - 1) - ((n - 1 - r) % 3)) << n;
  }
  // Single insertions never overwrite, except insert_or_assign and [].
  Object o;
  EXPECT_TRUE(o.emplace("a", Value(1)).second);
  EXPECT_FALSE(o.emplace("a", Value(2)).second);
  EXPECT_FALSE(o.try_emplace("a", 3).second);
  EXPECT_FALSE(o.insert({"a", Value(4)}).second);
  EXPECT_EQ(o.at("a"), Value(1));
  EXPECT_FALSE(o.insert_or_assign("a", Value(5)).second);
  EXPECT_EQ(o.at("a"), Value(5));
  o["a"] = Value(6);
  EXPECT_EQ(o.size(), 1u);
  EXPECT_EQ(o.at("a"), Value(6));
  // A braced list keeps the first, as std::map does.
  EXPECT_EQ(to_compact(Value(Object{{"b", 1}, {"a", 2}, {"b", 3}})), R"({"a":2,"b":1})");
}

// Building in bulk and merging are held to inserting one member at a time
// with insert_or_assign, which is the reference; a braced list keeps the
// first of a key, as emplace does. Keys repeat, share prefixes and pass the byte where signed and
// unsigned order differ; sizes cross the small-object sort.
TEST(JsonObject, GatheredAndMergedObjectsMatchOneInsertionAtATime) {
  std::mt19937 random(7);
  const std::vector<std::string> alphabet = {"", "a", "ab", "B", "b", "\x7F", "\xC3\xA9", "z"};
  auto draw = [&](size_t n) {
    Object::Items items;
    for (size_t i = 0; i < n; ++i) {
      std::string key = alphabet[random() % alphabet.size()] + std::to_string(random() % (n / 2 + 1));
      items.emplace_back(std::move(key), Value(static_cast<uint64_t>(i)));
    }
    return items;
  };
  for (size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 100u, 2000u}) {
    for (int round = 0; round < 3; ++round) {
      const Object::Items items = draw(n);
      Object first, last;
      for (const auto& [k, v] : items) {
        first.emplace(k, v);
        last.insert_or_assign(k, v);
      }
      if (n == 3) {
        Object braced{items[0], items[1], items[2]};
        EXPECT_EQ(braced, first);
      }
      EXPECT_EQ(Object::from_unsorted(items), last) << n;

      const Object::Items more = draw(n / 2 + 1);
      Object merged = last, reference = last;
      const Object theirs = Object::from_unsorted(more);
      merged.insert_all(theirs);
      for (const auto& [k, v] : theirs) reference.insert_or_assign(k, v);
      EXPECT_EQ(merged, reference) << n;
      // Members that all sort after the object's own append.
      Object tail = first;
      Object after;
      for (const auto& [k, v] : theirs) after.insert_or_assign("\xFF" + k, v);
      Object tail_reference = tail;
      for (const auto& [k, v] : after) tail_reference.insert_or_assign(k, v);
      tail.insert_all(after);
      EXPECT_EQ(tail, tail_reference) << n;
    }
  }
}

// The members written into place: one at a time in descending order writes
// n^2/2 of them, gathered or merged n.
TEST(JsonObject, CountsTheMembersMoved) {
  auto moved = [](size_t n, bool gathered) {
    MembersMoved work;
    MembersMoved::Tally tally(work);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back("k" + std::to_string(1999999 - i));
    if (gathered) {
      Object::Items items;
      for (const auto& k : names) items.emplace_back(k, Value(1));
      Object o = Object::from_unsorted(std::move(items));
      o.insert_all(Object::from_unsorted({{"a", 1}, {"z", 2}}));
    } else {
      Object o;
      for (const auto& k : names) o.insert_or_assign(k, Value(1));
    }
    return work.moved;
  };
  EXPECT_EQ(moved(1000, false), 1000u * 1001u / 2);
  EXPECT_EQ(moved(1000, true), 1000u + 2u + 1002u);
  EXPECT_LE(moved(4000, true), 4 * moved(1000, true) + 8);
}

TEST(JsonObject, LookupAndErase) {
  Object o = Object::from_unsorted({{"m", 1}, {"c", 2}, {"x", 3}});
  const Object& c = o;
  for (const char* absent : {"", "a", "d", "n", "xx", "z"}) {
    EXPECT_EQ(c.find(absent), c.end()) << absent;
    EXPECT_FALSE(c.contains(absent)) << absent;
    EXPECT_EQ(c.count(absent), 0u) << absent;
    EXPECT_THROW(c.at(absent), std::out_of_range) << absent;
    EXPECT_EQ(Value(o).find(absent), nullptr) << absent;
  }
  ASSERT_NE(c.find("m"), c.end());
  EXPECT_EQ(c.find("m")->second, Value(1));
  ASSERT_NE(c.lower_bound("d"), c.end());
  EXPECT_EQ(c.lower_bound("d")->first, "m");
  EXPECT_EQ(c.lower_bound("y"), c.end());
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.rbegin()->first, "x");

  EXPECT_EQ(o.erase("absent"), 0u);
  EXPECT_EQ(o.erase("m"), 1u);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"c", "x"}));
  auto next = o.erase(o.find("c"));
  ASSERT_NE(next, o.end());
  EXPECT_EQ(next->first, "x");
  o["d"] = Value(4);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"d", "x"}));
  o.clear();
  EXPECT_TRUE(o.empty());
}

TEST(JsonObject, EqualityIsByMembers) {
  Object a = Object::from_unsorted({{"b", 1}, {"a", 2}});
  Object b;
  b["a"] = Value(2);
  b["b"] = Value(1);
  EXPECT_EQ(a, b);
  b["b"] = Value(1.0);  // the double 1.0 differs from the integer 1
  EXPECT_NE(Value(a), Value(b));
  b.erase("b");
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace mq::json
