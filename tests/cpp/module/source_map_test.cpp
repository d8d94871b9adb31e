/*
 * Tests the source map layer: normalising logical paths and their error texts, and the byte and
 * module-count budget on the raw sources_json text. It also tests SourceMap::parse_json, which
 * turns a JSON object of path to source text into ordered entries keyed by normalised id, or
 * returns diagnostics. Each failure case checks the exact messages, the reason of the first
 * diagnostic and the shared code.
 */
#include "module/source_map.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::modules {
namespace {

std::string messages(const Diagnostics& ds) { return join_messages(ds); }

TEST(LogicalPath, NormalisesOrFailsWithItsText) {
  struct Case {
    const char* in;
    const char* out;  // normalised id, or the error text
    bool ok;
  } cases[] = {
      {"main.qel", "main.qel", true},
      {"a/./b.qel", "a/b.qel", true},
      {"a/../b.qel", "b.qel", true},
      {"./x/y/../z.qel", "x/z.qel", true},
      {"../b.qel", "path escapes the source-map root", false},
      {"a/../../b.qel", "path escapes the source-map root", false},
      {"a/..", "path resolves to the source-map root", false},
      {".", "path resolves to the source-map root", false},
      {"a//b.qel", "empty path segment", false},
      {"a/", "empty path segment", false},
      {"a\\b.qel", "backslash separators are not allowed", false},
      {"/a.qel", "absolute paths are not allowed", false},
      {"", "empty path", false},
  };
  for (const auto& c : cases) {
    auto r = normalize_logical_path(c.in);
    // The ASSERT stops the case before *r is read when the result holds an error.
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.out) << c.in;
  }
  // Decomposed e + combining acute becomes the precomposed letter.
  EXPECT_EQ(*normalize_logical_path("caf" "e\xCC\x81" ".qel"), "caf\xC3\xA9.qel");
  EXPECT_EQ(logical_parent_dir("a/b/c.qel"), "a/b");
  // A path with no slash has an empty parent directory.
  EXPECT_EQ(logical_parent_dir("c.qel"), "");
}

// A sources_json text of exactly `bytes` bytes holding one module.
std::string padded_map(size_t bytes) {
  std::string head = "{\"m.qel\":\"";
  std::string tail = "\"}";
  // The head is 10 bytes and the tail 2, so the padding is bytes − 12; for example 2097152 gives
  // 2097140 'x' bytes.
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// A map of `n` modules.
std::string map_of(size_t n, const std::string& body = "") {
  std::string s = "{";
  // Each module adds two JSON strings, its key m<i>.qel and its text, so n modules give 2n
  // strings.
  for (size_t i = 0; i < n; ++i) s += (i ? ",\"m" : "\"m") + std::to_string(i) + ".qel\":\"" + body + "\"";
  return s + "}";
}

TEST(SourcesBudget, BytesAndModulesAtTheirLimits) {
  EXPECT_TRUE(check_sources_budget(padded_map(2097152)).empty());
  // One byte over the budget gives one diagnostic, with code APP015 and document kind
  // authored_source.
  auto over = check_sources_budget(padded_map(2097153));
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].message, "sources_json is 2097153 bytes, exceeds the 2097152-byte public boundary budget");
  EXPECT_EQ(over[0].code(), "APP015");
  EXPECT_EQ(over[0].document_kind, "authored_source");

  EXPECT_TRUE(check_sources_budget(map_of(256)).empty());
  // 513 strings still pass (estimate 256).
  EXPECT_TRUE(check_sources_budget(map_of(256) + "\"\"").empty());
  auto many = check_sources_budget(map_of(257));
  ASSERT_EQ(many.size(), 1u);
  EXPECT_EQ(many[0].message, "sources_json has approximately 257 modules, exceeds the 256-module public boundary budget");
  // Escaped quotes inside a text are not strings.
  EXPECT_TRUE(check_sources_budget(map_of(256, "say \\\"hi\\\" \\\\")).empty());

  std::string both = map_of(257);
  // Padding inside the last text pushes the size over the byte budget while 257 modules stay over
  // the count budget. The byte diagnostic comes first.
  both.insert(both.size() - 2, std::string(2097152, 'y'));
  auto two = check_sources_budget(both);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0].message.find("bytes, exceeds"), std::string::npos);
  EXPECT_NE(two[1].message.find("approximately 257 modules"), std::string::npos);
  // Malformed text only counts.
  EXPECT_TRUE(check_sources_budget("\"unterminated \\").empty());
}

TEST(SourceMap, ReadsMembersInOrderWithNormalisedIds) {
  // Entries keep their written order, not sorted order. Lookups use only the normalised id, so the
  // raw key "b/./x.qel" finds nothing.
  auto m = SourceMap::parse_json(R"({"b/./x.qel": "B", "a.qel": "A"})");
  ASSERT_TRUE(m) << messages(m.error());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->entries()[0].first, "b/x.qel");
  EXPECT_EQ(m->entries()[1].first, "a.qel");
  const std::string* a = m->find("a.qel");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, "A");
  EXPECT_EQ(m->find("b/./x.qel"), nullptr);
}

TEST(SourceMap, FailuresAndTheirDiagnostics) {
  struct Case {
    const char* json;
    std::vector<std::string> messages;
    const char* reason;  // of the first diagnostic
  } cases[] = {
      {R"({"a.qel": 5})",
       {"sources_json is not a valid JSON object of strings: source 'a.qel' must be a string, found 5 at line 1 column 11"},
       "unresolved_specifier"},
      {R"(["a"])",
       {"sources_json is not a valid JSON object of strings: invalid type: sequence, expected a JSON object mapping "
        "logical paths to source strings at line 1 column 0"},
       "unresolved_specifier"},
      {R"({"a.qel": "x"} 1)",
       {"sources_json is not a valid JSON object of strings: trailing characters at line 1 column 16"},
       "unresolved_specifier"},
      {R"({"./a.qel": "1", "a.qel": "2"})", {"duplicate normalized logical ID 'a.qel'"}, "symbol_collision"},
      {R"({"a.qel": "1", "a.qel": "2", "a.qel": "3"})",
       {"duplicate raw source key 'a.qel'", "duplicate raw source key 'a.qel'"},
       "symbol_collision"},
      {R"({"../a.qel": "1", "/b.qel": "2"})",
       {"invalid logical path '../a.qel': path escapes the source-map root",
        "invalid logical path '/b.qel': absolute paths are not allowed"},
       "unresolved_specifier"},
      {"{\"caf\xC3\xA9.qel\": \"1\", \"cafe\xCC\x81.qel\": \"2\"}",
       {"duplicate normalized logical ID 'caf\xC3\xA9.qel'"},
       "symbol_collision"},
  };
  // Every case must fail. Each diagnostic's message is compared in order, and the first one's
  // reason and code APP014 are checked.
  for (const auto& c : cases) {
    auto m = SourceMap::parse_json(c.json);
    ASSERT_FALSE(m) << c.json;
    std::vector<std::string> got;
    for (const auto& d : m.error()) got.push_back(d.message);
    EXPECT_EQ(got, c.messages) << c.json;
    ASSERT_FALSE(got.empty()) << c.json;
    EXPECT_EQ(m.error()[0].reason, c.reason) << c.json;
    EXPECT_EQ(m.error()[0].code(), "APP014");
  }
}

}  // namespace
}  // namespace mq::modules
