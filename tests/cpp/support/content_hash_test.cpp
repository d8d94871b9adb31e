#include <gtest/gtest.h>

#include "support/content_hash.h"
#include "support/digests.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace mq {
namespace {

TEST(CanonicalJsonHash, SameForEqualValuesWhateverTheLayout) {
  auto a = json::parse(R"({"b":[1,{"y":2,"x":1}],"a":"t"})");
  auto b = json::parse("{ \"a\" : \"t\",\n \"b\" : [ 1 , { \"x\" : 1 , \"y\" : 2 } ] }");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(canonical_json_hash(*a), canonical_json_hash(*b));
  // SHA-256 of the text {"a":"t","b":[1,{"x":1,"y":2}]}
  EXPECT_EQ(canonical_json_hash(*a), "sha256:a56186cac1c90ad673eff3c2a73df14054c63a5bd7006910635f46beb77049e2");
  EXPECT_NE(canonical_json_hash(*json::parse("[2,1]")), canonical_json_hash(*json::parse("[1,2]")));
  // The empty object hashes as its two-character text.
  EXPECT_EQ(canonical_json_hash(json::Value(json::Object{})),
            "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

// A value whose text spans many hashing pieces hashes as its whole text does.
TEST(CanonicalJsonHash, LargeValuesHashAsTheirWholeText) {
  json::Array rows;
  for (int i = 0; i < 20000; ++i) {
    json::Object row;
    row.emplace("id", json::Value(i));
    row.emplace("name", json::Value(std::string(static_cast<size_t>(i % 300), 'x') + "\t\"" + std::to_string(i)));
    row.emplace("score", json::Value(i * 0.25));
    rows.emplace_back(std::move(row));
  }
  json::Value v(std::move(rows));
  std::string text = json::canonical_json_string(v);
  ASSERT_GT(text.size(), 1'000'000u);
  EXPECT_EQ(canonical_json_hash(v), sha256_tagged_hex(text));
}

}  // namespace
}  // namespace mq
