// Values nested far deeper than a call stack allows are written compactly
// and canonically, hashed and dropped without recursion.
#include <gtest/gtest.h>

#include "support/content_hash.h"
#include "support/digests.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

constexpr int kDepth = 300000;

// [{"a":[{"a":...[1]...}]}] with `depth` arrays, built by moves only.
Value deep_value(int depth) {
  // The innermost value is [1]; each pass wraps the previous value as "a" beside "b":i inside a
  // one-element array, so depth 2 gives [{"a":[1],"b":1}].
  Value v = Value(Array{Value(1)});
  for (int i = 1; i < depth; ++i) {
    Object o;
    o.emplace("a", std::move(v));
    o.emplace("b", Value(i));
    Array a;
    a.push_back(Value(std::move(o)));
    v = Value(std::move(a));
  }
  return v;
}

std::string deep_text(int depth) {
  std::string s;
  // Openers come outermost first; for depth 3 the text is [{"a":[{"a":[1],"b":1}],"b":2}], closing
  // with b counting up just as deep_value wrapped.
  for (int i = depth - 1; i >= 1; --i) s += "[{\"a\":";
  s += "[1]";
  for (int i = 1; i < depth; ++i) s += ",\"b\":" + std::to_string(i) + "}]";
  return s;
}

TEST(JsonDepth, WrittenHashedAndDropped) {
  Value v = deep_value(kDepth);
  const std::string expected = deep_text(kDepth);
  EXPECT_EQ(to_compact(v), expected);
  // Canonical text matches compact here because each object's keys "a" and "b" are already in
  // sorted order.
  EXPECT_EQ(canonical_json_string(v), expected);
  EXPECT_EQ(canonical_json_hash(v), sha256_tagged_hex(expected));
  Writer w;
  // Embedding v in a Writer object checks the Writer's value path at full depth too.
  w.begin_object().key("x").value(v).end_object();
  EXPECT_EQ(w.str(), "{\"x\":" + expected + "}");
}

TEST(JsonDepth, SmallValuesWriteAsBefore) {
  Object o;
  o.emplace("z", Value(Array{}));
  o.emplace("a", Value(Object{}));
  o.emplace("m", Value(Array{Value(1.5), Value("q\""), Value(nullptr), Value(true), Value(-3)}));
  // Keys inserted as z, a, m are expected out as a, m, z.
  EXPECT_EQ(to_compact(Value(std::move(o))), "{\"a\":{},\"m\":[1.5,\"q\\\"\",null,true,-3],\"z\":[]}");
  EXPECT_EQ(to_compact(Value(Array{Value(Array{Value(Array{})}), Value(Object{})})), "[[[]],{}]");
}

TEST(JsonDepth, MoveAssignmentDropsADeepValue) {
  Value v = deep_value(kDepth);
  // Assignment must release the old deep value without recursing through it.
  v = Value(7);
  EXPECT_EQ(to_compact(v), "7");
}

}  // namespace
}  // namespace mq::json
