/*
 * Checks how authority records are read from JSON text and from already parsed values, and how
 * authority errors are rendered. Small builders wrap the fixture member sets to produce
 * configuration, request, fact and pack texts with chosen members replaced or removed. Table tests
 * feed each text to one reader and compare the returned message, including a line-and-column
 * suffix computed from where reading should stop. Further tests check which value is kept when a
 * key repeats, which defaults fill absent members, and that the positional array form reads equal
 * to the object form. A seeded generator builds random configurations in both forms to compare
 * them in bulk.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "authority/types/config.h"
#include "authority/types/error.h"
#include "authority/types/fact.h"
#include "authority/types/pack.h"
#include "authority/types/request.h"
#include "fixtures.h"
#include "support/json_read.h"

namespace mq::authority {
namespace {

using namespace authority_test;

// Builds one fact source from the fixture's source members; as the table rows use it, `set`
// supplies member texts and `drop` lists keys to leave out.
std::string src(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return object(source_members(), set, drop);
}
// Same pattern for one transform, used through with_transform.
std::string tr(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return object(transform_members(), set, drop);
}
// Wraps one source as the only element of fact_sources in the default configuration, so a source
// error surfaces through the whole configuration reader with its position inside the larger text.
std::string with_source(const std::string& s) { return config({{"fact_sources", "[" + s + "]"}}); }
// Same for a single transform in fact_transforms.
std::string with_transform(const std::string& t) { return config({{"fact_transforms", "[" + t + "]"}}); }
// Default request; rows replace or drop members to test one field at a time.
std::string request(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return object(request_members(), set, drop);
}
// Returns a one-element list because FactEnvelope::list_from_json reads a sequence; the bare
// object is rejected in the table.
std::string facts(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return "[" + object(fact_members(), set, drop) + "]";
}
// The policy is the only entry of the pack's policies array, so `set` and `drop` act on the
// policy, not on the pack members.
std::string pack_with_policy(const Members& set = {}, const std::set<std::string>& drop = {}) {
  return object(pack_members("[" + object(policy_members(), set, drop) + "]"));
}
// `members` is raw text appended after the two required requirement keys, so it must start with a
// comma, as in `,"max_age":null`; an empty string gives the minimal two-key requirement.
std::string requirement(const std::string& members) {
  return pack_with_policy({{"requires_fact", "[{\"fact_path\":\"a\",\"allowed_source_classes\":[]" + members + "}]"}});
}

// The message of reading `text` as `kind`, or "ok".
std::string read_text(const std::string& kind, const std::string& text) {
  // The reader's message is returned unchanged, including the position suffix that the table
  // compares against.
  auto show = [](const json::ReadError& e) { return e.message(); };
  if (kind == "config") {
    auto r = AuthorityEnvironmentConfig::from_json(text);
    return r ? "ok" : show(r.error());
  }
  if (kind == "request") {
    auto r = AuthorityRequest::from_json(text);
    return r ? "ok" : show(r.error());
  }
  // Every other kind, including "facts", falls through to the fact list reader.
  auto r = FactEnvelope::list_from_json(text);
  return r ? "ok" : show(r.error());
}

std::string read_pack(const std::string& text) {
  // Parsing comes first and its failure is prefixed with "json: ", so a malformed text cannot be
  // mistaken for a pack error in the value table.
  auto v = json::parse(text);
  if (!v) return "json: " + v.error().message();
  // from_value reads an already parsed value, so its messages carry no line and column; the value
  // table expects them bare.
  auto p = AuthorityPack::from_value(*v);
  return p ? "ok" : p.error().message();
}

// One row of the text table: the reader to use, the input, and the message expected before any
// position suffix is added.
struct TextCase {
  const char* name;
  std::string kind;
  std::string text;
  std::string expected;
  // Where reading stops: just after the first occurrence of this text, or
  // at the end of the text for "$"; none for a success.
  std::optional<std::string> stops_after = std::nullopt;
};

// " at line 1 column C" for the place just after `anchor` in a one-line text.
std::string position_after(const std::string& text, const std::string& anchor) {
  size_t column = anchor == "$" ? text.size() : text.find(anchor) + anchor.size();
  // Guards the find branch: an absent anchor yields npos and an unusable column, so the failure
  // names the anchor. For "$" the search is for the empty string, which always succeeds.
  EXPECT_NE(text.find(anchor == "$" ? "" : anchor), std::string::npos) << anchor;
  return " at line 1 column " + std::to_string(column);
}

TEST(AuthorityRecords, TextPathTable) {
  // The configuration in positional form: nine values in declaration order, from
  // resolver_semantics_version to resolver_version.
  const std::string nine =
      std::string(R"(["1",)") + kProfile + "," + kUnknown + R"(,[],[],[],false,"1","r"])";
  // The same array without the final resolver_version element, one short.
  const std::string eight = std::string(R"(["1",)") + kProfile + "," + kUnknown + R"(,[],[],[],false,"1"])";
  // Each row pairs a text with its reader and expected message; where stops_after is set, the loop
  // appends the position just past that anchor. Missing-field rows use "$" because those errors
  // are reported at the end of the text, and for several missing fields the first in declaration
  // order is named.
  const TextCase cases[] = {
      // The configuration document.
      {"complete", "config", config(), "ok"},
      {"no resolver_semantics_version", "config", config({}, {"resolver_semantics_version"}),
       "missing field `resolver_semantics_version`", R"~($)~"},
      {"no specificity_profile", "config", config({}, {"specificity_profile"}),
       "missing field `specificity_profile`", R"~($)~"},
      {"no unknown_handling", "config", config({}, {"unknown_handling"}),
       "missing field `unknown_handling`", R"~($)~"},
      {"no fact_sources", "config", config({}, {"fact_sources"}), "missing field `fact_sources`", R"~($)~"},
      {"no fact_transforms", "config", config({}, {"fact_transforms"}),
       "missing field `fact_transforms`", R"~($)~"},
      {"no authority_packs", "config", config({}, {"authority_packs"}),
       "missing field `authority_packs`", R"~($)~"},
      {"no strict_mode", "config", config({}, {"strict_mode"}), "missing field `strict_mode`", R"~($)~"},
      {"no compatibility_lowering_version", "config", config({}, {"compatibility_lowering_version"}),
       "missing field `compatibility_lowering_version`", R"~($)~"},
      {"no resolver_version", "config", config({}, {"resolver_version"}),
       "missing field `resolver_version`", R"~($)~"},
      {"several missing: first in declaration order", "config",
       config({}, {"resolver_version", "strict_mode", "unknown_handling"}),
       "missing field `unknown_handling`", R"~($)~"},
      {"comment skipped", "config", config({{"comment", R"({"any":[1,2]})"}}), "ok"},
      {"fact_sources twice", "config", config({{"zz", "0"}}).replace(3, 0, R"("fact_sources":[],)"),
       "ok-replaced-below"},
      {"packs of a number and a string", "config", config({{"authority_packs", R"([1,"x"])"}}), "ok"},
      {"packs as an object", "config", config({{"authority_packs", "{}"}}),
       "invalid type: map, expected a sequence", R"~("authority_packs":)~"},
      {"nine-element array", "config", nine, "ok"},
      {"eight-element array", "config", eight,
       "invalid length 8, expected struct AuthorityEnvironmentConfig with 9 elements", R"~($)~"},
      {"ten-element array", "config", nine.substr(0, nine.size() - 1) + ",1]", "trailing characters", R"~("r",1)~"},
      {"null", "config", "null", "invalid type: null, expected struct AuthorityEnvironmentConfig", R"~(null)~"},
      {"empty text", "config", "", "EOF while parsing a value", R"~()~"},
      {"second value", "config", config() + " {}", "trailing characters", R"~( {)~"},
      {"strict_mode null", "config", config({{"strict_mode", "null"}}),
       "invalid type: null, expected a boolean", R"~("strict_mode":null)~"},
      // Fact sources.
      {"source with six keys", "config", with_source(src()), "ok"},
      {"Attested", "config", with_source(src({{"source_class", R"("Attested")"}})),
       "unknown variant `Attested`, expected one of `caller_supplied`, `runtime_observed`, `system_of_record`, "
       "`attested`, `manual_approval`, `derived`, `unknown_source`", R"~("Attested")~"},
      {"{\"attested\": null}", "config", with_source(src({{"source_class", R"({"attested":null})"}})), "ok"},
      {"latency 250.0", "config", with_source(src({{"max_response_latency_ms", "250.0"}})),
       "invalid type: floating point `250.0`, expected u64", R"~(250.0)~"},
      {"latency -1", "config", with_source(src({{"max_response_latency_ms", "-1"}})),
       "invalid value: integer `-1`, expected u64", R"~(:-1)~"},
      {"empty allowed_paths", "config", with_source(src({{"allowed_paths", "[]"}})), "ok"},
      {"repeated ids", "config", config({{"fact_sources", "[" + src() + "," + src() + "]"}}), "ok"},
      {"missing evidence_required", "config", with_source(src({}, {"evidence_required"})),
       "missing field `evidence_required`", R"~("max_response_latency_ms":5})~"},
      {"owner twice", "config", with_source(src({{"owner", R"("a")"}}).replace(1, 0, R"("owner":"b",)")),
       "duplicate field `owner`", R"~(5,"owner")~"},
      {"optional null and 12-element array", "config",
       with_source(R"(["s","attested",["a"],false,false,1,null,null,null,null,null,null])"), "ok"},
      {"11-element source array", "config",
       with_source(R"(["s","attested",["a"],false,false,1,null,null,null,null,null])"),
       "invalid length 11, expected struct FactSource with 12 elements", R"~(null,null,null,null,null])~"},
      // Transforms.
      {"pure transform", "config", with_transform(tr()), "ok"},
      {"impure transform read", "config",
       with_transform(tr({{"purity", std::string(kPurity).replace(18, 5, "true")}})), "ok"},
      {"missing clock_access", "config",
       with_transform(tr({{"purity", R"({"network_access":false,"filesystem_access":false,"random_access":false,"side_effects":false,"global_state_access":false})"}})),
       "missing field `clock_access`", R"~("global_state_access":false})~"},
      {"missing determinism_tests", "config", with_transform(tr({}, {"determinism_tests"})),
       "missing field `determinism_tests`", R"~("global_state_access":false}})~"},
      {"Derived", "config", with_transform(tr({{"inputs", R"([{"fact_path":"x","source_classes":["Derived"]}])"}})),
       "unknown variant `Derived`, expected one of `caller_supplied`, `runtime_observed`, `system_of_record`, "
       "`attested`, `manual_approval`, `derived`, `unknown_source`", R"~("Derived")~"},
      {"output as [\"x\"]", "config", with_transform(tr({{"output", R"(["x"])"}})), "ok"},
      // Profile and unknown handling.
      {"override without underscore", "config",
       config({{"unknown_handling",
                R"({"permission":{"default":"deny"},"prohibition":{"default":"deny"},"obligation":{"default":"deny"},"override":{"default":"deny"}})"}}),
       "missing field `override_`", R"~("override":{"default":"deny"}})~"},
      {"scoring_rules null", "config", config({{"specificity_profile", R"({"id":"p","dimensions":[],"scoring_rules":null,"hash":"h"})"}}), "ok"},
      {"scoring_rules absent", "config", config({{"specificity_profile", R"({"id":"p","dimensions":[],"hash":"h"})"}}),
       "missing field `scoring_rules`", R"~("hash":"h"})~"},
      {"Deny", "config", config({{"unknown_handling", std::string(kUnknown).replace(26, 4, "Deny")}}),
       "unknown variant `Deny`, expected one of `allow`, `deny`, `escalate`, `not_applicable`, `reject`",
       R"~("Deny")~"},
      {"{\"deny\": null}", "config", config({{"unknown_handling", std::string(kUnknown).replace(25, 6, R"({"deny":null})")}}),
       "ok"},
      {"Allow capital", "config", config({{"unknown_handling", std::string(kUnknown).replace(25, 6, R"("Allow")")}}),
       "unknown variant `Allow`, expected one of `allow`, `deny`, `escalate`, `not_applicable`, `reject`",
       R"~("Allow")~"},
      {"enum of a number", "config", config({{"unknown_handling", std::string(kUnknown).replace(25, 6, "1")}}),
       "expected value", R"~("permission":{"default":1)~"},
      {"enum of an empty object", "config", config({{"unknown_handling", std::string(kUnknown).replace(25, 6, "{}")}}),
       "expected value", R"~("permission":{"default":{})~"},
      // Requests.
      {"minimal request", "request", request(), "ok"},
      {"no requested_at", "request", request({}, {"requested_at"}), "missing field `requested_at`", R"~($)~"},
      {"no operation nor requested_at", "request", request({}, {"operation", "requested_at"}),
       "missing field `operation`", R"~($)~"},
      {"requested_at 0", "request", request({{"requested_at", "0"}}),
       "invalid type: integer `0`, expected an RFC 3339 formatted date and time string", R"~("requested_at":0)~"},
      {"requested_at not a date", "request", request({{"requested_at", R"("2024-13-01T00:00:00Z")"}}),
       "input is out of range", R"~("2024-13-01T00:00:00Z")~"},
      {"resource as an array", "request", request({{"resource", "[]"}}),
       "invalid type: sequence, expected struct ResourceRef", R"~("resource":)~"},
      {"resource with neither id nor type", "request", request({{"resource", R"({"x":1})"}}), "ok"},
      {"resource id twice", "request", request({{"resource", R"({"id":"a","id":"b"})"}}),
       "duplicate field `id`", R"~("id":"a","id")~"},
      {"role null", "request", request({{"actor", R"({"id":"u","role":null})"}}), "ok"},
      {"groups null", "request", request({{"actor", R"({"id":"u","groups":null})"}}),
       "invalid type: null, expected a sequence", R"~("groups":null)~"},
      {"actor array of one", "request", request({{"actor", R"(["u"])"}}),
       "invalid length 3, expected struct ActorContext with 5 elements", R"~(["u"])~"},
      {"request array of four", "request", R"(["r",{"id":"u"},"read",{"type":"d"}])",
       "invalid length 5, expected struct AuthorityRequest with 9 elements", R"~($)~"},
      {"request array of eight", "request", R"(["r",{"id":"u"},"read",{"type":"d"},null,"2024-01-01T00:00:00Z",null,null])", "ok"},
      {"metadata key twice", "request", request({{"metadata", R"({"k":1,"k":2})"}}), "ok"},
      {"metadata null", "request", request({{"metadata", "null"}}),
       "invalid type: null, expected a map", R"~("metadata":null)~"},
      {"unknown top-level key", "request", request({{"note", R"({"x":1})"}}), "ok"},
      // Facts.
      {"empty list", "facts", "[]", "ok"},
      {"bare object", "facts", object(fact_members()),
       "invalid type: map, expected a sequence", R"~()~"},
      {"minimal fact", "facts", facts(), "ok"},
      {"no value", "facts", facts({}, {"value"}), "missing field `value`", R"~("2024-01-01T00:00:00Z"})~"},
      {"no value nor source_id", "facts", facts({}, {"value", "source_id"}), "missing field `value`", R"~("2024-01-01T00:00:00Z"})~"},
      {"fact Attested", "facts", facts({{"source_class", R"("Attested")"}}),
       "unknown variant `Attested`, expected one of `caller_supplied`, `runtime_observed`, `system_of_record`, "
       "`attested`, `manual_approval`, `derived`, `unknown_source`", R"~("Attested")~"},
      {"confidence 1", "facts", facts({{"confidence", "1"}}), "ok"},
      {"confidence \"0.9\"", "facts", facts({{"confidence", R"("0.9")"}}),
       "invalid type: string \"0.9\", expected f64", R"~("0.9")~"},
      {"lineage null", "facts", facts({{"lineage", "null"}}), "ok"},
      {"lineage without trust_upgrade_applied", "facts",
       facts({{"lineage", R"({"transform_id":"t","transform_version":"1","transform_hash":"h","input_fact_paths":[],"input_source_classes":[],"effective_trust":"derived"})"}}),
       "missing field `trust_upgrade_applied`", R"~("effective_trust":"derived"})~"},
      {"ten-element fact", "facts", R"([["a",null,"attested","s","2024-01-01T00:00:00Z",null,null,null,null,null]])", "ok"},
      {"nine-element fact", "facts", R"([["a",null,"attested","s","2024-01-01T00:00:00Z",null,null,null,null]])",
       "invalid length 9, expected struct FactEnvelope with 10 elements", R"~(null,null,null,null])~"},
      {"unknown key in fact", "facts", facts({{"note", "[1]"}}), "ok"},
  };
  // Text and expected message are copied because one row is rebuilt below.
  for (const auto& c : cases) {
    std::string text = c.text;
    std::string expected = c.expected;
    // The "fact_sources twice" row is rebuilt: its text becomes the default configuration with an
    // extra empty fact_sources inserted at offset 1, right after the opening brace, so that key
    // comes first and the duplicate is reported just after the second occurrence, which follows
    // the `}},` closing the member before it.
    if (expected == "ok-replaced-below") {
      text = config().replace(1, 0, R"("fact_sources":[],)");
      expected = "duplicate field `fact_sources`" + position_after(text, R"(}},"fact_sources")");
    }
    // Rows without stops_after expect success, so nothing is appended to "ok".
    if (c.stops_after) expected += position_after(text, *c.stops_after);
    // The row name and full text are printed so a mismatching row can be found among the many
    // cases.
    EXPECT_EQ(read_text(c.kind, text), expected) << c.name << "\n" << text;
  }
}

// One row of the pack table; errors come from reading a parsed value, so expected messages have no
// position.
struct ValueCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(AuthorityRecords, ValuePathTable) {
  // Requirement rows treat max_age as a two-element [seconds, nanoseconds] pair: seconds must fit
  // i64, the second element i32 within 0 to 999999999, and the total within plus or minus
  // 9223372036854775.807 seconds. For example [9223372036854775,807000000] is the largest accepted
  // and one more nanosecond fails; the lower bound is written as -9223372036854776 seconds plus
  // 193000000 nanoseconds.
  const ValueCase cases[] = {
      {"complete pack", object(pack_members()), "ok"},
      {"missing hash", object(pack_members(), {}, {"hash"}), "missing field `hash`"},
      {"pack as a string", R"("x")", "invalid type: string \"x\", expected struct AuthorityPack"},
      {"policy without when and requires_fact", pack_with_policy(), "ok"},
      {"when null", pack_with_policy({{"when", "null"}}), "ok"},
      {"when a list", pack_with_policy({{"when", "[]"}}), "invalid type: sequence, expected struct ConditionPredicates"},
      {"applies_to null", pack_with_policy({{"applies_to", "null"}}),
       "invalid type: null, expected struct StructuralPredicates"},
      {"applies_to array", pack_with_policy({{"applies_to", "[]"}}),
       "invalid type: sequence, expected struct StructuralPredicates"},
      {"permission", pack_with_policy({{"modality", R"("permission")"}}),
       "unknown variant `permission`, expected one of `Permission`, `Prohibition`, `Obligation`, `Override`"},
      {"{\"Override\": null}", pack_with_policy({{"modality", R"({"Override":null})"}}), "ok"},
      {"two-key enum object", pack_with_policy({{"modality", R"({"Override":null,"Permission":null})"}}),
       "invalid value: map, expected map with a single key"},
      {"enum of a number", pack_with_policy({{"modality", "3"}}), "invalid type: integer `3`, expected string or map"},
      {"enum unit not null", pack_with_policy({{"modality", R"({"Override":1})"}}),
       "invalid type: integer `1`, expected unit"},
      {"priority 2147483648", pack_with_policy({{"priority", "2147483648"}}),
       "invalid value: integer `2147483648`, expected i32"},
      {"priority -5", pack_with_policy({{"priority", "-5"}}), "ok"},
      {"override_spec as an array", pack_with_policy({{"override_spec", R"(["all"])"}}), "ok"},
      {"override_spec empty array", pack_with_policy({{"override_spec", "[]"}}),
       "invalid length 0, expected struct OverrideSpec with 1 element"},
      {"obligation_spec of one element", pack_with_policy({{"obligation_spec", R"(["notify"])"}}),
       "invalid length 1, expected struct ObligationSpec with 2 elements"},
      {"obligation_spec with action only", pack_with_policy({{"obligation_spec", R"({"action":"notify"})"}}), "ok"},
      {"policy array too long", object(pack_members(R"([["p","Permission",1,{},null,[],"1",null,null,null,null,1]])")),
       "invalid length 12, expected fewer elements in array"},
      {"note skipped", pack_with_policy({{"note", R"({"a":1})"}}), "ok"},
      {"missing policy_id", pack_with_policy({}, {"policy_id"}), "missing field `policy_id`"},
      // Requirements and their maximum age.
      {"requirement with two keys", requirement(""), "ok"},
      {"requirement without fact_path", pack_with_policy({{"requires_fact", R"([{"allowed_source_classes":[]}])"}}),
       "missing field `fact_path`"},
      {"requirement without classes", pack_with_policy({{"requires_fact", R"([{"fact_path":"a"}])"}}),
       "missing field `allowed_source_classes`"},
      {"max_age [300, 0]", requirement(R"(,"max_age":[300,0])"), "ok"},
      {"max_age null", requirement(R"(,"max_age":null)"), "ok"},
      {"max_age 300", requirement(R"(,"max_age":300)"), "invalid type: integer `300`, expected a tuple of size 2"},
      {"max_age {}", requirement(R"(,"max_age":{})"), "invalid type: map, expected a tuple of size 2"},
      {"max_age []", requirement(R"(,"max_age":[])"), "invalid length 0, expected a tuple of size 2"},
      {"max_age [300]", requirement(R"(,"max_age":[300])"), "invalid length 1, expected a tuple of size 2"},
      {"max_age [1.5, 0]", requirement(R"(,"max_age":[1.5,0])"), "invalid type: floating point `1.5`, expected i64"},
      {"max_age [\"1\"]", requirement(R"(,"max_age":["1"])"), "invalid type: string \"1\", expected i64"},
      {"max_age [9223372036854775808, 0]", requirement(R"(,"max_age":[9223372036854775808,0])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"max_age [1, 2147483648]", requirement(R"(,"max_age":[1,2147483648])"),
       "invalid value: integer `2147483648`, expected i32"},
      {"max_age [1, 2, 3]", requirement(R"(,"max_age":[1,2,3])"), "invalid length 3, expected fewer elements in array"},
      {"max_age [0, 1000000000]", requirement(R"(,"max_age":[0,1000000000])"), "TimeDelta out of bounds"},
      {"max_age [0, -1]", requirement(R"(,"max_age":[0,-1])"), "TimeDelta out of bounds"},
      {"max_age upper bound", requirement(R"(,"max_age":[9223372036854775,807000000])"), "ok"},
      {"max_age upper bound + 1", requirement(R"(,"max_age":[9223372036854775,807000001])"), "TimeDelta out of bounds"},
      {"max_age upper seconds + 1", requirement(R"(,"max_age":[9223372036854776,0])"), "TimeDelta out of bounds"},
      {"max_age lower bound", requirement(R"(,"max_age":[-9223372036854776,193000000])"), "ok"},
      {"max_age lower bound - 1", requirement(R"(,"max_age":[-9223372036854776,192999999])"),
       "TimeDelta out of bounds"},
      {"max_age lower seconds - 1", requirement(R"(,"max_age":[-9223372036854777,999999999])"),
       "TimeDelta out of bounds"},
      {"minimum_confidence 1", requirement(R"(,"minimum_confidence":1)"), "ok"},
      {"minimum_confidence \"0.9\"", requirement(R"(,"minimum_confidence":"0.9")"),
       "invalid type: string \"0.9\", expected f64"},
      {"evidence_ref_required null", requirement(R"(,"evidence_ref_required":null)"),
       "invalid type: null, expected a boolean"},
      {"allowed_source_ids null", requirement(R"(,"allowed_source_ids":null)"),
       "invalid type: null, expected a sequence"},
      {"SystemOfRecord", pack_with_policy({{"requires_fact", R"([{"fact_path":"a","allowed_source_classes":["SystemOfRecord"]}])"}}),
       "unknown variant `SystemOfRecord`, expected one of `caller_supplied`, `runtime_observed`, `system_of_record`, "
       "`attested`, `manual_approval`, `derived`, `unknown_source`"},
  };
  // Each pack text is parsed and read through read_pack; the row name and text are printed on a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(read_pack(c.text), c.expected) << c.name << "\n" << c.text;
}

// Checks that a successful read keeps the right values: the last of repeated keys, key-ordered
// maps, and defaults for absent members, across a pack, a request and a fact list.
TEST(AuthorityRecords, ReadValuesAreKept) {
  // Priority written twice: the second is read.
  auto p = AuthorityPack::from_value(*json::parse(
      R"({"id":"k","version":"1","semantics_version":"1","required_specificity_profile":"p","hash":"h",)"
      R"("policies":[{"policy_id":"p","modality":"Prohibition","priority":1,"priority":7,"applies_to":{"b":1,"a":2},)"
      R"("semantics_version":"1","requires_fact":[{"fact_path":"x","allowed_source_classes":["system_of_record","attested"],"max_age":[300,0],"minimum_confidence":1}],)"
      R"("override_spec":["all"],"obligation_spec":{"action":"notify"},"created_at":"not a time"}]})"));
  // ASSERT stops the test here so the dereferences below never touch a failed result; the policy's
  // created_at of "not a time" does not make the read fail.
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->policies.size(), 1u);
  const AuthorityPolicy& pol = p->policies[0];
  EXPECT_EQ(pol.priority, 7);
  EXPECT_EQ(pol.modality, PolicyModality::Prohibition);
  // applies_to was written with b before a, yet the first entry is a, so entries are kept in key
  // order rather than text order.
  ASSERT_FALSE(pol.applies_to.entries.empty());
  EXPECT_EQ(pol.applies_to.entries.begin()->first, "a");
  // when was absent from the text and stays unset.
  EXPECT_FALSE(pol.when.has_value());
  ASSERT_TRUE(pol.override_spec);
  // override_spec was given in array form, ["all"], and its single element lands in permits.
  EXPECT_EQ(pol.override_spec->permits, "all");
  ASSERT_TRUE(pol.obligation_spec);
  // obligation_spec gave only action, so deadline stays unset.
  EXPECT_FALSE(pol.obligation_spec->deadline.has_value());
  ASSERT_EQ(pol.requires_fact.size(), 1u);
  const FactRequirement& q = pol.requires_fact[0];
  // The lower-case names map to their SourceClass values in written order.
  EXPECT_EQ(q.allowed_source_classes, (std::vector{SourceClass::SystemOfRecord, SourceClass::Attested}));
  EXPECT_EQ(q.max_age, (Duration{300, 0}));
  // The integer 1 is read as the double 1.0.
  EXPECT_EQ(q.minimum_confidence, 1.0);
  // Members absent from the requirement default to false and an empty list.
  EXPECT_FALSE(q.evidence_ref_required);
  EXPECT_TRUE(q.allowed_source_ids.empty());

  // The time 02:00 at offset +02:00 is midnight UTC; the checks below show it is stored as
  // 1704067200 with offset_seconds 0.
  auto r = AuthorityRequest::from_json(
      R"({"request_id":"r","actor":{"id":"u","role":null,"x":1},"operation":"o","requested_at":"2024-01-01T02:00:00+02:00",)"
      R"("resource":{"id":"a","type":"t","z":{"k":[1]},"b":2,"b":3},"metadata":{"k":1,"k":2}})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->requested_at.unix_seconds, 1704067200);
  EXPECT_EQ(r->requested_at.offset_seconds, 0);
  // context was absent and reads as JSON null.
  EXPECT_TRUE(r->context.is_null());
  // An explicit null role and the unknown actor key x are both accepted; role stays unset and
  // groups defaults to empty.
  EXPECT_FALSE(r->actor.role.has_value());
  EXPECT_TRUE(r->actor.groups.empty());
  // Attributes hold the resource members other than id and type, here z and b, with the later b of
  // 3 replacing 2.
  ASSERT_EQ(r->resource.attributes.size(), 2u);
  EXPECT_EQ(r->resource.attributes.at("b"), json::Value(3));
  // Key order again: b sorts before z.
  EXPECT_EQ(r->resource.attributes.begin()->first, "b");
  // In metadata the last duplicate wins as well.
  EXPECT_EQ(r->metadata.at("k"), json::Value(2));

  auto f = FactEnvelope::list_from_json(
      R"([{"path":"a","value":null,"source_class":"attested","source_id":"s","observed_at":"2024-01-01T00:00:00Z",)"
      R"("expires_at":"2024-01-01T00:00:00-05:00","confidence":1}])");
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_EQ(f->size(), 1u);
  ASSERT_TRUE((*f)[0].expires_at);
  // Offset -05:00 is five hours behind UTC, so midnight local time is 1704067200 + 18000 seconds.
  EXPECT_EQ((*f)[0].expires_at->unix_seconds, 1704067200 + 5 * 3600);
  EXPECT_EQ((*f)[0].confidence, 1.0);
  // These three flags were not given in the text and read as false.
  EXPECT_FALSE((*f)[0].signature_verified);
  EXPECT_FALSE((*f)[0].environment_derived);
  EXPECT_FALSE((*f)[0].from_context);
  // The ten-element array reads like the object form.
  auto g = FactEnvelope::list_from_json(
      R"([["a",null,"attested","s","2024-01-01T00:00:00Z","2024-01-01T00:00:00-05:00",null,null,1,null]])");
  ASSERT_TRUE(g);
  // The array's sixth and ninth elements carry expires_at and confidence, which must match the
  // object form for the two reads to compare equal.
  EXPECT_EQ(*f, *g);
}

// config() must produce exactly the values of the nine-element array for the two reads to compare
// equal.
TEST(AuthorityRecords, NineElementArrayEqualsObjectForm) {
  const std::string nine = std::string(R"(["1",)") + kProfile + "," + kUnknown + R"(,[],[],[],false,"1","r"])";
  auto a = AuthorityEnvironmentConfig::from_json(nine);
  auto b = AuthorityEnvironmentConfig::from_json(config());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Two sources with one id are both read.
  auto twice = AuthorityEnvironmentConfig::from_json(config({{"fact_sources", "[" + src() + "," + src() + "]"}}));
  ASSERT_TRUE(twice);
  // Sources are not deduplicated by id.
  EXPECT_EQ(twice->fact_sources.size(), 2u);
}

TEST(AuthorityRecords, UnknownHandlingWrittenForm) {
  auto c = AuthorityEnvironmentConfig::from_json(config());
  ASSERT_TRUE(c);
  // The written form uses the key override_, the same spelling the reader requires in the table,
  // and keeps the fixture's per-modality defaults.
  EXPECT_EQ(c->unknown_handling.to_compact_json(),
            R"({"permission":{"default":"deny"},"prohibition":{"default":"deny"},"obligation":{"default":"escalate"},"override_":{"default":"deny"}})");
}

// A random valid configuration, written in object and in array form at every
// level, with unknown keys sprinkled into the object form.
struct Generated {
  // Keyed text, with noise members added and some null optionals possibly left out.
  std::string object_form;
  // The same values as positional arrays in declaration order, with no keys, no noise and nothing
  // omitted.
  std::string array_form;
};

// Builds random configurations from one seeded mt19937, so a given seed always yields the same
// texts; each value is drawn from forms the table shows the readers accept, so both forms are
// expected to read.
class ConfigGenerator {
 public:
  explicit ConfigGenerator(uint32_t seed) : rng_(seed) {}

  // Sources and transforms are built first, then the nine members are given in declaration order,
  // which record needs because the array form is positional.
  Generated make() {
    Generated g;
    std::vector<Generated> sources, transforms;
    for (int i = 0, n = pick(4); i < n; ++i) sources.push_back(source());
    for (int i = 0, n = pick(3); i < n; ++i) transforms.push_back(transform());
    // authority_packs is fixed text identical in both forms; the table shows the configuration
    // reader accepts a list of mixed values there.
    const std::vector<Generated> parts = {
        scalar(text()),
        profile(),
        unknown_handling(),
        list(sources),
        list(transforms),
        scalar(R"([1,"x",{"b":1,"a":2}])"),
        scalar(flag()),
        scalar(text()),
        scalar(text()),
    };
    return record({"resolver_semantics_version", "specificity_profile", "unknown_handling", "fact_sources",
                   "fact_transforms", "authority_packs", "strict_mode", "compatibility_lowering_version",
                   "resolver_version"},
                  parts);
  }

 private:
  // Returns 0 to n inclusive; pick(4) gives zero to four sources, so empty lists are covered.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n + 1)); }
  // A quoted string from t0 to t99; repeats are possible.
  std::string text() { return "\"t" + std::to_string(rng_() % 100) + "\""; }
  std::string flag() { return rng_() % 2 ? "true" : "false"; }
  std::string source_class() {
    static const char* names[] = {"caller_supplied", "runtime_observed", "system_of_record", "attested",
                                  "manual_approval", "derived", "unknown_source"};
    // Two draws in three give the plain string and one gives the single-key map form
    // {"name":null}; the tables show both are read.
    std::string n = names[rng_() % 7];
    return rng_() % 3 ? "\"" + n + "\"" : "{\"" + n + "\":null}";
  }
  std::string decision() {
    static const char* names[] = {"allow", "deny", "escalate", "not_applicable", "reject"};
    return "\"" + std::string(names[rng_() % 5]) + "\"";
  }
  // Leaf values are written the same in both forms.
  static Generated scalar(std::string s) { return {s, s}; }
  static Generated list(const std::vector<Generated>& items) {
    Generated g{"[", "["};
    for (size_t i = 0; i < items.size(); ++i) {
      // The comma operator appends the separator to both forms in one statement.
      if (i) g.object_form += ",", g.array_form += ",";
      g.object_form += items[i].object_form;
      g.array_form += items[i].array_form;
    }
    g.object_form += "]";
    g.array_form += "]";
    return g;
  }
  // An unknown member, note0 to note9, with a value of varying JSON type; only the object form
  // receives it, relying on readers skipping unknown keys.
  std::string noise() {
    static const char* values[] = {"null", "1", R"({"x":[1,{"y":null}]})", R"("s")", "[]"};
    return "\"note" + std::to_string(rng_() % 10) + "\":" + values[rng_() % 5];
  }
  // Optional members given as null may be left out of the object form.
  Generated record(const std::vector<std::string>& keys, const std::vector<Generated>& values,
                   const std::vector<bool>& omittable = {}) {
    Generated g{"{", "["};
    bool first = true;
    for (size_t i = 0; i < keys.size(); ++i) {
      // One chance in four of noise before each key, object form only.
      if (rng_() % 4 == 0) {
        // `first` tracks whether the object form has a member yet, since noise and omission make i
        // unusable for placing commas there.
        if (!first) g.object_form += ",";
        g.object_form += noise();
        first = false;
      }
      // Omission needs all three: the key is marked omittable, its value is literally null, and a
      // coin flip succeeds; the bounds check means an empty omittable marks nothing.
      const bool omit = i < omittable.size() && omittable[i] && values[i].object_form == "null" && rng_() % 2;
      if (!omit) {
        if (!first) g.object_form += ",";
        g.object_form += "\"" + keys[i] + "\":" + values[i].object_form;
        first = false;
      }
      // The array form always gets every value, so positions stay aligned with declaration order.
      if (i) g.array_form += ",";
      g.array_form += values[i].array_form;
    }
    g.object_form += "}";
    g.array_form += "]";
    return g;
  }
  // Half the time null, so optional members are exercised both present and omittable.
  Generated optional_text() { return scalar(rng_() % 2 ? text() : "null"); }
  Generated source() {
    std::vector<Generated> paths;
    for (int i = 0, n = pick(3); i < n; ++i) paths.push_back(scalar(text()));
    // Twelve members as in the 12-element source array; only the six trailing optional texts may
    // be omitted, and latency is a full 32-bit draw, within u64.
    return record({"id", "source_class", "allowed_paths", "evidence_required", "signature_required",
                   "max_response_latency_ms", "health_endpoint", "credential_ref", "schema_ref", "owner",
                   "recovery_hint", "public_key_pem"},
                  {scalar(text()), scalar(source_class()), list(paths), scalar(flag()), scalar(flag()),
                   scalar(std::to_string(rng_())), optional_text(), optional_text(), optional_text(),
                   optional_text(), optional_text(), optional_text()},
                  {false, false, false, false, false, false, true, true, true, true, true, true});
  }
  Generated transform() {
    std::vector<Generated> inputs;
    // Zero to two inputs, each with zero to two source classes.
    for (int i = 0, n = pick(2); i < n; ++i) {
      std::vector<Generated> classes;
      for (int j = 0, m = pick(2); j < m; ++j) classes.push_back(scalar(source_class()));
      inputs.push_back(record({"fact_path", "source_classes"}, {scalar(text()), list(classes)}));
    }
    std::vector<Generated> flags;
    for (int i = 0; i < 6; ++i) flags.push_back(scalar(flag()));
    // No omittable marks are passed, so every transform member always appears in the object form.
    return record({"id", "version", "hash", "inputs", "output", "purity", "determinism_tests"},
                  {scalar(text()), scalar(text()), scalar(text()), list(inputs),
                   record({"fact_path"}, {scalar(text())}),
                   record({"network_access", "filesystem_access", "clock_access", "random_access", "side_effects",
                           "global_state_access"},
                          flags),
                   list({scalar(text())})});
  }
  Generated profile() {
    std::vector<Generated> dims;
    for (int i = 0, n = pick(3); i < n; ++i) dims.push_back(scalar(text()));
    // scoring_rules is either null or an object but never omitted, matching the table where an
    // absent scoring_rules fails.
    return record({"id", "dimensions", "scoring_rules", "hash"},
                  {scalar(text()), list(dims), scalar(rng_() % 2 ? "null" : R"({"w":[1,2]})"), scalar(text())});
  }
  Generated unknown_handling() {
    std::vector<Generated> defaults;
    // Four defaults, one per modality key, each a single-member record.
    for (int i = 0; i < 4; ++i) defaults.push_back(record({"default"}, {scalar(decision())}));
    // The key is written override_, the spelling the reader requires.
    return record({"permission", "prohibition", "obligation", "override_"}, defaults);
  }
  // Shared by every draw, so the order of calls in make fixes the output for a seed.
  std::mt19937 rng_;
};

TEST(AuthorityRecords, ObjectAndArrayFormsReadEqual) {
  // Fixed seed, so a failure reproduces on every run.
  ConfigGenerator gen(20261212);
  for (int i = 0; i < 200; ++i) {
    Generated g = gen.make();
    auto a = AuthorityEnvironmentConfig::from_json(g.object_form);
    auto b = AuthorityEnvironmentConfig::from_json(g.array_form);
    // ASSERT stops at the first unreadable text and prints it, since later iterations would
    // dereference a failed result.
    ASSERT_TRUE(a) << a.error().message() << "\n" << g.object_form;
    ASSERT_TRUE(b) << b.error().message() << "\n" << g.array_form;
    // Both forms come from the same draws, so any difference lies in how the readers map keys and
    // positions.
    EXPECT_EQ(*a, *b) << g.object_form;
  }
}

TEST(AuthorityErrors, TextFormsFlagsAndHints) {
  AuthorityError a = AuthorityError::make(AuthorityError::Problem::OperationRequired);
  // The message is the kind in brackets followed by the problem text.
  EXPECT_EQ(a.message(), "[InvalidRequest] operation is required");
  EXPECT_FALSE(a.retryable);
  // This problem is not retryable and carries no operator hint.
  EXPECT_FALSE(a.operator_action_hint);
  AuthorityError t = AuthorityError::trace_persistence();
  EXPECT_EQ(t.message(),
            "[TracePersistenceFailure] Trace persistence failed: Cannot confirm high-impact decision without trace "
            "persistence");
  // Trace persistence failure is retryable here and carries an operator hint.
  EXPECT_TRUE(t.retryable);
  EXPECT_EQ(t.operator_action_hint, "Check evidence sink availability and retry");
  AuthorityError x = AuthorityError::invalid_transform("normalize", msg::kImpureInRegistry);
  // The transform name is quoted in the message and the detail comes from msg::kImpureInRegistry.
  EXPECT_EQ(x.message(), "[InvalidTransform] Transform 'normalize' invalid: Impure transform found in registry");
  EXPECT_FALSE(x.retryable);
  // kind_name returns the enumerator's own name.
  EXPECT_EQ(kind_name(AuthorityErrorKind::SpecificityConflict), "SpecificityConflict");
  EXPECT_EQ(kind_name(AuthorityErrorKind::PackHashMismatch), "PackHashMismatch");
}

}  // namespace
}  // namespace mq::authority
