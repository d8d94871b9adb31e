/*
 * Tests the semantic pack build from JSON input through to the pack and its diagnostics.
 * input_json makes a complete build input from defaults that a test may override or drop, and
 * review makes one review record. build reads the text into a PackBuildInput, builds it, and
 * flattens each diagnostic into one "code|severity|truth|message|hint" string, so a test can
 * compare every finding in one vector. The PackBuild fixture pins the clock before each test and
 * clears it afterwards, so created_at is predictable and no fixed time leaks into later tests.
 * InputReading goes through build_semantic_pack, which takes raw text and returns the pack text
 * together with the diagnostics.
 */
#include "semantic_pack/build.h"

#include <gtest/gtest.h>

#include <map>

#include "fixtures.h"
#include "support/content_hash.h"
#include "support/digests.h"
#include "support/time.h"

namespace mq::pack {
namespace {

using testing::alias_json;
using testing::concept_json;

// Values are raw JSON, so string values carry their own quotes. An empty value removes the key so
// a missing-field error can be tested; any other value replaces the default or adds a new key such
// as previous_pack.
std::string input_json(const std::map<std::string, std::string>& over = {}) {
  std::map<std::string, std::string> m = {
      {"org_id", "\"org1\""}, {"domain_id", "\"finance\""}, {"pack_version", "\"2.1.0\""},
      {"meaning_version", "\"1.0\""}, {"approval", "\"candidate\""}, {"concepts", "[]"}, {"relations", "[]"},
      {"metrics", "[]"}, {"dimensions", "[]"}, {"units", "[]"}, {"aliases", "[]"}, {"mapping_rules", "[]"},
      {"review_records", "[]"}, {"allow_first_approved_version", "false"}, {"source_graph_hash", "\"sha256:g\""},
  };
  for (const auto& [k, v] : over) {
    if (v.empty()) {
      m.erase(k);
    } else {
      m[k] = v;
    }
  }
  std::string out = "{";
  // Members come out in the map's key order. The check on out.size() is true once anything follows
  // the opening brace, so every member but the first is preceded by a comma.
  for (const auto& [k, v] : m) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
  return out + "}";
}

// `more` is raw JSON inserted after definition_hash, so it must begin with a comma; ReviewChecks
// uses it to add the previous and new hashes of an amendment.
std::string review(const std::string& id, const std::string& subject, const std::string& decision,
                   const std::string& hash, const std::string& more = "") {
  return R"({"decision_id":")" + id + R"(","subject_type":"concept","subject_id":")" + subject + R"(","decision":")" +
         decision + R"(","rationale":"r","reviewer":"x","reviewed_at":"","definition_hash":")" + hash + "\"" + more +
         "}";
}

struct Built {
  std::optional<SemanticPack> pack;
  std::vector<std::string> findings;  // code|severity|truth|message|hint
  std::vector<SemanticDiagnostic> diagnostics;
};

Built build(const std::string& text) {
  auto input = json::from_text<PackBuildInput>(text);
  EXPECT_TRUE(input) << input.error().message();
  Built b;
  if (!input) return b;
  // The input is moved into build, so it is not used afterwards.
  PackBuildOutcome o = std::move(*input).build();
  b.pack = std::move(o.pack);
  b.diagnostics = o.diagnostics;
  // Alias-group warnings are kept only when a pack was produced and are placed after all other
  // diagnostics, which is why the ambiguous_alias_group finding comes last in FindingsOfEveryStep.
  if (b.pack) b.diagnostics.insert(b.diagnostics.end(), o.alias_group_warnings.begin(), o.alias_group_warnings.end());
  for (const auto& d : b.diagnostics)
    b.findings.push_back(std::string(as_str(d.code)) + "|" + std::string(json::enum_name(d.severity)) + "|" +
                         std::string(json::enum_name(d.semantic_truth)) + "|" + d.message + "|" +
                         d.recoverability_hint);
  return b;
}

// The hash the build gives a concept of the fixtures.
std::string hash_of(const std::string& concept_text) {
  auto c = json::from_text<ConceptDef>(concept_text);
  // The result is dereferenced without a check, so the text passed in must parse as a ConceptDef.
  return definition_hash(*c);
}

class PackBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seconds are counted from the epoch as days times 86400 plus 3*3600 + 4*60 + 5. The second
    // field is a fraction in nanoseconds, as the later values 500000000 and 1000 show.
    set_fixed_clock_for_testing(DateTime{days_from_civil(2026, 1, 2) * 86400 + 3 * 3600 + 4 * 60 + 5, 0, 0});
  }
  void TearDown() override { set_fixed_clock_for_testing(std::nullopt); }
};

TEST_F(PackBuild, EmptyCandidate) {
  Built b = build(input_json());
  ASSERT_TRUE(b.pack);
  EXPECT_TRUE(b.findings.empty());
  EXPECT_EQ(b.pack->pack_id, "org1/finance/2.1.0");
  // With no concepts the fingerprint is the canonical hash of an empty array. With no review
  // records the manifest hash is taken over "[]", and the build config hash over "{}".
  EXPECT_EQ(b.pack->meaning_fingerprint, canonical_json_hash(json::Value(json::Array{})));
  EXPECT_EQ(b.pack->review_manifest_hash, sha256_tagged_hex("[]"));
  EXPECT_EQ(b.pack->build_config_hash, sha256_tagged_hex("{}"));
  EXPECT_EQ(b.pack->schema_version, "0.3");
  EXPECT_EQ(b.pack->trust, (PackTrust{ApprovalState::Candidate, SignatureState::Unsigned, {}, {}, {}}));
  EXPECT_EQ(b.pack->created_at, "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(b.pack->generator, (GeneratorInfo{"marrowquill-core", "0.3"}));
  EXPECT_EQ(json::to_compact_text(b.pack->compatibility), R"({"marrowquill_min_version":"0.3","replaces_pack_ids":[]})");
  EXPECT_EQ(b.pack->source_graph_hash, "sha256:g");

  // 11045 is 3*3600 + 4*60 + 5, the same second of day that SetUp uses; only the fraction changes
  // below.
  const int64_t t = days_from_civil(2026, 1, 2) * 86400 + 11045;
  set_fixed_clock_for_testing(DateTime{t, 500000000, 0});
  Built half = build(input_json());
  ASSERT_TRUE(half.pack);
  // 500000000 ns is written as ".500", while 1000 ns needs six digits and is written as ".000001".
  EXPECT_EQ(half.pack->created_at, "2026-01-02T03:04:05.500+00:00");
  set_fixed_clock_for_testing(DateTime{t, 1000, 0});
  Built micro = build(input_json());
  ASSERT_TRUE(micro.pack);
  EXPECT_EQ(micro.pack->created_at, "2026-01-02T03:04:05.000001+00:00");
  // The packs differ only in created_at yet have the same content hash, so the timestamp does not
  // enter content_hash.
  EXPECT_EQ(micro.pack->content_hash(), b.pack->content_hash());
}

TEST_F(PackBuild, FindingsOfEveryStep) {
  const std::string stale = concept_json("c5", "Five");
  std::string c5 = stale;
  // 20 is the length of "definition_hash":"", which is replaced by a supplied hash that does not
  // match the concept's own.
  c5.replace(c5.find(R"("definition_hash":"")"), 20, R"("definition_hash":"sha256:old")");
  // c1 appears twice. c2's canonical name differs from c1's only in case and spacing, and c2 is
  // active with empty definition and owner. c3 is proposed, and c5 carries a wrong hash. Among the
  // aliases, Rev and REV share a key but point to different concepts, X and x are both ambiguous,
  // and B is blocked.
  Built b = build(input_json({
      {"concepts", "[" + concept_json("c1", "Net Revenue") + "," + concept_json("c1", "Other") + "," +
                       concept_json("c2", "net  revenue", "active", "", "") + "," +
                       concept_json("c3", "Draft", "proposed", "", "") + "," + c5 + "]"},
      {"aliases", "[" + alias_json("Gone", "gone", "zz") + "," + alias_json("Rev", "rev", "c1") + "," +
                      alias_json("REV ", "other", "c2") + "," + alias_json("X", "x", "c1", "ambiguous") + "," +
                      alias_json("x", "x", "c2", "ambiguous") + "," + alias_json("B", "b", "c1", "blocked") + "," +
                      alias_json("b", "b", "c2") + "]"},
  }));
  ASSERT_TRUE(b.pack);  // a candidate build keeps its pack
  // Nothing is reported for the proposed c3 or for the blocked B paired with b. The conflicting
  // "rev" key is an error, while the all-ambiguous "x" key is only a warning.
  std::vector<std::string> want = {
      "duplicate_concept_id|error|invalid|Duplicate concept ID: 'c1'|Rename duplicate concepts",
      "duplicate_canonical_name|error|invalid|Duplicate canonical name 'net  revenue' for concepts 'c1' and 'c2'|Ensure canonical names are unique",
      "missing_definition|warning|unknown|Active concept 'c2' missing definition|Add definition text",
      "missing_owner|warning|unknown|Active concept 'c2' missing owner|Assign an owner",
      "unknown_concept|error|invalid|Alias 'Gone' targets missing concept 'zz'|Add the target concept",
      "alias_conflict|error|invalid|Alias conflict for key 'rev': multiple targets through approved/deprecated entries|Resolve conflicting aliases",
      "unreviewed_concept|error|invalid|Supplied definition hash for 'c5' does not match its definition: supplied='sha256:old', computed='" +
          hash_of(stale) + "'|Leave definition_hash empty; the build computes it",
      "ambiguous_alias_group|warning|unknown|Ambiguous-only alias group for key 'x'|",
  };
  EXPECT_EQ(b.findings, want);
  for (const auto& d : b.diagnostics) {
    // Diagnostics of a candidate build name the pack id, which is built as
    // org/domain/pack_version, and leave the hash and path empty with priority 0.
    EXPECT_EQ(d.source_ref, pack_source_ref("org1/finance/2.1.0"));
    EXPECT_EQ(d.pack_ref, (PackRef{"org1/finance/2.1.0", "", "", 0}));
  }
  // The pack carries computed hashes and recomputed alias keys.
  for (const auto& c : b.pack->concepts) EXPECT_EQ(c.definition.definition_hash, hash_of(json::to_compact_text(c)));
  ASSERT_FALSE(b.pack->aliases.empty());
  EXPECT_EQ(b.pack->aliases[0].normalized_alias, "b");
  std::vector<std::string> keys;
  for (const auto& a : b.pack->aliases) keys.push_back(a.normalized_alias);
  // Keys are recomputed from the alias text ("REV " gives "rev", "Gone" gives "gone") and the
  // aliases are ordered by key. All seven are kept, including the alias whose target is missing.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "b", "gone", "rev", "rev", "x", "x"}));
}

TEST_F(PackBuild, ReviewChecks) {
  const std::string c1 = concept_json("c1", "Net Revenue");
  const std::string h = hash_of(c1);
  // The bypass is on so that a missing previous pack adds no finding and only review checks show.
  auto approved = [&](const std::string& reviews, const std::string& concepts) {
    return build(input_json({{"approval", "\"approved\""}, {"allow_first_approved_version", "true"},
                             {"concepts", "[" + concepts + "]"}, {"review_records", "[" + reviews + "]"}}));
  };
  Built none = approved("", c1);
  // An approved build with an error yields no pack at all, unlike a candidate build.
  EXPECT_FALSE(none.pack);
  EXPECT_EQ(none.findings, (std::vector<std::string>{
                               "unreviewed_concept|error|unknown|Concept 'c1' lacks review approval|Add review decision for this concept"}));
  EXPECT_TRUE(approved(review("1", "c1", "approve", h), c1).pack);
  // The deciding record is the latest: approve then reject is not reviewed.
  Built rejected = approved(review("1", "c1", "approve", h) + "," + review("2", "c1", "reject", h), c1);
  // The record with the later position and higher id decides, so the earlier approval is not
  // counted.
  EXPECT_FALSE(rejected.pack);
  EXPECT_EQ(rejected.findings.size(), 1u);
  // A stale review of a concept given without a hash is still caught.
  Built stale = approved(review("1", "c1", "approve", "sha256:stale"), c1);
  EXPECT_EQ(stale.findings, (std::vector<std::string>{"unreviewed_concept|error|unknown|Definition hash mismatch for 'c1': reviewed='sha256:stale', current='" + h +
                                                        "'|Re-review or record minor_amendment_no_semantic_change"}));
  // A minor amendment that bridges the old hash to the current one is accepted;
  // an older matching record does not help when the latest is stale.
  EXPECT_TRUE(approved(review("1", "c1", "approve", "sha256:x") + "," +
                           review("2", "c1", "minor_amendment_no_semantic_change", "sha256:old",
                                  R"(,"previous_definition_hash":"sha256:old","new_definition_hash":")" + h + "\""),
                       c1)
                  .pack);
  // Record 2 matches the current hash, but record 3 comes later and approves a stale one, so the
  // build is refused.
  EXPECT_FALSE(approved(review("2", "c1", "approve", h) + "," + review("3", "c1", "approve", "sha256:x"), c1).pack);
  // A proposed concept without definition or owner draws nothing.
  EXPECT_TRUE(approved("", concept_json("p", "P", "proposed", "", "")).findings.empty());
}

TEST_F(PackBuild, BaselineAndBump) {
  // A candidate pack with one deprecated concept; it becomes the previous pack after its
  // meaning_version is rewritten.
  Built first = build(input_json({{"concepts", "[" + concept_json("c1", "A", "deprecated") + "]"}}));
  ASSERT_TRUE(first.pack);
  // The new concept's status is what changes the fingerprint. Passing "deprecated" keeps the
  // fingerprint equal, so the versions are not compared.
  auto with_previous = [&](const std::string& prev_version, const std::string& version, const std::string& status) {
    SemanticPack prev = *first.pack;
    prev.meaning_version = prev_version;
    return build(input_json({{"concepts", "[" + concept_json("c1", "A", status) + "]"},
                             {"meaning_version", "\"" + version + "\""}, {"previous_pack", prev.to_json()}}));
  };
  // The version is compared segment by segment as numbers, so 10 > 9 counts as a bump.
  EXPECT_TRUE(with_previous("1.9", "1.10", "rejected").findings.empty());
  EXPECT_TRUE(with_previous("5", "1", "deprecated").findings.empty());  // same fingerprint: not compared
  // "1" equals "1.0" numerically, which is not an increase. The build is a candidate, so the pack
  // is still returned alongside the error.
  Built equal = with_previous("1.0", "1", "rejected");
  ASSERT_EQ(equal.findings.size(), 1u);
  EXPECT_EQ(equal.findings[0],
            "meaning_version_not_bumped|error|invalid|meaning_fingerprint changed but meaning_version '1' did not "
            "increase from '1.0'|Bump meaning_version (MAJOR.MINOR.PATCH)");
  ASSERT_TRUE(equal.pack);
  // Unlike the source diagnostics, this finding's pack_ref points at the pack just built.
  EXPECT_EQ(equal.diagnostics[0].pack_ref, PackRef::for_pack(*equal.pack));
  Built letter = with_previous("1.0", "1.a", "rejected");
  EXPECT_EQ(letter.findings,
            (std::vector<std::string>{"meaning_version_not_bumped|error|invalid|Invalid version format: meaning_version "
                                      "'1.a' or previous meaning_version '1.0' contains non-numeric segments|Use "
                                      "numeric-only version format (e.g., MAJOR.MINOR.PATCH)"}));

  // An approved build with neither a previous pack nor the bypass is refused with a baseline
  // error.
  Built baseline = build(input_json({{"approval", "\"approved\""}}));
  EXPECT_FALSE(baseline.pack);
  EXPECT_EQ(baseline.findings,
            (std::vector<std::string>{"meaning_version_baseline_missing|error|unknown|No previous pack provided for "
                                      "approved build; use --allow-first-approved-version for initial pack|Provide "
                                      "--previous-pack or --allow-first-approved-version"}));
  EXPECT_TRUE(build(input_json({{"approval", "\"approved\""}, {"allow_first_approved_version", "true"}})).pack);
}

TEST_F(PackBuild, InputReading) {
  // Dropping a required field fails the whole read with InvalidBuildInput, and the message names
  // the field first.
  auto missing = build_semantic_pack(input_json({{"source_graph_hash", ""}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PackArgumentError::Kind::InvalidBuildInput);
  EXPECT_TRUE(missing.error().message().starts_with("missing field `source_graph_hash`")) << missing.error().message();
  EXPECT_TRUE(build_semantic_pack(input_json({{"allow_first_approved_version", ""}}))
                  .error().message()
                  .starts_with("missing field `allow_first_approved_version`"));
  // An empty object given as previous_pack fails on its schema_version field.
  EXPECT_TRUE(build_semantic_pack(input_json({{"previous_pack", "{}"}})).error().message().starts_with("missing field `schema_version`"));
  // An array is accepted in place of an object, with fields taken by position; the first three
  // fields form the pack id "o/d/1".
  auto positional = build_semantic_pack(R"(["o","d","1","1","candidate",[],[],[],[],[],[],[],[],null,false,""])");
  ASSERT_TRUE(positional) << positional.error().message();
  EXPECT_TRUE(positional->first.starts_with(R"({"schema_version":"0.3","pack_id":"o/d/1")"));
  // An approved build refused for an error: no text, the finding only.
  auto refused = build_semantic_pack(input_json({{"approval", "\"approved\""},
                                                 {"allow_first_approved_version", "true"},
                                                 {"concepts", "[" + concept_json("c1", "A") + "]"}}));
  ASSERT_TRUE(refused);
  // A refused build returns empty pack text, and the finding is given as diagnostic JSON in the
  // second member.
  EXPECT_EQ(refused->first, "");
  ASSERT_EQ(refused->second.size(), 1u);
  EXPECT_TRUE(refused->second[0].starts_with(R"({"code":"unreviewed_concept","severity":"error")"));
}

}  // namespace
}  // namespace mq::pack
