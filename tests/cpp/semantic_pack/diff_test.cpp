/*
 * Tests pack diffing: parsing numeric versions, deciding whether a version increased, and the
 * entries diff_packs_json reports for pairs of packs. Packs are built from fixture text with
 * chosen concepts, meaning_version and fingerprint. Each case compares only the entries array,
 * which is cut from the diff text. The summary counts, pack ids and error kinds for unreadable
 * input are checked at the end.
 */
#include "semantic_pack/diff.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace mq::pack {
namespace {

using testing::concept_json;
using testing::pack_json;

// A concept whose canonical name is "N " plus its id, with the given status and definition hash.
// Only those two fields vary between cases.
std::string concept_h(const std::string& id, const std::string& status, const std::string& hash) {
  return R"({"id":")" + id + R"(","canonical_name":"N )" + id + R"(","kind":"entity","status":")" + status +
         R"(","definition":{"text":"t","definition_hash":")" + hash + R"(","decision_ref":""},"owner":"o"})";
}

// Defaults to version "1.0" and fingerprint "f1", so two packs differ in fingerprint only when a
// case says so.
std::string pack_of(const std::string& concepts, const std::string& version = "1.0", const std::string& fp = "f1") {
  return pack_json({{"concepts", "[" + concepts + "]"}, {"meaning_version", "\"" + version + "\""},
                    {"meaning_fingerprint", "\"" + fp + "\""}});
}

// 10 is the length of "entries": — the text up to ,"summary" is returned, or the error message if
// the diff fails.
std::string entries(const std::string& old_text, const std::string& new_text) {
  auto d = diff_packs_json(old_text, new_text);
  if (!d) return "error: " + d.error().message();
  size_t from = d->find("\"entries\":") + 10;
  return d->substr(from, d->find(",\"summary\"") - from);
}

TEST(PackDiff, Versions) {
  // A "+" before a segment is accepted; segments are parsed as 32-bit unsigned numbers.
  EXPECT_EQ(parse_numeric_version("1.+2.30"), (std::vector<uint32_t>{1, 2, 30}));
  // Refused inputs are: empty, an empty segment, a trailing dot, letters, a minus sign, a doubled
  // plus, a value past 2^32 - 1, and a leading space.
  for (const char* bad : {"", "1..2", "1.", "1.a", "-1", "1.++2", "4294967296", " 1"})
    EXPECT_FALSE(parse_numeric_version(bad)) << bad;
  // Segments are compared as numbers: 1.9 < 1.10, "1.0" equals "1" so it is not an increase, and
  // 1.99 < 2 is decided by the first segment. A non-numeric segment gives no answer at all.
  EXPECT_EQ(meaning_version_increased("1.9", "1.10"), true);
  EXPECT_EQ(meaning_version_increased("1.10", "1.9"), false);
  EXPECT_EQ(meaning_version_increased("1.0", "1"), false);
  EXPECT_EQ(meaning_version_increased("1.99", "2"), true);
  EXPECT_EQ(meaning_version_increased("1.0", "1.x"), std::nullopt);
}

TEST(PackDiff, Cases) {
  // a and b share hash h1, so only id, name and status tell them apart.
  const std::string a = concept_h("a", "active", "h1"), b = concept_h("b", "active", "h1");
  struct Case {
    const char* what;
    std::string old_text, new_text, entries;
  } cases[] = {
      {"itself", pack_of(a), pack_of(a), "[]"},
      {"added proposed", pack_of(a), pack_of(a + "," + concept_h("c", "proposed", "h")),
       R"j([{"classification":"additive","subject_type":"concept","subject_id":"c","detail":"Added concept 'N c' (proposed)"}])j"},
      {"removed active and deprecated", pack_of(a + "," + concept_h("d", "deprecated", "h")), pack_of(""),
       R"j([{"classification":"breaking","subject_type":"concept","subject_id":"a","detail":"Removed concept 'N a' (was active)"},{"classification":"deprecating","subject_type":"concept","subject_id":"d","detail":"Removed concept 'N d' (was deprecated)"}])j"},
      {"active to external_only", pack_of(a), pack_of(concept_h("a", "external_only", "h1")),
       R"j([{"classification":"governance_critical","subject_type":"concept","subject_id":"a","detail":"Status changed: active -> external_only"}])j"},
      {"proposed to active", pack_of(concept_h("a", "proposed", "h1")), pack_of(a),
       R"j([{"classification":"governance_critical","subject_type":"concept","subject_id":"a","detail":"Status changed: proposed -> active"}])j"},
      {"to rejected", pack_of(a), pack_of(concept_h("a", "rejected", "h1")),
       R"j([{"classification":"breaking","subject_type":"concept","subject_id":"a","detail":"Status changed: active -> rejected"}])j"},
      {"1.9 to 1.10", pack_of(a, "1.9", "f1"), pack_of(concept_h("a", "active", "h2"), "1.10", "f2"),
       R"j([{"classification":"definitional_change","subject_type":"concept","subject_id":"a","detail":"Definition changed for 'a' (hash h1 -> h2)"}])j"},
      {"1.10 to 1.9", pack_of(a, "1.10", "f1"), pack_of(concept_h("a", "active", "h2"), "1.9", "f2"),
       R"j([{"classification":"breaking","subject_type":"concept","subject_id":"a","detail":"Definition changed for 'a' (hash h1 -> h2)"},{"classification":"breaking","subject_type":"pack","subject_id":"meaning_fingerprint","detail":"meaning_fingerprint changed without meaning_version increase (1.10 vs 1.9)"}])j"},
      {"letter", pack_of(a, "1.0", "f1"), pack_of(concept_h("a", "deprecated", "h2"), "1.x", "f2"),
       R"j([{"classification":"breaking","subject_type":"concept","subject_id":"a","detail":"Definition changed for 'a' (hash h1 -> h2)"},{"classification":"breaking","subject_type":"pack","subject_id":"meaning_fingerprint","detail":"meaning_fingerprint changed without meaning_version increase (1.0 vs 1.x)"},{"classification":"deprecating","subject_type":"concept","subject_id":"a","detail":"Status changed: active -> deprecated"}])j"},
      {"same fingerprint", pack_of(a, "2", "f1"), pack_of(concept_h("a", "active", "h2"), "1", "f1"),
       R"j([{"classification":"definitional_change","subject_type":"concept","subject_id":"a","detail":"Definition changed for 'a' (hash h1 -> h2)"}])j"},
      {"fingerprint only", pack_of(a, "1", "f1"), pack_of(a, "1", "f2"),
       R"j([{"classification":"breaking","subject_type":"pack","subject_id":"meaning_fingerprint","detail":"meaning_fingerprint changed without meaning_version increase (1 vs 1)"}])j"},
      {"b and a ordered a, b; additive last", pack_of(b + "," + a), pack_of(concept_h("z", "active", "h")),
       R"j([{"classification":"breaking","subject_type":"concept","subject_id":"a","detail":"Removed concept 'N a' (was active)"},{"classification":"breaking","subject_type":"concept","subject_id":"b","detail":"Removed concept 'N b' (was active)"},{"classification":"additive","subject_type":"concept","subject_id":"z","detail":"Added concept 'N z' (active)"}])j"},
      {"later duplicate wins", pack_of(a + "," + concept_h("a", "deprecated", "h1")), pack_of(a),
       R"j([{"classification":"governance_critical","subject_type":"concept","subject_id":"a","detail":"Status changed: deprecated -> active"}])j"},
  };
  // A definition change is breaking when the version goes down or cannot be compared, and
  // definitional otherwise. The fingerprint entry appears only when the fingerprints differ
  // without a version increase. When the old pack repeats an id, the later concept is used.
  for (const auto& c : cases) EXPECT_EQ(entries(c.old_text, c.new_text), c.entries) << c.what;

  auto full = diff_packs_json(pack_of(a), pack_of(""));
  ASSERT_TRUE(full);
  // Removing the active concept a gives one breaking entry and no others.
  EXPECT_NE(full->find(R"("summary":{"additive_count":0,"definitional_change_count":0,"deprecating_count":0,"breaking_count":1,"governance_critical_count":0,"signature_only_count":0}})"),
            std::string::npos)
      << *full;
  EXPECT_TRUE(full->starts_with(R"({"old_pack_id":"p1","new_pack_id":"p1","entries":)"));
  // The old pack is read first, so an unreadable old pack gives InvalidOldPack. With a valid old
  // pack, an unreadable new one gives InvalidNewPack.
  EXPECT_EQ(diff_packs_json("{", "[").error().kind, PackArgumentError::Kind::InvalidOldPack);
  EXPECT_EQ(diff_packs_json(pack_of(a), "[").error().kind, PackArgumentError::Kind::InvalidNewPack);
}

}  // namespace
}  // namespace mq::pack
