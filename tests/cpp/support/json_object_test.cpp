// The flat object map: members stay sorted by key in byte order with unique
// keys, whatever order they arrive in.
#include <gtest/gtest.h>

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
  EXPECT_EQ(c.find("m")->second, Value(1));
  EXPECT_EQ(c.lower_bound("d")->first, "m");
  EXPECT_EQ(c.lower_bound("y"), c.end());
  EXPECT_EQ(c.rbegin()->first, "x");

  EXPECT_EQ(o.erase("absent"), 0u);
  EXPECT_EQ(o.erase("m"), 1u);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"c", "x"}));
  auto next = o.erase(o.find("c"));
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
