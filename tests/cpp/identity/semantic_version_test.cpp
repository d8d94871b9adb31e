/*
 * Checks the three ways a SemanticVersion is read: `parse` from dotted text, `from_json` from a
 * JSON object or three-element array, and `json::from_text` from raw JSON text. Each table pairs
 * an input with either the expected value or the exact error text, so rewording any error message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "identity/semantic_version.h"
#include "support/json_record.h"
#include "support/json_write.h"

namespace mq {
namespace {

// A leading '+' and leading zeros are accepted, and 4294967295 (the largest u32) parses while
// 4294967296 does not. The part count is checked before any part is read: "1.2.3." splits into
// four parts, the last one empty, so it fails on format and not on the patch. A lone '+' or a
// doubled one in a part is rejected.
TEST(SemanticVersion, ParseTable) {
  struct Row { const char* text; const char* error; SemanticVersion v; };
  const Row rows[] = {
      {"1.2.3", nullptr, {1, 2, 3}},
      {"+1.2.3", nullptr, {1, 2, 3}},
      {"01.002.0", nullptr, {1, 2, 0}},
      {"4294967295.0.0", nullptr, {4294967295u, 0, 0}},
      {"1.2", "Version must be in format major.minor.patch", {}},
      {"1.2.3.4", "Version must be in format major.minor.patch", {}},
      {"1.2.3.", "Version must be in format major.minor.patch", {}},
      {"", "Version must be in format major.minor.patch", {}},
      {"1..3", "Invalid minor version", {}},
      {"1.x.3", "Invalid minor version", {}},
      {"4294967296.0.0", "Invalid major version", {}},
      {"v1.2.3", "Invalid major version", {}},
      {"x.y.z", "Invalid major version", {}},
      {"1.2.-3", "Invalid patch version", {}},
      {"1.2. 3", "Invalid patch version", {}},
      {"1.2.+", "Invalid patch version", {}},
      {"1.2.++3", "Invalid patch version", {}},
  };
  for (const Row& r : rows) {
    // Each failure is tagged with the row's text, so a bad row can be found inside the loop.
    SCOPED_TRACE(r.text);
    auto v = SemanticVersion::parse(r.text);
    if (r.error) {
      // An ASSERT failure returns from the whole test, not just from this row, so `error()` is
      // never read on a success.
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message(), r.error);
    } else {
      ASSERT_TRUE(v) << v.error().message();
      EXPECT_EQ(*v, r.v);
    }
  }
}

TEST(SemanticVersion, JsonForms) {
  SemanticVersion v{2, 0, 1};
  // The object form is compact, with its keys in the order major, minor, patch.
  EXPECT_EQ(json::to_compact(v.to_json()), R"({"major":2,"minor":0,"patch":1})");
  auto from_object = SemanticVersion::from_json(v.to_json());
  ASSERT_TRUE(from_object);
  EXPECT_EQ(*from_object, v);
  // The array form is read in order as major, minor, patch.
  auto from_array = SemanticVersion::from_json(json::Value(json::Array{2, 0, 1}));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_array, v);

  // A short array names the 3 elements it expects, while a long one asks for fewer. A missing
  // field is reported by name. A negative number, a fraction and 2^32 each fail as a u32.
  struct Row { json::Value input; const char* error; };
  json::Object missing{{"major", json::Value(1)}, {"patch", json::Value(1)}};
  json::Object negative{{"major", json::Value(-1)}, {"minor", json::Value(0)}, {"patch", json::Value(0)}};
  const Row rows[] = {
      {json::Value("2.0.1"), "invalid type: string \"2.0.1\", expected struct SemanticVersion"},
      {json::Value(), "invalid type: null, expected struct SemanticVersion"},
      {json::Value(json::Array{2, 0}), "invalid length 2, expected struct SemanticVersion with 3 elements"},
      {json::Value(json::Array{2, 0, 1, 4}), "invalid length 4, expected fewer elements in array"},
      {json::Value(missing), "missing field `minor`"},
      {json::Value(negative), "invalid value: integer `-1`, expected u32"},
      {json::Value(json::Array{2, 0.5, 1}), "invalid type: floating point `0.5`, expected u32"},
      {json::Value(json::Array{4294967296ull, 0, 1}), "invalid value: integer `4294967296`, expected u32"},
  };
  for (const Row& r : rows) {
    auto out = SemanticVersion::from_json(r.input);
    ASSERT_FALSE(out) << r.error;
    EXPECT_EQ(out.error(), r.error);
  }
}

TEST(SemanticVersion, ReadFromTextWithPositions) {
  // Key order does not matter, and the unknown "extra" key is skipped rather than rejected.
  auto ok = json::from_text<SemanticVersion>(R"({"patch": 1, "extra": true, "minor": 0, "major": 2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (SemanticVersion{2, 0, 1}));
  // From text, a fourth element gives "trailing characters" instead of the `from_json` length
  // message.
  auto longer = json::from_text<SemanticVersion>("[2, 0, 1, 4]");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().text, "trailing characters");
  auto dup = json::from_text<SemanticVersion>(R"({"major": 1, "major": 2, "minor": 0, "patch": 0})");
  ASSERT_FALSE(dup);
  // `rfind(..., 0) == 0` is a prefix check, so only the line is pinned and the column is left
  // free.
  EXPECT_EQ(dup.error().message().rfind("duplicate field `major` at line 1 column", 0), 0u) << dup.error().message();
}

}  // namespace
}  // namespace mq
