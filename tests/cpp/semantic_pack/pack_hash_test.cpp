/*
 * Tests SemanticPack::content_hash: which edits to the pack text keep the hash and which change
 * it, and how the hash is formed. hash_of reads the text and returns its hash, or an empty string
 * after recording a failure. Layout, key order, created_at, review_manifest_hash, the signature
 * fields and concept order all leave the hash unchanged. Approval state, pack version and
 * definition text each change it. The second test shows that the hash equals canonical_json_hash
 * of the pack after created_at is cleared and sort_for_hashing is applied.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "semantic_pack/pack.h"
#include "support/content_hash.h"
#include "support/json_read.h"

namespace mq::pack {
namespace {

using testing::alias_json;
using testing::concept_json;
using testing::pack_json;

std::string hash_of(const std::string& text) {
  auto p = SemanticPack::read_json(text);
  EXPECT_TRUE(p) << p.error().message();
  return p ? p->content_hash() : "";
}

TEST(PackHash, WhatKeepsAndWhatChangesIt) {
  const std::string c1 = concept_json("c1", "Net Revenue"), c2 = concept_json("c2", "Gross Margin");
  const std::string base_text = pack_json({{"concepts", "[" + c1 + "," + c2 + "]"}});
  const std::string base = hash_of(base_text);
  // The length check also fails when hash_of returns an empty string because the read failed.
  ASSERT_EQ(base.size(), 71u);
  // Whitespace and key order of the text.
  std::string spaced;
  // Adds a newline and an indent after each opening brace and bracket; none of the fixture's
  // strings contain these characters, so only the layout changes.
  for (char ch : base_text) {
    spaced += ch;
    if (ch == '{' || ch == '[') spaced += "\n  ";  // no string of the fixture holds these
  }
  struct Case {
    const char* what;
    std::string text;
    bool same;
  } cases[] = {
      {"whitespace", spaced, true},
      {"created_at", pack_json({{"concepts", "[" + c1 + "," + c2 + "]"}, {"created_at", "\"2030-01-01\""}}), true},
      {"review manifest", pack_json({{"concepts", "[" + c1 + "," + c2 + "]"}, {"review_manifest_hash", "\"sha256:x\""}}), true},
      {"signature fields and state",
       pack_json({{"concepts", "[" + c1 + "," + c2 + "]"},
                  {"trust", R"({"approval_state":"approved","signature_state":"invalid_signature","signed_by":"me","signature_alg":"ed25519","signature":"AAAA"})"}}),
       true},
      {"concept order", pack_json({{"concepts", "[" + c2 + "," + c1 + "]"}}), true},
      {"approval state",
       pack_json({{"concepts", "[" + c1 + "," + c2 + "]"},
                  {"trust", R"({"approval_state":"candidate","signature_state":"unsigned"})"}}),
       false},
      {"pack version", pack_json({{"concepts", "[" + c1 + "," + c2 + "]"}, {"pack_version", "\"1.0.1\""}}), false},
      {"definition text",
       pack_json({{"concepts", "[" + concept_json("c1", "Net Revenue", "active", "Other") + "," + c2 + "]"}}), false},
  };
  // Each case is compared with the base hash, and the expected flag says whether it should match.
  for (const auto& c : cases) EXPECT_EQ(hash_of(c.text) == base, c.same) << c.what;
  // Key order: the same members written in reverse order.
  auto v = json::parse(base_text);
  ASSERT_TRUE(v);
  std::string reversed = "{";
  const auto& obj = v->as_object();
  for (auto it = obj.rbegin(); it != obj.rend(); ++it)
    reversed += (reversed.size() > 1 ? "," : "") + std::string("\"") + it->first + "\":" + json::to_compact(it->second);
  EXPECT_EQ(hash_of(reversed + "}"), base);

  // Two different concepts with one id keep their input order.
  const std::string a = concept_json("c1", "A"), b = concept_json("c1", "B");
  // Concepts with different ids hash the same in any order, but two concepts with one id keep
  // their input order, so swapping them changes the hash.
  EXPECT_NE(hash_of(pack_json({{"concepts", "[" + a + "," + b + "]"}})),
            hash_of(pack_json({{"concepts", "[" + b + "," + a + "]"}})));
}

TEST(PackHash, SortsForHashing) {
  const std::string approved = alias_json("Rev", "rev", "c1", "approved");
  const std::string blocked = alias_json("Rev", "rev", "c1", "blocked");
  // The two aliases differ only in status, so sorting must order them by status for both input
  // orders to hash the same.
  auto p = SemanticPack::read_json(pack_json({{"aliases", "[" + blocked + "," + approved + "]"}}));
  ASSERT_TRUE(p);
  auto q = SemanticPack::read_json(pack_json({{"aliases", "[" + approved + "," + blocked + "]"}}));
  ASSERT_TRUE(q);
  EXPECT_EQ(p->content_hash(), q->content_hash());
  SemanticPack sorted = *p;
  sorted.sort_for_hashing();
  ASSERT_EQ(sorted.aliases.size(), 2u);
  EXPECT_EQ(sorted.aliases[0].status, AliasStatus::Approved);
  EXPECT_EQ(sorted.aliases[1].status, AliasStatus::Blocked);

  // The hash is SHA-256 over the canonical text of the hashing form.
  SemanticPack form = *p;
  // These are the same steps content_hash is expected to take: clear created_at, sort, write, then
  // hash the canonical text.
  form.created_at.clear();
  form.sort_for_hashing();
  auto value = json::parse(form.to_json());
  ASSERT_TRUE(value);
  EXPECT_EQ(p->content_hash(), canonical_json_hash(*value));

  std::string c = concept_json("c1", "N");
  // Inserts examples and source_refs members just before the concept's closing brace.
  c.insert(c.size() - 1,
           R"(,"examples":["b","a"],"source_refs":[{"uri":"b","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0},{"uri":"a","start_byte":9,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0},{"uri":"a","start_byte":2,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0}])");
  auto r = SemanticPack::read_json(pack_json({{"concepts", "[" + c + "]"}}));
  ASSERT_TRUE(r);
  r->sort_for_hashing();
  ASSERT_EQ(r->concepts.size(), 1u);
  ASSERT_EQ(r->concepts[0].source_refs.size(), 3u);
  EXPECT_EQ(r->concepts[0].examples, (std::vector<std::string>{"a", "b"}));
  // Source refs end up ordered by uri and then by start_byte: a/2, a/9, b.
  EXPECT_EQ(r->concepts[0].source_refs[0].start_byte, 2u);
  EXPECT_EQ(r->concepts[0].source_refs[1].start_byte, 9u);
  EXPECT_EQ(r->concepts[0].source_refs[2].uri, "b");
}

}  // namespace
}  // namespace mq::pack
