// Values nested far deeper than any stack could recurse through are copied,
// compared, assigned and destroyed without overflow.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "support/json_value.h"

namespace {

using mq::json::Array;
using mq::json::Object;
using mq::json::Value;

constexpr size_t kDepth = 1'000'000;

// Alternating arrays and objects around `leaf`, an object outermost.
Value nested(size_t depth, Value leaf) {
  Value v = std::move(leaf);
  for (size_t i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      Array a;
      a.push_back(1);
      a.push_back(std::move(v));
      v = Value(std::move(a));
    } else {
      Object o;
      o.emplace("k", std::move(v));
      v = Value(std::move(o));
    }
  }
  return v;
}

TEST(JsonValueDepth, CopyCompareAndDestroyDeepValues) {
  Value deep = nested(kDepth, Value("leaf"));
  Value copy = deep;
  EXPECT_TRUE(copy == deep);
  Value other = nested(kDepth, Value("Leaf"));
  EXPECT_FALSE(other == deep);
  other = copy;
  EXPECT_TRUE(other == deep);
  // Objects compare deep members too.
  EXPECT_TRUE(deep.as_object() == copy.as_object());
}

TEST(JsonValueDepth, CopyKeepsEveryMemberAndKind) {
  Value v = Object{{"a", Array{1, -2, 2.5, "s", nullptr, true}}, {"b", Object{{"c", Array{}}, {"d", Object{}}}}};
  Value copy = v;
  EXPECT_TRUE(copy == v);
  EXPECT_EQ(copy.as_object().at("a").as_array().at(1).kind(), mq::json::Kind::I64);
  EXPECT_EQ(copy.as_object().at("a").as_array().at(2).as_f64(), 2.5);
  EXPECT_TRUE(copy.as_object().at("b").as_object().at("d").is_object());
  EXPECT_FALSE(Value(Array{1}) == Value(Array{1.0}));
}

}  // namespace
