/*
 * Tests the readers and writers of the pack record types through json::from_text and
 * json::to_compact_text. A record reads either as an object or as a positional array in field
 * order. A reader error gives a message that ends with a line and a column. Unknown members and
 * null optional members are dropped when the record is written again. The cases cover reader
 * messages, a positional pack equal to its object form, written forms, read-write-read identity,
 * the nesting limit and truncated or malformed input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <string>

#include "fixtures.h"
#include "json_member.h"
#include "semantic_pack/options.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/validation_result.h"

namespace mq::pack {
namespace {

using testing::alias_json;
using testing::concept_json;
using testing::pack_json;

// Returns "(read)" on success and otherwise the reader's message, so one comparison covers both
// outcomes.
template <class T>
std::string read_error(const std::string& text) {
  auto r = json::from_text<T>(text);
  if (r) return "(read)";
  return r.error().message();
}

// Returns the compact written form of the record, or the reader's message prefixed with "error: ".
template <class T>
std::string round_trip(const std::string& text) {
  auto r = json::from_text<T>(text);
  if (!r) return "error: " + r.error().message();
  return json::to_compact_text(*r);
}

const std::string kRef = R"({"uri":"u","start_byte":1,"end_byte":2,"start_line":3,"start_col":4,"end_line":5,"end_col":6})";

// The 21 values of the base pack, in field order, as JSON texts.
std::vector<std::string> positional_values() {
  // Reads the base pack as a JSON value and takes each member by name, so the values match
  // pack_json.
  auto as_value = json::parse(pack_json());
  // Must follow the field order of SemanticPack, because a positional pack is read in that order.
  static const char* kOrder[] = {"schema_version", "pack_id", "org_id", "domain_id", "pack_version", "meaning_version",
                                 "meaning_fingerprint", "source_graph_hash", "build_config_hash",
                                 "review_manifest_hash", "created_at", "generator", "trust", "concepts", "relations",
                                 "metrics", "dimensions", "units", "aliases", "mapping_rules", "compatibility"};
  std::vector<std::string> out;
  for (const char* k : kOrder) out.push_back(json::to_compact(test::json_member(*as_value, k)));
  return out;
}

// Joins the first n values into a JSON array and appends more before the closing bracket; for
// example, array_of({"1","2","3"}, 2, ",{}") gives [1,2,{}].
std::string array_of(const std::vector<std::string>& values, size_t n, const std::string& more = "") {
  std::string a = "[";
  for (size_t i = 0; i < n; ++i) a += (i ? "," : "") + values[i];
  return a + more + "]";
}

// Returns depth opening brackets followed by depth closing ones; for example, nested(3) is
// "[[[]]]", which nests arrays three deep.
std::string nested(int depth) {
  // A pack whose first concept's examples list holds nested arrays.
  std::string inner = std::string(depth, '[') + std::string(depth, ']');
  return inner;
}

TEST(PackRecords, ReaderMessages) {
  // A concept of six positional values reads but one of five does not, although the error names
  // eleven fields, so the first six fields are required.
  const std::string concept6 = R"(["c1","Name","entity","active",{"text":"t","definition_hash":"","decision_ref":""},"o"])";
  const std::string concept5 = R"(["c1","Name","entity","active",{"text":"t","definition_hash":"","decision_ref":""}])";
  // Twenty values, one short of the twenty-one pack fields.
  const std::string twenty = array_of(positional_values(), 20);
  // The cases show that the first missing field in field order is named, that member names and
  // enum variants are case-sensitive, that an unknown member is ignored, and that numbers are
  // range-checked for their field type (u32 lines, i32 priority).
  struct Case {
    const char* what;
    std::function<std::string()> read;
    std::string message;
  } cases[] = {
      {"no compatibility", [] { return read_error<SemanticPack>(pack_json({{"compatibility", ""}})); },
       "missing field `compatibility` at line 1 column "},
      {"no pack_id nor trust",
       [] { return read_error<SemanticPack>(pack_json({{"pack_id", ""}, {"trust", ""}})); },
       "missing field `pack_id` at line 1 column "},
      {"Pack_id is unknown",
       [] { return read_error<SemanticPack>(pack_json({{"pack_id", ""}, {"Pack_id", "\"p\""}})); },
       "missing field `pack_id` at line 1 column "},
      {"pack_id twice",
       [] { return read_error<SemanticPack>(R"({"schema_version":"0.3","pack_id":"a","pack_id":"b"})"); },
       "duplicate field `pack_id` at line 1 column 47"},
      {"Approved",
       [] {
         return read_error<SemanticPack>(
             pack_json({{"trust", R"({"approval_state":"Approved","signature_state":"unsigned"})"}}));
       },
       "unknown variant `Approved`, expected one of `candidate`, `approved`, `rejected` at line 1 column "},
      {"approval 1",
       [] { return read_error<SemanticPack>(pack_json({{"trust", R"({"approval_state":1})"}})); },
       "expected value at line 1 column "},
      {"20 values", [&] { return read_error<SemanticPack>(twenty); },
       "invalid length 20, expected struct SemanticPack with 21 elements at line 1 column "},
      {"examples null",
       [] {
         return read_error<ConceptDef>(
             R"({"id":"c","canonical_name":"n","kind":"entity","status":"active","definition":{"text":"","definition_hash":"","decision_ref":""},"owner":"","examples":null})");
       },
       "invalid type: null, expected a sequence at line 1 column "},
      {"concept of 5", [&] { return read_error<ConceptDef>(concept5); },
       "invalid length 5, expected struct ConceptDef with 11 elements at line 1 column "},
      {"confidence 0.9",
       [] {
         std::string a = alias_json("a", "a", "c1");
         a.insert(a.size() - 1, R"(,"confidence":0.9)");
         return read_error<AliasDef>(a);
       },
       "invalid type: floating point `0.9`, expected a string at line 1 column "},
      {"alias with source_refs",
       [] {
         return read_error<AliasDef>(
             R"({"alias":"a","normalized_alias":"a","target_concept_id":"c","status":"approved","decision_ref":"d","source_refs":[]})");
       },
       "missing field `source_ref` at line 1 column "},
      {"compatibility []", [] { return read_error<CompatibilityInfo>("[]"); },
       "invalid length 1, expected struct CompatibilityInfo with 6 elements at line 1 column 2"},
      {"decision approved",
       [] {
         return read_error<ReviewRecord>(
             R"({"decision_id":"1","subject_type":"concept","subject_id":"c","decision":"approved"})");
       },
       "unknown variant `approved`, expected one of `approve`, `reject`, `deprecate`, `merge_into`, "
       "`split_required`, `needs_definition`, `needs_owner`, `minor_amendment_no_semantic_change` at line 1 column "},
      {"reviewer missing",
       [] {
         return read_error<ReviewRecord>(
             R"({"decision_id":"1","subject_type":"c","subject_id":"c","decision":"approve","rationale":"","reviewed_at":"","definition_hash":""})");
       },
       "missing field `reviewer` at line 1 column "},
      {"start_line -1",
       [] {
         return read_error<SourceRef>(
             R"({"uri":"u","start_byte":0,"end_byte":0,"start_line":-1,"start_col":0,"end_line":0,"end_col":0})");
       },
       "invalid value: integer `-1`, expected u32 at line 1 column 54"},
      {"source ref of 6", [] { return read_error<SourceRef>(R"(["u",0,0,0,0,0])"); },
       "invalid length 6, expected struct SourceRef with 7 elements at line 1 column "},
      {"priority 2^31",
       [] { return read_error<PackRef>(R"({"pack_id":"p","pack_content_hash":"h","path_or_uri":"x","priority":2147483648})"); },
       "invalid value: integer `2147483648`, expected i32 at line 1 column "},
      {"mode Strict", [] { return read_error<ValidationOptions>(R"({"mode":"Strict"})"); },
       "unknown variant `Strict`, expected one of `off`, `warn`, `strict` at line 1 column 16"},
      {"require yes", [] { return read_error<ValidationOptions>(R"({"require_signed_pack":"yes"})"); },
       "invalid type: string \"yes\", expected a boolean at line 1 column "},
      {"status Blocked", [] { return read_error<SemanticValidationStatus>(R"("Blocked")"); },
       "unknown variant `Blocked`, expected one of `passed`, `failed`, `unknown`, `blocked` at line 1 column "},
      {"generator without version", [] { return read_error<GeneratorInfo>(R"({"name":"g","x":[1]})"); },
       "missing field `version` at line 1 column "},
      {"empty text", [] { return read_error<SemanticPack>(""); }, "EOF while parsing a value at line 1 column 0"},
      {"trailing", [] { return read_error<ValidationOptions>("{} x"); }, "trailing characters at line 1 column 4"},
      {"not a record", [] { return read_error<SemanticPack>("true"); },
       "invalid type: boolean `true`, expected struct SemanticPack at line 1 column 4"},
  };
  // Messages are compared by prefix, because most column numbers depend on the length of the
  // fixture text.
  for (const auto& c : cases) {
    std::string got = c.read();
    EXPECT_TRUE(got.starts_with(c.message)) << c.what << "\n got: " << got << "\nwant: " << c.message;
  }
  EXPECT_EQ(read_error<ConceptDef>(concept6), "(read)");
  // After the twenty-first value the reader expects the array to end, so one more value gives
  // trailing characters.
  EXPECT_TRUE(read_error<SemanticPack>(array_of(positional_values(), 21, ",{}")).starts_with("trailing characters"));
}

TEST(PackRecords, PositionalPackReadsAsTheObject) {
  auto object = json::from_text<SemanticPack>(pack_json());
  ASSERT_TRUE(object);
  // An array of the base pack's twenty-one values must read to the same pack as the object text.
  auto positional = json::from_text<SemanticPack>(array_of(positional_values(), 21));
  ASSERT_TRUE(positional) << positional.error().message();
  EXPECT_EQ(*positional, *object);
}

TEST(PackRecords, WrittenForms) {
  // Absent members take defaults: the minimum version becomes "" and replaces_pack_ids an empty
  // list, while an absent lsp_min_version is not written at all.
  EXPECT_EQ(round_trip<CompatibilityInfo>("{}"), R"({"marrowquill_min_version":"","replaces_pack_ids":[]})");
  // In positional form, a null optional value is left out when written.
  EXPECT_EQ(round_trip<CompatibilityInfo>(R"(["1",null,"2",null,null])"),
            R"({"marrowquill_min_version":"1","lsp_min_version":"2","replaces_pack_ids":[]})");
  // A kind written as {"entity":null} reads as the plain variant, and the written concept fills
  // every list member with an empty list.
  EXPECT_EQ(round_trip<ConceptDef>(R"(["c1","N",{"entity":null},"active",{"text":"t","definition_hash":"","decision_ref":""},"o"])"),
            R"({"id":"c1","canonical_name":"N","kind":"entity","status":"active","definition":{"text":"t","definition_hash":"","decision_ref":""},"owner":"o","source_refs":[],"examples":[],"counterexamples":[],"allowed_predicates":[],"valid_contexts":[]})");
  // A null dimension_id and the unknown extra member are both dropped.
  EXPECT_EQ(round_trip<MetricDef>(R"({"id":"m","name":"n","dimension_id":null,"extra":{"a":[1,{}]}})"),
            R"({"id":"m","name":"n","source_refs":[]})");
  EXPECT_EQ(round_trip<ReviewRecord>(
                R"({"decision_id":"1","subject_type":"c","subject_id":"c","decision":"approve","rationale":"","reviewer":"r","reviewed_at":"","definition_hash":"h","previous_definition_hash":null})"),
            R"({"decision_id":"1","subject_type":"c","subject_id":"c","decision":"approve","rationale":"","reviewer":"r","reviewed_at":"","definition_hash":"h"})");
  EXPECT_EQ(round_trip<ExpectedHashCheck>(R"({"path":"p","expected_hash":"e","actual_hash":null,"matched":true})"),
            R"({"path":"p","expected_hash":"e","matched":true})");
  // start_byte holds 5000000000, more than 32 bits, while lines and columns are range-checked as
  // u32.
  EXPECT_EQ(round_trip<SourceRef>(R"(["u",5000000000,1,2,3,4,5])"),
            R"({"uri":"u","start_byte":5000000000,"end_byte":1,"start_line":2,"start_col":3,"end_line":4,"end_col":5})");
  EXPECT_EQ(round_trip<PackRef>(R"({"pack_id":"p","pack_content_hash":"h","path_or_uri":"x","priority":-5})"),
            R"({"pack_id":"p","pack_content_hash":"h","path_or_uri":"x","priority":-5})");
  EXPECT_EQ(round_trip<PackSetRef>(R"({"merged_pack_hash":"m","pack_refs":[]})"), R"({"merged_pack_hash":"m","pack_refs":[]})");

  // Positional options: the first value is the mode, and every other field keeps its default.
  auto options = ValidationOptions::read_json(R"(["strict"])");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->mode, ValidationMode::Strict);
  EXPECT_EQ(options->unknown_concept_policy, UnknownConceptPolicy::Warning);
  auto defaults = ValidationOptions::read_json("{}");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->mode, ValidationMode::Warn);
  EXPECT_EQ(defaults->deprecated_policy, DeprecatedConceptPolicy::Warn);
  EXPECT_FALSE(defaults->require_signed_pack);
  // Unlike the other records, the options refuse a member they do not know:
  // a misspelt gate would otherwise stay off.
  auto misspelt = ValidationOptions::read_json(R"({"Require_Signed_Pack":true})");
  ASSERT_FALSE(misspelt);
  EXPECT_TRUE(misspelt.error().message().starts_with("unknown field `Require_Signed_Pack`, expected one of `mode`"))
      << misspelt.error().message();
}

TEST(PackRecords, PackReadWriteReadIsIdentity) {
  std::string a = alias_json("Rev", "rev", "c1");
  // A null confidence and an unknown member that holds nested values.
  a.insert(a.size() - 1, R"(,"confidence":null,"extra":[1,2,{"x":null}])");
  // approval_state in object form, a null signed_by, and an unknown member at the top level of the
  // pack.
  std::string text = pack_json({{"aliases", "[" + a + "]"},
                                {"trust", R"({"approval_state":{"approved":null},"signature_state":"unsigned","signed_by":null})"},
                                {"extra", R"({"deep":[[[]]]})"}});
  auto pack = SemanticPack::read_json(text);
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->trust.approval_state, ApprovalState::Approved);
  std::string written = pack->to_json();
  // None of the unknown or null members survive the write.
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("signed_by"), std::string::npos);
  EXPECT_EQ(written.find("confidence"), std::string::npos);
  EXPECT_NE(written.find(R"("aliases":[{"alias":"Rev","normalized_alias":"rev")"), std::string::npos);
  auto again = SemanticPack::read_json(written);
  ASSERT_TRUE(again);
  // Reading the written text gives an equal pack, and writing it again gives the same text, so the
  // written form is stable.
  EXPECT_EQ(*again, *pack);
  EXPECT_EQ(again->to_json(), written);
}

TEST(PackRecords, NestingLimit) {
  // The pack is level 1, its generator level 2; the unknown member's arrays
  // take the rest.
  auto with_depth = [](int total) {
    return pack_json({{"generator", R"({"name":"g","version":"v","x":)" + nested(total - 2) + "}"}});
  };
  // A total depth of 127 reads and 128 does not, so 127 is the deepest nesting accepted.
  EXPECT_TRUE(SemanticPack::read_json(with_depth(127)));
  auto deep = SemanticPack::read_json(with_depth(128));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().message().starts_with("recursion limit exceeded")) << deep.error().message();
}

TEST(PackRecords, DamagedTextNeverCrashes) {
  std::string text = pack_json({{"aliases", "[" + alias_json("a", "a", "c1") + "]"}});
  // Every seventh prefix of a valid pack, starting with the empty one, must fail to read.
  for (size_t n = 0; n < text.size(); n += 7) EXPECT_FALSE(SemanticPack::read_json(text.substr(0, n)));
  // Far deeper than the nesting limit; the read must return an error.
  EXPECT_FALSE(SemanticPack::read_json(std::string(100000, '[')));
  // A lone surrogate escape in a string is refused.
  EXPECT_FALSE(SemanticPack::read_json(R"({"pack_id":"\ud800"})"));
}

}  // namespace
}  // namespace mq::pack
