/*
 * Tests resolve_concept_json, which looks up one term in a pack under given options and returns an
 * outcome as JSON text. The outcome holds a diagnostic code, a message, the resolved concept id, a
 * truth value and suggestions. kPack holds a concept in each status, two concepts that share one
 * id, aliases in each status (some with conflicting targets), a stored key that is not normalized,
 * and a mapping rule. Each case expects the exact text, and a second test shows that options are
 * validated but do not change any outcome.
 */
#include "semantic_pack/resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace mq::pack {
namespace {

using testing::alias_json;
using testing::concept_json;
using testing::pack_json;

// Builds one mapping rule object with decision_ref "d"; its arguments are pasted in without
// escaping.
std::string rule_json(const std::string& id, const std::string& term, const std::string& target) {
  return R"({"id":")" + id + R"(","source_term":")" + term + R"(","target_concept_id":")" + target +
         R"(","decision_ref":"d"})";
}

const std::string kPack = pack_json({
    {"concepts", "[" + concept_json("c1", "Net Revenue") + "," + concept_json("c2", "Old Revenue", "rejected") + "," +
                     concept_json("c3", "Draft", "proposed") + "," + concept_json("c4", "Legacy", "deprecated") + "," +
                     concept_json("c5", "Outside", "external_only") + "," + concept_json("dup", "First") + "," +
                     concept_json("dup", "Second", "deprecated") + "," + concept_json("c6", "Margin") + "]"},
    {"aliases", "[" + alias_json("Rev", "rev", "c1", "blocked") + "," + alias_json("Ghost", "ghost", "nope", "blocked") +
                    "," + alias_json("Turnover", "turnover", "c1", "deprecated") + "," +
                    alias_json("X", "x", "c1", "ambiguous") + "," + alias_json("X", "x", "c6", "ambiguous") + "," +
                    alias_json("Y", "y", "c1", "ambiguous") + "," + alias_json("Y", "y", "c6", "approved") + "," +
                    alias_json("Upper", "Upper", "c1") + "]"},
    {"mapping_rules", "[" + rule_json("m1", "NET   revenue", "c2") + "]"},
});

// Errors come back as text prefixed with "error: ", so every result can be compared as a string.
std::string resolve(const std::string& term, const std::string& options = "{}") {
  auto r = resolve_concept_json(term, kPack, options);
  return r ? *r : "error: " + r.error().message();
}

TEST(Resolution, OneRowPerOutcome) {
  // Terms are matched by lookup key, so "draft" finds "Draft" and "outside" finds c5. A rejected
  // match through the mapping rule wins over an active name match. Alias X, ambiguous for both
  // targets, gives ambiguous_alias, while Y, with one approved target, gives ambiguous_concept.
  // Both list each target with rank 5.
  struct Case {
    const char* term;
    const char* json;
  } cases[] = {
      {"Nothing Here", R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'Nothing Here'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
      // An active concept by name and a rejected one through a mapping rule.
      {" net Revenue", R"({"diagnostic_code":"rejected_concept","message":"Rejected concept: ' net Revenue'","resolved_concept_id":null,"semantic_truth":"Invalid","suggestions":[]})"},
      {"REV", R"({"diagnostic_code":"alias_conflict","message":"Blocked alias: 'REV'","resolved_concept_id":null,"semantic_truth":"Invalid","suggestions":[]})"},
      // A blocked alias whose target does not exist, and nothing else: unknown.
      {"ghost", R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'ghost'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
      {"draft", R"({"diagnostic_code":"proposed_concept","message":"Proposed concept: 'draft'","resolved_concept_id":"c3","semantic_truth":"Unknown","suggestions":[]})"},
      {"Legacy", R"({"diagnostic_code":"deprecated_concept","message":"Deprecated concept: 'Legacy'","resolved_concept_id":"c4","semantic_truth":"Valid","suggestions":[]})"},
      {"Turnover", R"({"diagnostic_code":"deprecated_concept","message":"Deprecated concept: 'Turnover'","resolved_concept_id":"c1","semantic_truth":"Valid","suggestions":[]})"},
      {"c6", R"({"diagnostic_code":null,"message":"","resolved_concept_id":"c6","semantic_truth":"Valid","suggestions":[]})"},
      {"outside", R"({"diagnostic_code":null,"message":"","resolved_concept_id":"c5","semantic_truth":"Valid","suggestions":[]})"},
      // Two concepts with the id: one distinct id, the first one's status.
      {"dup", R"({"diagnostic_code":null,"message":"","resolved_concept_id":"dup","semantic_truth":"Valid","suggestions":[]})"},
      {"X", R"({"diagnostic_code":"ambiguous_alias","message":"Ambiguous alias 'X' targets multiple concepts: c1, c6","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[{"label":"c1","rank":5},{"label":"c6","rank":5}]})"},
      {"Y", R"({"diagnostic_code":"ambiguous_concept","message":"Ambiguous concept 'Y' resolves to: c1, c6","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[{"label":"c1","rank":5},{"label":"c6","rank":5}]})"},
      // A stored key that is not a lookup key never matches.
      {"Upper", R"({"diagnostic_code":"unknown_concept","message":"Unknown concept: 'Upper'","resolved_concept_id":null,"semantic_truth":"Unknown","suggestions":[]})"},
  };
  // The whole outcome text is compared, including member order and null members.
  for (const auto& c : cases) EXPECT_EQ(resolve(c.term), c.json) << c.term;
}

TEST(Resolution, OptionsAreCheckedButChangeNothing) {
  // Strict mode and an error policy for unknown concepts give the same text as the empty options.
  for (const char* term : {"c6", "X", "draft", "nothing"})
    EXPECT_EQ(resolve(term), resolve(term, R"({"mode":"strict","unknown_concept_policy":"error"})")) << term;
  // A mode that is not a known variant is refused with the reader's message, and the error is
  // classed as InvalidOptions.
  EXPECT_TRUE(resolve("c6", R"({"mode":"loud"})").starts_with("error: unknown variant `loud`"));
  EXPECT_EQ(resolve_concept_json("c6", kPack, R"({"mode":"loud"})").error().kind, PackArgumentError::Kind::InvalidOptions);
  // When both the pack and the options are bad, the error is InvalidPack, so the pack is checked
  // first.
  auto bad_pack = resolve_concept_json("c6", "{", "{\"mode\":\"loud\"}");
  ASSERT_FALSE(bad_pack);
  EXPECT_EQ(bad_pack.error().kind, PackArgumentError::Kind::InvalidPack) << bad_pack.error().message();
}

}  // namespace
}  // namespace mq::pack
