/*
 * Tests the JSON form of diagnostics and validation results. It checks that suggestions are
 * ordered, and that a SemanticDiagnostic read from text writes back to the same text. It also
 * covers which fields may be left out, which are required, and which values are refused.
 * SemanticValidationResult is read from both its object form and a positional array form.
 */
#include "semantic_pack/diagnostic.h"

#include <gtest/gtest.h>

#include "semantic_pack/validation_result.h"

namespace mq::pack {
namespace {

// Every field is set, in the order to_json writes them, with an escaped quote in the message and a
// negative priority, so an exact round trip shows that nothing is reordered or lost.
const char* kDiagnostic =
    R"({"code":"unknown_unit","severity":"hint","semantic_truth":"unknown","message":"m \"q\"","source_ref":{"uri":"u","start_byte":1,"end_byte":2,"start_line":3,"start_col":4,"end_line":5,"end_col":6},"pack_ref":{"pack_id":"p","pack_content_hash":"h","path_or_uri":"pack://p","priority":-3},"suggestions":[{"label":"b","rank":5}],"recoverability_hint":""})";

TEST(Diagnostics, SuggestionOrder) {
  std::vector<Suggestion> s = {{"b", 5}, {"z", 7}, {"a", 5}, {"b", 5}};
  order_suggestions(s);
  // Suggestions are sorted by rank, highest first, then by label; duplicates are kept.
  EXPECT_EQ(s, (std::vector<Suggestion>{{"z", 7}, {"a", 5}, {"b", 5}, {"b", 5}}));
}

TEST(Diagnostics, ReadAndWrite) {
  auto d = json::from_text<SemanticDiagnostic>(kDiagnostic);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->to_json(), kDiagnostic);
  auto again = json::from_text<SemanticDiagnostic>(d->to_json());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *d);

  std::string no_suggestions = kDiagnostic;
  const std::string member = R"("suggestions":[{"label":"b","rank":5}],)";
  no_suggestions.replace(no_suggestions.find(member), member.size(), "");
  // A missing suggestions member reads as empty and is written back as an empty array.
  auto empty = json::from_text<SemanticDiagnostic>(no_suggestions);
  ASSERT_TRUE(empty) << no_suggestions;
  EXPECT_TRUE(empty->suggestions.empty());
  EXPECT_NE(empty->to_json().find(R"("suggestions":[])"), std::string::npos);

  std::string no_hint = kDiagnostic;
  // 25 is the length of ,"recoverability_hint":"" — the hint must be present even when it is
  // empty.
  no_hint.replace(no_hint.find(R"(,"recoverability_hint":"")"), 25, "");
  auto refused = json::from_text<SemanticDiagnostic>(no_hint);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text == "missing field `recoverability_hint`") << refused.error().message();

  std::string upper = kDiagnostic;
  upper.replace(upper.find("unknown_unit"), 12, "UNKNOWN_UNIT");
  // Codes are matched case-sensitively, so the upper-case spelling is refused.
  EXPECT_FALSE(json::from_text<SemanticDiagnostic>(upper));
  // 4294967296 is 2^32, one past the largest 32-bit unsigned value, so the rank overflows and is
  // refused.
  EXPECT_FALSE(json::from_text<Suggestion>(R"({"label":"a","rank":4294967296})"));
}

TEST(Diagnostics, ValidationResultRecord) {
  std::string text = std::string(R"({"status":"blocked","diagnostics":[)") + kDiagnostic +
                     R"(],"pack_set_ref":{"merged_pack_hash":"","pack_refs":[]},"input_hash":"","validation_mode":"warn","expected_hashes":[{"path":"p","expected_hash":"e","matched":false}],"unsigned_fixture_bypass_used":false,"first_approved_version_bypass_used":true,"evidence_ref":null,"other":1})";
  auto r = SemanticValidationResult::read_json(text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, SemanticValidationStatus::Blocked);
  EXPECT_EQ(display_name(r->status), "Blocked");
  EXPECT_TRUE(r->first_approved_version_bypass_used);
  EXPECT_EQ(diagnostics_json(r->diagnostics), std::string("[") + kDiagnostic + "]");
  // A null evidence_ref is left out when the result is written.
  EXPECT_EQ(r->to_json().find("evidence_ref"), std::string::npos);
  auto back = SemanticValidationResult::read_json(r->to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_json(), r->to_json());
  // The array form needs nine elements: eight are refused, while nine with a trailing null are
  // accepted.
  EXPECT_TRUE(SemanticValidationResult::read_json(R"(["passed",[],["",[]],"","off",[],false,false])")
                  .error()
                  .message()
                  .starts_with("invalid length 8, expected struct SemanticValidationResult with 9 elements"));
  EXPECT_TRUE(SemanticValidationResult::read_json(R"(["passed",[],["",[]],"","off",[],false,false,null])"));
}

}  // namespace
}  // namespace mq::pack
