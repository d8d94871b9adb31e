// A value shares its first word between a string's data pointer and the
// kind of every other value. Every kind is copied, moved and assigned over
// every other kind here, and strings of every length around the inline
// buffer's size keep their kind and text through each of those.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_value.h"
#include "support/json_write.h"

namespace {

using mq::json::Array;
using mq::json::Kind;
using mq::json::Object;
using mq::json::Value;

// One or more values of each kind, with strings on both sides of the
// inline buffer and containers that hold strings and containers.
std::vector<Value> samples() {
  std::vector<Value> v;
  v.emplace_back();
  v.emplace_back(true);
  v.emplace_back(false);
  v.emplace_back(0u);
  v.emplace_back(std::numeric_limits<uint64_t>::max());
  v.emplace_back(std::numeric_limits<int64_t>::min());
  v.emplace_back(-1);
  v.emplace_back(-0.0);
  v.emplace_back(1.5);
  v.emplace_back(std::string());
  v.emplace_back(std::string("x"));
  v.emplace_back(std::string(15, 'a'));
  v.emplace_back(std::string(16, 'b'));
  v.emplace_back(std::string("nul\0inside", 10));
  v.emplace_back(std::string(100, 'c'));
  v.emplace_back(Array{});
  v.emplace_back(Array{1, "short", std::string(40, 'd'), Array{Object{{"k", "v"}}}});
  v.emplace_back(Object{});
  v.emplace_back(Object{{"a", std::string(33, 'e')}, {"b", Array{nullptr, 2.5}}, {"c", Object{{"d", -7}}}});
  return v;
}

// The kind and the compact text: equal values of distinct kinds (-0.0 and
// 0.0 aside) write differently.
std::string show(const Value& v) { return std::to_string(static_cast<int>(v.kind())) + mq::json::to_compact(v); }

TEST(JsonValueLayout, EveryKindCopiedMovedAndAssignedOverEveryKind) {
  const std::vector<Value> all = samples();
  for (const Value& a : all) {
    SCOPED_TRACE(show(a));
    Value copy(a);
    EXPECT_EQ(show(copy), show(a));
    EXPECT_TRUE(copy == a);
    Value moved(std::move(copy));
    EXPECT_EQ(show(moved), show(a));
    // A moved-from value keeps its kind, with its string or container
    // emptied; a scalar keeps its bits.
    EXPECT_EQ(copy.kind(), a.kind());
    if (a.is_string()) EXPECT_TRUE(copy.as_string().empty());
    if (a.is_array()) EXPECT_TRUE(copy.as_array().empty());
    if (a.is_object()) EXPECT_TRUE(copy.as_object().empty());
    for (const Value& b : all) {
      SCOPED_TRACE(show(b));
      Value x(b);
      x = a;
      EXPECT_EQ(show(x), show(a));
      Value y(b);
      Value from(a);
      y = std::move(from);
      EXPECT_EQ(show(y), show(a));
      EXPECT_EQ(from.kind(), a.kind());
      // The assigned value owns its content: changing the source leaves it.
      from = b;
      EXPECT_EQ(show(y), show(a));
      x = Value(b);
      EXPECT_EQ(show(x), show(b));
    }
  }
}

// Scalars and strings are compared without the containers' work list:
// every pair answers as its kind and text do (-0.0 equal to 0.0), and as the
// same pair one level down in arrays, which the work list compares.
TEST(JsonValueLayout, EveryPairComparesAsItsKindAndText) {
  std::vector<Value> all = samples();
  all.emplace_back(0.0);
  all.emplace_back(1.0);
  all.emplace_back(1);
  all.emplace_back(1u);
  all.emplace_back(std::string("x\0", 2));
  all.emplace_back(std::string(16, 'b') + "!");
  all.emplace_back(Array{-0.0});
  for (const Value& a : all) {
    SCOPED_TRACE(show(a));
    for (const Value& b : all) {
      SCOPED_TRACE(show(b));
      const bool zeros = a.kind() == Kind::F64 && b.kind() == Kind::F64 && a.as_f64() == 0 && b.as_f64() == 0;
      const bool expected = zeros || show(a) == show(b);
      EXPECT_EQ(a == b, expected);
      EXPECT_EQ(Value(Array{a}) == Value(Array{b}), expected);
      EXPECT_EQ(Value(Array{1, a}) == Value(Array{1, b}), expected);
    }
  }
}

TEST(JsonValueLayout, SelfAssignmentAndAssignmentFromInside) {
  for (const Value& a : samples()) {
    SCOPED_TRACE(show(a));
    Value v(a);
    const Value& same = v;
    v = same;
    EXPECT_EQ(show(v), show(a));
    Value& alias = v;
    v = std::move(alias);
    EXPECT_EQ(show(v), show(a));
    // A member lifted into the value that holds it, by copy and by move.
    Value outer(Array{a, 1});
    outer = outer.as_array()[0];
    EXPECT_EQ(show(outer), show(a));
    Value holder(Object{{"m", a}, {"n", "other"}});
    holder = std::move(holder.as_object().at("m"));
    EXPECT_EQ(show(holder), show(a));
  }
}

TEST(JsonValueLayout, StringsOfEveryLengthKeepTheirKindAndText) {
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(i % 7 == 3 ? '\0' : 'a' + i % 26);
    Value v(text);
    ASSERT_EQ(v.kind(), Kind::String);
    EXPECT_TRUE(v.is_string());
    EXPECT_FALSE(v.is_null() || v.is_bool() || v.is_number() || v.is_array() || v.is_object());
    EXPECT_EQ(v.as_string(), text);
    Value copy(v);
    Value moved(std::move(copy));
    EXPECT_EQ(moved.as_string(), text);
    Value assigned(Array{1});
    assigned = moved;
    EXPECT_EQ(assigned.as_string(), text);
    // Growing a string in place (inline to heap and back) keeps its kind.
    v.as_string() += std::string(20, 'z');
    v.as_string().resize(n);
    v.as_string().shrink_to_fit();
    EXPECT_EQ(v.kind(), Kind::String);
    EXPECT_EQ(v.as_string(), text);
    EXPECT_THROW((void)v.as_u64(), std::bad_variant_access);
    EXPECT_THROW((void)v.as_array(), std::bad_variant_access);
  }
}

TEST(JsonValueLayout, AccessorsOfAnotherKindThrow) {
  const Value u(7u);
  EXPECT_EQ(u.as_u64(), 7u);
  EXPECT_THROW((void)u.as_i64(), std::bad_variant_access);
  EXPECT_THROW((void)u.as_string(), std::bad_variant_access);
  EXPECT_THROW((void)u.as_object(), std::bad_variant_access);
  const Value a(Array{});
  EXPECT_THROW((void)a.as_object(), std::bad_variant_access);
  EXPECT_THROW((void)a.as_bool(), std::bad_variant_access);
  const Value n;
  EXPECT_THROW((void)n.as_string(), std::bad_variant_access);
  EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).as_i64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value(-0.0).kind(), Kind::F64);
}

// Containers of strings and containers reallocate, sort and erase their
// members, which moves each of them.
TEST(JsonValueLayout, MembersSurviveContainerGrowthAndErasure) {
  Array a;
  Object o;
  for (int i = 0; i < 200; ++i) {
    const std::string text = std::string(static_cast<size_t>(i % 40), 'q') + std::to_string(i);
    a.emplace_back(text);
    a.emplace_back(Array{text, i});
    o.insert_or_assign("k" + std::to_string(199 - i), Object{{"t", text}});
  }
  a.erase(a.begin() + 10, a.begin() + 30);
  o.erase("k5");
  Value v(Object{{"a", std::move(a)}, {"o", std::move(o)}});
  const Value copy(v);
  EXPECT_TRUE(copy == v);
  const Array& items = v.as_object().at("a").as_array();
  ASSERT_EQ(items.size(), 380u);
  EXPECT_EQ(items[10].as_string(), std::string(15, 'q') + "15");
  EXPECT_EQ(items[11].as_array()[0].as_string(), std::string(15, 'q') + "15");
  EXPECT_EQ(v.as_object().at("o").as_object().size(), 199u);
  EXPECT_EQ(v.as_object().at("o").as_object().at("k0").as_object().at("t").as_string(), std::string(39, 'q') + "199");
}

}  // namespace
