/*
 * Checks that resolving a JSON Pointer in a parsed document walks members and indices, undoing ~1
 * and ~0, and gives null for a missing member, an index past the end or with a leading zero, "-",
 * a step into a number, a bad escape, or no leading slash.
 */
#include "support/json_pointer.h"

#include <gtest/gtest.h>

#include "support/json_read.h"

namespace mq::json {
namespace {

TEST(JsonPointer, ResolvesMembersAndIndices) {
  auto doc = parse(R"({"a":{"b":[10,{"c/d":1,"e~f":2}]},"":3})");
  ASSERT_TRUE(doc);
  struct Case {
    const char* pointer;
    const char* expected;  // compact text of the hit, or nullptr
  };
  const Case cases[] = {
      {"/a/b/0", "10"}, {"/a/b/1/c~1d", "1"}, {"/a/b/1/e~0f", "2"}, {"/", "3"},
      {"/a/b/2", nullptr}, {"/a/b/01", nullptr}, {"/a/b/-", nullptr}, {"/a/x", nullptr},
      {"a", nullptr}, {"/a/b/0/x", nullptr}, {"/a/b/1/e~2f", nullptr},
  };
  for (const auto& c : cases) {
    const Value* v = resolve_pointer(*doc, c.pointer);
    if (!c.expected) {
      EXPECT_EQ(v, nullptr) << c.pointer;
    } else {
      ASSERT_NE(v, nullptr) << c.pointer;
      EXPECT_EQ(v->to_f64(), std::stod(c.expected)) << c.pointer;
    }
  }
  // The empty pointer yields the document's own address.
  EXPECT_EQ(resolve_pointer(*doc, ""), &*doc);
}

}  // namespace
}  // namespace mq::json
