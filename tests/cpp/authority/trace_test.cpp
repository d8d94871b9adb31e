// The decision record and trace as evaluation writes them.
#include <gtest/gtest.h>

#include "authority/environment.h"
#include "authority_helpers.h"
#include "json_member.h"
#include "support/digests.h"
#include "support/json_read.h"

namespace mq::authority {
namespace {

using namespace authority_test;
using test::json_member;

// Collects the top-level keys of a JSON object in the order they are written, so the tests can
// check the order in which to_json emits members; each value is skipped whole, so keys of nested
// objects never enter the list.
std::vector<std::string> keys(const std::string& json_text) {
  // Members in written order: read the object's keys with the pull reader.
  json::Reader r(json_text);
  std::vector<std::string> out;
  // The text must open with an object, and the brace is consumed before the reader enters it.
  EXPECT_EQ(r.peek(), '{');
  r.eat();
  (void)r.enter();
  bool first = true;
  for (;;) {
    if (out.size() > json_text.size()) {  // each key takes bytes of its own: a reader going nowhere
      ADD_FAILURE() << "more keys than the text holds";
      break;
    }
    auto more = r.next_key(first);
    // An empty result (a read failure) and false (no further key) both end the walk, returning the
    // keys read so far.
    if (!more || !*more) break;
    out.push_back(*r.key());
    (void)r.colon();
    (void)r.skip();
  }
  return out;
}

// One source, one transform and a pack of two equal-priority permissions: p1 requires fact zz,
// which nothing supplies, and p2 requires nothing. The test pins the member order of trace and
// record, the input of each hash, and the fact, trust, unknown and lineage sections.
TEST(AuthorityTrace, MembersInOrderAndHashes) {
  const std::string source =
      object(source_members(), {{"allowed_paths", R"(["a","b"])"}, {"evidence_required", "false"}});
  // The transform reads fact a; the trace lists its output as path o from source t@1, with the
  // trust of a carried over.
  const std::string transform = object(transform_members(), {{"inputs", R"([{"fact_path":"a","source_classes":[]}])"}});
  auto env = build(config({{"fact_sources", "[" + source + "]"},
                           {"fact_transforms", "[" + transform + "]"},
                           {"authority_packs", "[" + object(pack_members(R"([{"policy_id":"p1","modality":"Permission","priority":1,"applies_to":{},"semantics_version":"1","requires_fact":[{"fact_path":"zz","allowed_source_classes":[]}]},{"policy_id":"p2","modality":"Permission","priority":1,"applies_to":{},"semantics_version":"1"}])")) + "]"}}));
  ASSERT_TRUE(env.validate());
  // The context member c becomes an untrusted caller-supplied fact. The resource's members are
  // given with z before b to show how the action request hash orders them.
  auto req = read_request(object(request_members(), {{"context", R"({"c":1})"},
                                                      {"resource", R"({"type":"doc","id":"d","z":1,"b":{"k":2}})"}}));
  // Fact a is attested with an empty evidence_ref and is trusted, its empty ref reported as given;
  // fact b claims the derived class, is rejected as source_class_mismatch and so is absent from
  // fact_envelopes.
  auto facts = read_facts(R"([{"path":"a","value":1,"source_class":"attested","source_id":"s1","observed_at":"2024-01-01T00:00:00Z","evidence_ref":""},
                              {"path":"b","value":1,"source_class":"derived","source_id":"s1","observed_at":"2024-01-01T00:00:00Z"}])");
  auto e = env.evaluate(req, facts);
  ASSERT_TRUE(e) << e.error().message();
  const std::string trace = e->trace.to_json();
  const std::string record = e->record.to_json();
  EXPECT_EQ(keys(trace),
            (std::vector<std::string>{
                "decision_id", "request_id", "ir_hash", "pack_hashes", "resolver_version", "resolver_semantics_version",
                "resolver_semantics_hash", "specificity_profile_id", "specificity_profile_hash",
                "specificity_profile_source", "specificity_profile_conflicts", "unknown_handling_config_hash",
                "compatibility_lowering_version", "action_request_hash", "fact_envelopes", "fact_trust_decisions",
                "derived_fact_lineage", "candidate_policies", "applicable_policies", "incomparable_policies",
                "unknown_decisions", "compatibility_lowering_decisions", "conflict_resolution_steps", "final_decision",
                "claim_level", "validation_suite_ref", "created_at", "obligations"}));
  EXPECT_EQ(keys(record),
            (std::vector<std::string>{"decision_id", "request_id", "final_decision", "reason_code", "trace_ref"}));
  // The record points at its trace through the shared decision id.
  EXPECT_EQ(e->record.trace_ref, e->record.decision_id);
  auto t = *json::parse(trace);
  // The IR hash covers the policy ids in pack order.
  EXPECT_EQ(json_member(t, "ir_hash").as_string(), xxh64_hex(R"(["p1","p2"])"));
  EXPECT_EQ(json_member(t, "resolver_semantics_hash").as_string(), xxh64_hex("1"));
  // With no unknown-handling settings in the config, the hash covers the defaults: deny for
  // permission, prohibition and override_, escalate for obligation.
  EXPECT_EQ(json_member(t, "unknown_handling_config_hash").as_string(),
            xxh64_hex(R"({"permission":{"default":"deny"},"prohibition":{"default":"deny"},"obligation":{"default":"escalate"},"override_":{"default":"deny"}})"));
  // The action request is hashed as the request's r1, u and read values joined by colons, then the
  // resource with id and type first and the remaining members after them, b before z.
  EXPECT_EQ(json_member(t, "action_request_hash").as_string(),
            xxh64_hex(R"(r1:u:read:{"id":"d","type":"doc","b":{"k":2},"z":1})"));
  // Envelopes run caller facts, then trusted supplied facts, then derived ones, each with a
  // trusted flag; the rejected fact b has no envelope.
  EXPECT_EQ(json::to_compact(json_member(t, "fact_envelopes")),
            R"([{"path":"c","source_class":"caller_supplied","source_id":"caller","trusted":false},)"
            R"({"path":"a","source_class":"attested","source_id":"s1","trusted":true},)"
            R"({"path":"o","source_class":"derived","source_id":"t@1","trusted":true}])");
  EXPECT_EQ(json::to_compact(json_member(t, "fact_trust_decisions")),
            R"([{"evidence_ref":"","fact_path":"a","observed_source":"attested","reason":"trusted","required_sources":["attested"],"trusted":true},)"
            R"({"fact_path":"b","observed_source":"derived","reason":"source_class_mismatch","required_sources":["attested"],"trusted":false}])");
  // The missing fact zz turns p1 into an unknown: the permission default denies, and the gap is
  // classed as an availability failure.
  EXPECT_NE(trace.find(R"("unknown_decisions":[{"policy_id":"p1","unknown_handling_applied":true,"unknown_modality":"Permission","unknown_default_result":"deny","unknown_reason":"missing","affected_fact_paths":["zz"],"fact_source_ids":[],"availability_classification":"availability_failure"}])"),
            std::string::npos);
  EXPECT_NE(trace.find(R"("derived_fact_lineage":[{"transform_id":"t","transform_version":"1","transform_hash":"h","input_fact_paths":["a"],"input_source_classes":["attested"],"effective_trust":"attested","trust_upgrade_applied":false}])"),
            std::string::npos);
  // validation_suite_ref is written as JSON null, and created_at follows it.
  EXPECT_NE(trace.find(R"("claim_level":"AuditBacked","validation_suite_ref":null,"created_at":")"), std::string::npos);
  EXPECT_EQ(json_member(t, "final_decision").as_string(), "escalate");  // p1 denies on a missing fact, p2 allows
  // Pins the hash of an empty list, which the next test expects as the IR hash when no policy is
  // loaded.
  EXPECT_EQ(xxh64_hex("[]"), "ccab0b28617f1f56");
}

// With no policies, nothing is candidate or applicable, so the decision is not_applicable with
// reason no_applicable_policy.
TEST(AuthorityTrace, NoCandidate) {
  auto env = build(config());
  ASSERT_TRUE(env.validate());
  // The clock is fixed at 1704067200 s plus 120000000 ns, which is 0.120 s past that second, so
  // created_at is known to the millisecond.
  set_fixed_clock_for_testing(*datetime_from_unix(1704067200, 120000000));
  auto e = env.evaluate(read_request(object(request_members())), {});
  // The fixed clock is cleared before any assertion, since a failing ASSERT returns early and
  // would leave it set for later tests.
  set_fixed_clock_for_testing(std::nullopt);
  ASSERT_TRUE(e);
  const std::string trace = e->trace.to_json();
  EXPECT_NE(trace.find(R"("ir_hash":"ccab0b28617f1f56")"), std::string::npos);
  EXPECT_NE(trace.find(R"("candidate_policies":[],"applicable_policies":[],"incomparable_policies":[])"), std::string::npos);
  EXPECT_NE(trace.find(R"("conflict_resolution_steps":[],"final_decision":"not_applicable")"), std::string::npos);
  EXPECT_NE(trace.find(R"("created_at":"2024-01-01T00:00:00.120+00:00")"), std::string::npos);
  EXPECT_EQ(e->record.reason_code, "no_applicable_policy");
  // One evaluation stores exactly one trace in the environment's sink.
  EXPECT_EQ(env.sink().size(), 1u);
  // The sink keeps the very text the evaluation returns.
  EXPECT_EQ(e->trace_json, trace);
  EXPECT_EQ(env.sink().trace_json(0), trace);
}

}  // namespace
}  // namespace mq::authority
