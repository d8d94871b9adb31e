#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "evaluation/group_key_numbers.h"
#include "evaluation/reference/expand.h"
#include "support/json_value.h"

namespace mq {
namespace {

// A key a grouping may meet: a text (viewed or copied) or a scalar.
struct Met {
  json::Value value;
  bool copied = false;
};

// The plain rule held to: a key's number is the first sight of its group
// text, and a key with no text (an array, an object) gets none.
std::vector<uint32_t> by_group_text(const std::vector<Met>& keys) {
  std::map<std::string, uint32_t> first;
  std::vector<uint32_t> out;
  for (const Met& k : keys) {
    auto text = group_key_text(k.value);
    if (!text) {
      out.push_back(GroupKeyNumbers::kNone);
      continue;
    }
    out.push_back(first.try_emplace(*text, static_cast<uint32_t>(first.size())).first->second);
  }
  return out;
}

std::vector<uint32_t> numbered(const std::vector<Met>& keys, uint64_t small_bound) {
  GroupKeyNumbers numbers(small_bound);
  std::vector<uint32_t> out;
  for (const Met& k : keys) {
    if (!k.value.is_string()) out.push_back(numbers.scalar(k.value));
    else if (k.copied) out.push_back(numbers.value(json::Value(std::string(k.value.as_string()))));
    else out.push_back(numbers.text(k.value.as_string()));
  }
  return out;
}

// Keys whose names meet across kinds, in orders where the first text or
// double comes before, amid or after the scalars it must be named against.
TEST(GroupKeyNumbers, ShareANumberExactlyWhenTheirGroupTextsAreEqual) {
  using V = json::Value;
  const std::vector<std::vector<Met>> cases = {
      {{V(uint64_t{1})}, {V(std::string("1"))}, {V(1.0)}, {V(std::string("1.0"))}},
      {{V(true)}, {V()}, {V(int64_t{-3})}, {V(std::string("null")), true}, {V(std::string("true"))},
       {V(std::string("-3")), true}},
      {{V(uint64_t{7})}, {V(uint64_t{5000})}, {V(7.0)}, {V(std::string("5000"))}, {V(std::string("7.0"))}},
      {{V(-0.0)}, {V(0.0)}, {V(uint64_t{0})}, {V(std::string("0"))}},
      {{V(std::string("x"))}, {V(uint64_t{2})}, {V(std::string("2")), true}, {V(2.0)}},
      {{V(uint64_t{3})}, {V(json::Array{})}, {V(std::string("3"))}},
      {{V(json::Object{})}, {V(std::numeric_limits<uint64_t>::max())}},
      {{V(uint64_t{100'000'000'000'000'000})}, {V(1e17)}, {V(1e300)}, {V(18446744073709551615.0)},
       {V(std::numeric_limits<uint64_t>::max())}, {V(int64_t{-5})}, {V(-5.0)}},
  };
  for (size_t c = 0; c < cases.size(); ++c)
    for (uint64_t bound : {uint64_t{0}, uint64_t{4}, uint64_t{1024}})
      EXPECT_EQ(numbered(cases[c], bound), by_group_text(cases[c])) << "case " << c << ", bound " << bound;
}

// Many keys drawn with repeats from a small pool of every kind, so that the
// tables grow and a text first met late must find the scalars before it.
TEST(GroupKeyNumbers, AgreesWithGroupTextsOnDrawnKeys) {
  std::mt19937_64 draw(88);
  for (int round = 0; round < 40; ++round) {
    const int texts_from = static_cast<int>(draw() % 3000);
    std::vector<Met> keys;
    for (int i = 0; i < 3000; ++i) {
      const uint64_t n = draw() % 600;
      switch (draw() % (i < texts_from ? 4 : 7)) {
        case 0: keys.push_back({json::Value(n)}); break;
        case 1: keys.push_back({json::Value(static_cast<int64_t>(n) - 300)}); break;
        case 2: keys.push_back({n < 2 ? json::Value(n == 1) : json::Value()}); break;
        case 3: keys.push_back({json::Value(n << 40)}); break;
        case 4: keys.push_back({json::Value(static_cast<double>(n) / 4)}); break;
        default: keys.push_back({json::Value(std::to_string(n)), n % 2 == 0}); break;
      }
    }
    ASSERT_EQ(numbered(keys, 256), by_group_text(keys)) << "round " << round;
  }
}

// Identifiers are numbered among themselves, on the same count as texts.
TEST(GroupKeyNumbers, IdentifiersTakeTheNextNumbers) {
  GroupKeyNumbers numbers;
  const Uuid a = new_uuid_v4(), b = new_uuid_v4();
  EXPECT_EQ(numbers.identifier(a), 0u);
  EXPECT_EQ(numbers.text("t"), 1u);
  EXPECT_EQ(numbers.identifier(b), 2u);
  EXPECT_EQ(numbers.identifier(a), 0u);
  EXPECT_EQ(numbers.size(), 3u);
}

}  // namespace
}  // namespace mq
