/*
 * Tests the findings that SemanticPack::self_validate reports for packs built with the shared JSON
 * fixtures. The findings helper turns each finding into code, severity, semantic truth, message
 * and hint joined by '|', so a whole run compares as a list of strings. One test uses a pack that
 * trips many checks at once and fixes their exact order. The other covers repeated entries, name
 * folding, the blank default pack and the references a finding carries.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "semantic_pack/pack.h"

namespace mq::pack {
namespace {

using testing::alias_json;
using testing::concept_json;
using testing::pack_json;

// Returns an empty list after recording a failure when the text does not parse, so the caller's
// comparison fails instead of reading a missing pack.
std::vector<std::string> findings(const std::string& text) {
  auto p = SemanticPack::read_json(text);
  EXPECT_TRUE(p) << p.error().message();
  std::vector<std::string> out;
  if (!p) return out;
  for (const auto& d : p->self_validate())
    out.push_back(std::string(as_str(d.code)) + "|" + std::string(json::enum_name(d.severity)) + "|" +
                  std::string(json::enum_name(d.semantic_truth)) + "|" + d.message + "|" + d.recoverability_hint);
  return out;
}

// Some inputs report nothing: deprecated c4 gets no definition or owner warnings, alias 'Rev' and
// relation r2 resolve, m2 without dimension or unit passes, m3 resolves, and unit kg's unknown
// dimension 'nowhere' is not reported.
TEST(SelfValidation, EveryCheckInOrder) {
  std::string text = pack_json({
      {"schema_version", "\"0.3.0\""},
      {"concepts", "[" + concept_json("c1", "Net Revenue") + "," + concept_json("c1", "Other") + "," +
                       concept_json("c2", "net  revenue") + "," + concept_json("c3", "Draft", "proposed", "", "") + "," +
                       concept_json("c4", "Old", "deprecated", "", "") + "]"},
      {"aliases", "[" + alias_json("Rev", "rev", "c1") + "," + alias_json("Gone", "gone", "zz", "blocked") + "]"},
      {"relations", R"([{"id":"r1","predicate":"p","subject_id":"s?","object_id":"o?"},{"id":"r2","predicate":"p","subject_id":"c1","object_id":"c4"}])"},
      {"dimensions", R"([{"id":"mass","name":"Mass"}])"},
      {"units", R"([{"id":"kg","symbol":"kg","dimension_id":"nowhere"}])"},
      {"metrics", R"([{"id":"m1","name":"M","dimension_id":"time","unit_id":"mass"},{"id":"m2","name":"N"},{"id":"m3","name":"O","dimension_id":"mass","unit_id":"kg"}])"},
  });
  // Order follows the kind of check (schema, ids, names, concept fields, aliases, relations,
  // metrics) and then input order, with a relation's subject before its object; 'net  revenue'
  // with a doubled space still collides with 'Net Revenue'.
  std::vector<std::string> want = {
      "pack_schema_mismatch|error|invalid|Expected schema_version '0.3', got '0.3.0'|Update schema_version to 0.3",
      "duplicate_concept_id|error|invalid|Duplicate concept ID: 'c1'|Rename one of the duplicate concepts",
      "duplicate_canonical_name|error|invalid|Duplicate canonical name 'net  revenue' targets 'c1' and 'c2'|Ensure canonical names are unique",
      "missing_definition|warning|unknown|Active concept 'c3' has no definition|Add a definition text",
      "missing_owner|warning|unknown|Active concept 'c3' has no owner|Assign an owner",
      "unknown_concept|error|invalid|Alias 'Gone' targets unknown concept 'zz'|Add the target concept or fix the alias",
      "invalid_relation|error|invalid|Relation 'r1' references unknown subject 's?'|Add the missing concept or fix the relation",
      "invalid_relation|error|invalid|Relation 'r1' references unknown object 'o?'|Add the missing concept or fix the relation",
      "unknown_dimension|warning|unknown|Metric 'm1' references unknown dimension 'time'|Add the missing dimension",
      "unknown_unit|warning|unknown|Metric 'm1' references unknown unit 'mass'|Add the missing unit",
  };
  EXPECT_EQ(findings(text), want);
}

TEST(SelfValidation, RepeatsAndReferences) {
  auto three = findings(pack_json({{"concepts", "[" + concept_json("c1", "A") + "," + concept_json("c1", "A") + "," +
                                                    concept_json("c1", "A") + "]"}}));
  // Three entries sharing one ID and one name give exactly two findings.
  EXPECT_EQ(three.size(), 2u);
  auto names = findings(pack_json({{"concepts", "[" + concept_json("a", "Net Revenue") + "," +
                                                    concept_json("b", "NET REVENUE") + "," + concept_json("c", " net revenue") + "]"}}));
  // Case and blanks do not separate names, so three spellings give two findings; the second pairs
  // ' net revenue' with the first holder 'a', not with 'b'.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[1].find("' net revenue' targets 'a' and 'c'"), std::string::npos) << names[1];
  // The default fixture pack raises nothing, so every finding in these tests comes from the
  // overridden fields.
  EXPECT_TRUE(findings(pack_json()).empty());
  // Blanks are not an empty definition.
  EXPECT_TRUE(findings(pack_json({{"concepts", "[" + concept_json("c1", "A", "active", " ") + "]"}})).empty());

  // A leading blank in the version still mismatches, giving one finding that carries pack p1's
  // source ref, a pack ref at priority 0 with the pack's own content hash, and no suggestions.
  auto p = SemanticPack::read_json(pack_json({{"schema_version", "\" 0.3\""}}));
  ASSERT_TRUE(p);
  auto d = p->self_validate();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].source_ref, pack_source_ref("p1"));
  EXPECT_EQ(d[0].source_ref.uri, "marrowquill://semantic-pack/p1");
  EXPECT_EQ(d[0].pack_ref.path_or_uri, "pack://p1");
  EXPECT_EQ(d[0].pack_ref.priority, 0);
  EXPECT_EQ(d[0].pack_ref.pack_content_hash, p->content_hash());
  EXPECT_TRUE(d[0].suggestions.empty());
}

}  // namespace
}  // namespace mq::pack
