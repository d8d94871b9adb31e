// Candidates, requirement tests, conditions, unknown handling and conflict
// resolution.
#include <gtest/gtest.h>

#include "authority/resolver.h"
#include "authority_helpers.h"
#include "support/time.h"

namespace mq::authority {
namespace {

using namespace authority_test;

// Every fact time in these tests is set relative to this instant: trusted_fact observes 10 seconds
// before it, and the age cases use 60 and 61 seconds before it.
const DateTime kNow = *datetime_from_unix(1704067200);

// Each test runs with the clock pinned to kNow, so fact ages against max_age come out the same on
// every run; TearDown passes std::nullopt in place of a time to undo the pin.
class AuthorityResolver : public ::testing::Test {
 protected:
  void SetUp() override { set_fixed_clock_for_testing(kNow); }
  void TearDown() override { set_fixed_clock_for_testing(std::nullopt); }
};

// Wraps a JSON array of policies in the helper's pack members, parses that into one AuthorityPack,
// and returns it as a one-element list; a parse failure is reported with the error's message.
std::vector<AuthorityPack> packs(const std::string& policies_json) {
  auto v = json::parse(object(pack_members(policies_json)));
  auto p = AuthorityPack::from_value(*v);
  EXPECT_TRUE(p) << p.error().message();
  return {*p};
}

// Builds a request from the helper's default members with the entries of set passed alongside
// them, so a test overrides only the fields it cares about, such as resource, actor or metadata.
AuthorityRequest request(const Members& set = {}) { return read_request(object(request_members(), set)); }

// Builds one policy's JSON text. A non-empty extra replaces the default empty applies_to, so extra
// must carry its own applies_to. For example, policy("a","Permission",1) gives
// {"policy_id":"a","modality":"Permission","priority":1,"semantics_version":"1","applies_to":{}}.
std::string policy(const std::string& id, const std::string& modality, int priority, const std::string& extra = "") {
  return R"({"policy_id":")" + id + R"(","modality":")" + modality + R"(","priority":)" + std::to_string(priority) +
         R"(,"semantics_version":"1")" + (extra.empty() ? R"(,"applies_to":{})" : "," + extra) + "}";
}

// Defaults to an attested fact from source "s" observed 10 seconds before kNow, which is inside
// the 60 second max_age of kStrictRequirement.
FactEnvelope trusted_fact(std::string path, json::Value value, SourceClass c = SourceClass::Attested,
                          std::string source = "s") {
  FactEnvelope f;
  f.path = std::move(path);
  f.value = std::move(value);
  f.source_class = c;
  f.source_id = std::move(source);
  f.observed_at = *datetime_from_unix(1704067200 - 10);
  return f;
}

// Flattens the resolution trace to "step(policy_id:result) " per step, with a trailing space after
// each, which is why every expected trace string in ConflictResolution ends in a space.
std::string steps(const ResolverResult& r) {
  std::string s;
  for (const auto& st : r.conflict_resolution_steps) s += st.step + "(" + st.policy_id + ":" + st.result + ") ";
  return s;
}

// Puts the comma-joined policies into one pack, takes that same pack list as the candidate source,
// and resolves with no facts, default settings, the default request and no trust decisions unless
// a test passes them.
ResolverResult run(const std::string& policies, const std::vector<FactEnvelope>& facts = {},
                   const ResolverSettings& s = resolver_settings(), const AuthorityRequest& req = request(),
                   const std::vector<FactTrustDecision>& decisions = {}) {
  const std::vector<AuthorityPack> held = packs("[" + policies + "]");
  auto r = resolve(s, req, held, PolicyCandidates(held), TrustedFactList(facts), decisions);
  EXPECT_TRUE(r) << r.error().message();
  // Empty after a failure: the tests read its lists with at(), which throws
  // (failing the one test) rather than reading past them.
  return r ? *r : ResolverResult{};
}

// Each case runs one policy with the given applies_to against a request whose metadata also holds
// a literal "actor.groups" key. The table expects null-valued keys to match, "actor.groups":["x"]
// to match the metadata entry while ["g"] does not, and a list value not to match a plain "doc".
TEST_F(AuthorityResolver, CandidatesByAppliesTo) {
  const AuthorityRequest req = request({{"resource", R"({"type":"doc","id":"d"})"},
                                        {"actor", R"({"id":"u","groups":["g"]})"},
                                        {"metadata", R"({"tenant":"a","actor.groups":["x"]})"}});
  const std::pair<std::string, bool> cases[] = {
      {R"({"action":"read","resource.type":"doc"})", true},
      {R"({"action":"write"})", false},
      {R"({"tenant":"a"})", true},
      {R"({"tenant":"b"})", false},
      {R"({"actor.role":null})", true},
      {R"({"actor.id":"u","resource.id":"d"})", true},
      {R"({"actor.groups":["g"]})", false},
      {R"({"actor.groups":["x"]})", true},
      {R"({"region":null})", true},
      {R"({"resource.type":["doc"]})", false},
  };
  for (const auto& [applies, expected] : cases) {
    auto r = run(policy("p", "Permission", 1, R"("applies_to":)" + applies), {}, resolver_settings(), req);
    // One candidate when applies_to matches the request, none otherwise.
    EXPECT_EQ(r.candidate_policies.size(), expected ? 1u : 0u) << applies;
  }
  // With action "x" no policy is a candidate, which gives NotApplicable with the reason
  // no_applicable_policy.
  auto none = run(policy("p", "Permission", 1, R"("applies_to":{"action":"x"})"));
  EXPECT_EQ(none.reason_code, "no_applicable_policy");
  EXPECT_EQ(none.final_decision, FinalDecision::NotApplicable);
}

// One requirement with every test switched on, and a fact that meets all.
const char* kStrictRequirement =
    R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["attested"],"allowed_source_ids":["s"],)"
    R"("evidence_ref_required":true,"signature_required":true,"minimum_confidence":0.5,"derived_from_source":["attested"],"max_age":[60,0]}])";

// Meets every test in kStrictRequirement: attested from "s", evidence present, signature text with
// signature_verified set, confidence 0.9 against a minimum of 0.5, and 10 seconds old against a
// limit of 60.
FactEnvelope meeting_fact() {
  FactEnvelope f = trusted_fact("x", json::Value(1));
  f.evidence_ref = "e";
  f.signature = "sig";
  f.signature_verified = true;
  f.confidence = 0.9;
  return f;
}

// Each case breaks exactly one test of the strict requirement, labelled 1.1 to 1.8. Only the met
// fact allows. Any single failure leaves the requirement unsatisfied and the Permission ends in
// Deny.
TEST_F(AuthorityResolver, EachRequirementTestFailsAlone) {
  // Marks a fact as Derived and environment-derived, with a lineage whose input classes are
  // checked against derived_from_source ["attested"] by test 1.7.
  auto derived = [](FactEnvelope f, std::vector<SourceClass> inputs) {
    f.source_class = SourceClass::Derived;
    f.environment_derived = true;
    f.lineage = DerivedFactLineage{"t", "1", "h", {"i"}, std::move(inputs), SourceClass::Attested, false};
    return f;
  };
  // Copies meeting_fact and applies one edit, so each case differs from the passing fact in one
  // field only.
  auto change = [](auto fn) {
    FactEnvelope f = meeting_fact();
    fn(f);
    return f;
  };
  const std::pair<const char*, FactEnvelope> cases[] = {
      {"met", meeting_fact()},
      {"1.1 path", change([](auto& f) { f.path = "y"; })},
      {"1.2 class", change([](auto& f) { f.source_class = SourceClass::RuntimeObserved; })},
      {"1.2 caller-written lineage", change([](auto& f) {
         // A caller-supplied fact carrying a lineage that claims attested inputs still fails the
         // class test, so a lineage does not lift a caller's own fact.
         f.source_class = SourceClass::CallerSupplied;
         f.lineage = DerivedFactLineage{"t", "1", "h", {}, {SourceClass::Attested}, SourceClass::Attested, false};
       })},
      {"1.3 source id", change([](auto& f) { f.source_id = "t"; })},
      {"1.4 evidence", change([](auto& f) { f.evidence_ref.reset(); })},
      {"1.5 unverified signature text", change([](auto& f) { f.signature_verified = false; })},
      {"1.6 confidence low", change([](auto& f) { f.confidence = 0.4; })},
      {"1.6 no confidence", change([](auto& f) { f.confidence.reset(); })},
      {"1.7 derived input class", derived(meeting_fact(), {SourceClass::RuntimeObserved})},
      {"1.8 too old", change([](auto& f) { f.observed_at = *datetime_from_unix(1704067200 - 61); })},
  };
  for (const auto& [name, f] : cases) {
    auto r = run(policy("p", "Permission", 1, kStrictRequirement), {f});
    const auto& ev = r.policy_evaluations.at(0);
    const bool met = std::string_view(name) == "met";
    EXPECT_EQ(ev.requirements.at(0).satisfied, met) << name;
    // A fact on the right path is recorded even when it fails a later test; only the wrong-path
    // case leaves nothing recorded.
    EXPECT_EQ(ev.requirements.at(0).recorded.has_value(), std::string_view(name) != "1.1 path") << name;
    EXPECT_EQ(r.final_decision, met ? FinalDecision::Allow : FinalDecision::Deny) << name;
  }
  // A derived fact counts by its lineage's trust, and passes 1.7 with matching inputs.
  auto ok = run(policy("p", "Permission", 1, kStrictRequirement), {derived(meeting_fact(), {SourceClass::Attested})});
  EXPECT_TRUE(ok.policy_evaluations.at(0).requirements.at(0).satisfied);
  // Exactly at the age limit still counts; a limit beyond the date range is no limit.
  auto at_limit = change([](auto& f) { f.observed_at = *datetime_from_unix(1704067200 - 60); });
  // Observed exactly 60 seconds before kNow, the fact is still within "max_age":[60,0], while the
  // 61 second case above fails.
  EXPECT_TRUE(run(policy("p", "Permission", 1, kStrictRequirement), {at_limit})
                  .policy_evaluations.at(0)
                  .requirements.at(0)
                  .satisfied);
  auto huge = run(policy("p", "Permission", 1,
                         R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["attested"],"max_age":[9223372036854775,0]}])"),
                  {trusted_fact("x", json::Value(1))});
  EXPECT_TRUE(huge.policy_evaluations.at(0).requirements.at(0).satisfied);
}

// The first fact on x fails the system_of_record class test and the second passes, so the
// requirement scans past the failing fact and records the one with value 2.
TEST_F(AuthorityResolver, SecondFactOnPathIsRecordedWhenOnlyItPasses) {
  FactEnvelope weak = trusted_fact("x", json::Value(1), SourceClass::RuntimeObserved);
  FactEnvelope strong = trusted_fact("x", json::Value(2), SourceClass::SystemOfRecord);
  auto r = run(policy("p", "Permission", 1,
                      R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["system_of_record"]}])"),
               {weak, strong});
  EXPECT_TRUE(r.policy_evaluations.at(0).requirements.at(0).satisfied);
  const std::optional<FactEnvelope>& recorded = r.policy_evaluations.at(0).requirements.at(0).recorded;
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->value, json::Value(2));
}

// The policy's condition is region not equal to "eu": "us" gives True, "eu" gives False, and both
// an absent fact and a null value give Unknown rather than counting as "not eu".
TEST_F(AuthorityResolver, Conditions) {
  const std::tuple<const char*, std::vector<FactEnvelope>, ConditionState> cases[] = {
      {"us", {trusted_fact("region", json::Value("us"))}, ConditionState::True},
      {"eu", {trusted_fact("region", json::Value("eu"))}, ConditionState::False},
      {"none", {}, ConditionState::Unknown},
      {"null", {trusted_fact("region", json::Value())}, ConditionState::Unknown},
  };
  for (const auto& [name, facts, expected] : cases) {
    auto r = run(policy("p", "Prohibition", 1, R"("applies_to":{},"when":{"region":{"__neq":"eu"}})"), facts);
    EXPECT_EQ(r.policy_evaluations.at(0).condition, expected) << name;
  }
  // false wins over unknown, unknown over true; caller facts count.
  const std::string two = R"("applies_to":{},"when":{"a":1,"b":2})";
  // Caller-supplied facts from source "caller"; with no requirement on a or b, the condition reads
  // them directly.
  auto caller = [](std::string p, json::Value v) { return trusted_fact(std::move(p), std::move(v), SourceClass::CallerSupplied, "caller"); };
  // a is 2, not 1, so the condition is False even though b is absent.
  EXPECT_EQ(run(policy("p", "Permission", 1, two), {caller("a", 2)}).policy_evaluations.at(0).condition,
            ConditionState::False);
  // a matches but b is absent, so the condition is Unknown.
  EXPECT_EQ(run(policy("p", "Permission", 1, two), {caller("a", 1)}).policy_evaluations.at(0).condition,
            ConditionState::Unknown);
  // Both a and b match, so the condition is True.
  EXPECT_EQ(run(policy("p", "Permission", 1, two), {caller("a", 1), caller("b", 2)}).policy_evaluations.at(0).condition,
            ConditionState::True);
  // An unsatisfied requirement goes to unknown handling even when `when` would be false.
  auto r = run(policy("p", "Permission", 1,
                      R"("applies_to":{},"when":{"a":5},"requires_fact":[{"fact_path":"q","allowed_source_classes":[]}])"),
               {caller("a", 1)});
  // No fact exists on q, so the requirement is unmet and unknown handling is applied, although a=1
  // against a:5 would make `when` false.
  EXPECT_TRUE(r.policy_evaluations.at(0).unknown_handling_applied);
}

TEST_F(AuthorityResolver, ConditionOnARequiredPathUsesTheRecordedFact) {
  // The caller's "region" comes first in the list; the requirement recorded
  // the derived fact, and the condition is judged on that.
  FactEnvelope from_caller = trusted_fact("region", json::Value("eu"), SourceClass::CallerSupplied, "caller");
  // Only this fact meets the attested requirement, through its lineage, so it is the one recorded
  // for region even though the caller's "eu" comes first.
  FactEnvelope derived = trusted_fact("region", json::Value("us"), SourceClass::Derived, "t@1");
  derived.environment_derived = true;
  derived.lineage = DerivedFactLineage{"t", "1", "h", {"r"}, {SourceClass::Attested}, SourceClass::Attested, false};
  auto r = run(policy("deny-outside-eu", "Prohibition", 1,
                      R"("applies_to":{},"when":{"region":{"__neq":"eu"}},"requires_fact":[{"fact_path":"region","allowed_source_classes":["attested"]}])"),
               {from_caller, derived});
  // "us" is not "eu", so the Prohibition's condition holds and the result is Deny.
  EXPECT_EQ(r.policy_evaluations.at(0).condition, ConditionState::True);
  EXPECT_EQ(r.final_decision, FinalDecision::Deny);
}

// A `when` entry on a path that requirements name reads the first fact there
// meeting any of them, whichever is listed first: a caller-only requirement
// met by the caller's entry does not make `when` read that entry while a
// system of record meets the other.
TEST_F(AuthorityResolver, ConditionReadsTheFirstFactMeetingAnyRequirementOnItsPath) {
  FactEnvelope record = trusted_fact("role", json::Value("user"), SourceClass::SystemOfRecord, "hr");
  FactEnvelope caller = trusted_fact("role", json::Value("admin"), SourceClass::CallerSupplied, "caller");
  FactEnvelope observed = trusted_fact("role", json::Value("admin"), SourceClass::RuntimeObserved, "rt");
  const std::string by_caller = R"({"fact_path":"role","allowed_source_classes":["caller_supplied"]})";
  const std::string by_record = R"({"fact_path":"role","allowed_source_classes":["system_of_record"]})";
  const std::string by_observer = R"({"fact_path":"role","allowed_source_classes":["runtime_observed"]})";
  auto admin = [](const std::string& a, const std::string& b) {
    return policy("admin", "Permission", 1, R"("applies_to":{},"when":{"role":"admin"},"requires_fact":[)" + a + "," + b + "]");
  };
  // Each case satisfies both requirements; only which fact `when` reads differs. With {record,
  // caller}, the record's "user" is the first fact meeting a requirement, so role=admin is False.
  // With {observed, record}, the observer's "admin" comes first and gives True. With {record,
  // observed}, "user" comes first and gives False.
  struct Case {
    const char* name;
    std::string first, second;
    std::vector<FactEnvelope> facts;
    ConditionState condition;
  } cases[] = {
      {"caller-only first", by_caller, by_record, {record, caller}, ConditionState::False},
      {"caller-only last", by_record, by_caller, {record, caller}, ConditionState::False},
      // The list's order on the path decides, not the requirements' order.
      {"observer first in the list", by_record, by_observer, {observed, record}, ConditionState::True},
      {"observer first in the list, requirements reversed", by_observer, by_record, {observed, record},
       ConditionState::True},
      {"record first in the list", by_observer, by_record, {record, observed}, ConditionState::False},
  };
  for (const auto& c : cases) {
    auto r = run(admin(c.first, c.second), c.facts);
    const auto& ev = r.policy_evaluations.at(0);
    // Both requirements must be met in every case, so the outcome rests only on the fact the
    // condition reads.
    EXPECT_TRUE(ev.requirements.at(0).satisfied && ev.requirements.at(1).satisfied) << c.name;
    EXPECT_EQ(ev.condition, c.condition) << c.name;
  }
}

// Each case leaves the Permission unresolved and checks the unknown decision's reason,
// availability classification, affected paths and fact source ids. In every case the default
// result is Deny and the modality is Permission.
TEST_F(AuthorityResolver, UnknownReasons) {
  const std::string one = R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["system_of_record"]}])";
  const std::string two =
      R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["system_of_record"]},{"fact_path":"y","allowed_source_classes":["attested"]}])";
  const std::string conf = R"("applies_to":{},"requires_fact":[{"fact_path":"x","allowed_source_classes":["attested"],"minimum_confidence":0.5}])";
  // The two trust decisions on x differ in the fourth field (false with "stale_fact", true with
  // "trusted"). The "rejected decision" case expects its reason taken from the false one.
  FactTrustDecision stale{"x", {SourceClass::Attested}, SourceClass::Attested, false, "stale_fact", std::nullopt};
  FactTrustDecision trusted_x{"x", {SourceClass::Attested}, SourceClass::Attested, true, "trusted", std::nullopt};
  struct Case {
    const char* name;
    std::string extra;
    std::vector<FactEnvelope> facts;
    std::vector<FactTrustDecision> decisions;
    std::string reason, classification;
    std::vector<std::string> affected, sources;
  };
  // "missing" has no fact at all. "caller" fails the class test with a caller fact and is classed
  // as caller_omission. conf needs a confidence that trusted_fact never sets. In the two-path
  // cases, x has an attested fact that fails system_of_record, and the reason comes from y:
  // missing when y is absent, and caller_omission when y is the caller's. The second of these is
  // still classed availability_failure.
  const Case cases[] = {
      {"missing", one, {}, {}, "missing", "availability_failure", {"x"}, {}},
      {"caller", one, {trusted_fact("x", 1, SourceClass::CallerSupplied, "caller")}, {}, "caller_omission",
       "caller_omission", {"x"}, {"caller"}},
      {"rejected decision", conf, {trusted_fact("x", 1)}, {trusted_x, stale}, "stale_fact", "availability_failure", {"x"}, {"s"}},
      {"no rejected decision", conf, {trusted_fact("x", 1)}, {trusted_x}, "unknown", "availability_failure", {"x"}, {"s"}},
      {"scan moves on", two, {trusted_fact("x", 1)}, {}, "missing", "availability_failure", {"x", "y"}, {"s"}},
      {"caller second", two, {trusted_fact("x", 1), trusted_fact("y", 1, SourceClass::CallerSupplied, "caller")}, {},
       "caller_omission", "availability_failure", {"x", "y"}, {"s", "caller"}},
      {"condition only", R"("applies_to":{},"when":{"z":1})", {}, {}, "unknown", "availability_failure", {}, {}},
  };
  for (const auto& c : cases) {
    auto r = run(policy("p", "Permission", 1, c.extra), c.facts, resolver_settings(), request(), c.decisions);
    const auto& u = r.policy_evaluations.at(0).unknown_decision;
    ASSERT_TRUE(u) << c.name;
    EXPECT_EQ(u->unknown_reason, c.reason) << c.name;
    EXPECT_EQ(u->availability_classification, c.classification) << c.name;
    EXPECT_EQ(u->affected_fact_paths, c.affected) << c.name;
    EXPECT_EQ(u->fact_source_ids, c.sources) << c.name;
    EXPECT_EQ(u->unknown_default_result, FinalDecision::Deny) << c.name;
    EXPECT_EQ(u->unknown_modality, PolicyModality::Permission) << c.name;
  }
  // A NotApplicable default keeps the unknown decision but not the policy.
  auto r = run(policy("ob", "Obligation", 1, one));
  // With no facts the obligation's requirement on x is unmet. Its evaluation keeps the unknown
  // decision, but no policy ends up applicable, so the reason differs from the plain no-candidate
  // case.
  EXPECT_TRUE(r.applicable_policies.empty());
  EXPECT_TRUE(r.policy_evaluations.at(0).unknown_decision);
  EXPECT_EQ(r.reason_code, "no_applicable_policy_after_evaluation");
}

// The cases expect rank 2 for Permission, 4 for Prohibition and 5 for Override, and the higher
// rank wins before priority is looked at. Among equal ranks the higher priority wins, so -3 beats
// -7. Ties go to specificity over the dimensions listed in resolver_settings: a policy whose keys
// cover more of them wins, equal key sets or no dimensions at all escalate, and keys outside the
// listed dimensions do not count.
TEST_F(AuthorityResolver, ConflictResolution) {
  struct Case {
    const char* name;
    std::string policies;
    ResolverSettings s;
    std::string steps, reason;
    FinalDecision decision;
  };
  // No fact exists on q, so an Override using this text goes to unknown handling. In the case
  // below that gives Deny at rank 5, which outranks the Prohibition x.
  const std::string needs_q = R"("applies_to":{},"requires_fact":[{"fact_path":"q","allowed_source_classes":[]}],"override_spec":["x"])";
  const Case cases[] = {
      {"single", policy("a", "Permission", 1), resolver_settings(), "single_applicable(a:Allow) ", "allowed_by_a",
       FinalDecision::Allow},
      {"permission and prohibition", policy("a", "Permission", 9) + "," + policy("deny-export", "Prohibition", 1),
       resolver_settings(), "modality_precedence(deny-export:modality_rank=4) modality_resolved(deny-export:Deny) ",
       "denied_by_deny-export", FinalDecision::Deny},
      {"override unknown deny beats prohibition", policy("x", "Prohibition", 1) + "," + policy("o", "Override", 1, needs_q),
       resolver_settings(), "modality_precedence(o:modality_rank=5) modality_resolved(o:Deny) ", "denied_by_o",
       FinalDecision::Deny},
      {"priorities", policy("a", "Permission", 10) + "," + policy("b", "Permission", 5), resolver_settings(),
       "modality_precedence(a,b:modality_rank=2) priority_filter(a:priority=10) highest_priority(a:Allow) ",
       "allowed_by_a", FinalDecision::Allow},
      {"negative priority", policy("a", "Permission", -3) + "," + policy("b", "Permission", -3) + "," +
                                policy("c", "Permission", -7, R"("applies_to":{"action":"read"})"),
       resolver_settings({"action"}), 
       "modality_precedence(a,b,c:modality_rank=2) priority_filter(a,b:priority=-3) specificity_incomparable(a,b:incomparable) ",
       "escalated_by_a,b", FinalDecision::Escalate},
      {"incomparable", policy("a", "Permission", 1, R"("applies_to":{"action":"read"})") + "," +
                           policy("b", "Permission", 1, R"("applies_to":{"action":"read"})"),
       resolver_settings({"action"}),
       "modality_precedence(a,b:modality_rank=2) priority_filter(a,b:priority=1) specificity_incomparable(a,b:incomparable) ",
       "escalated_by_a,b", FinalDecision::Escalate},
      {"dominates", policy("a", "Permission", 1, R"("applies_to":{"resource.type":"doc"})") + "," +
                        policy("b", "Permission", 1, R"("applies_to":{"resource.type":"doc","actor.id":"u"})"),
       resolver_settings({"resource", "actor"}),
       "modality_precedence(a,b:modality_rank=2) priority_filter(a,b:priority=1) specificity_resolved(b:Allow) ",
       "allowed_by_b", FinalDecision::Allow},
      {"no dimensions", policy("a", "Permission", 1, R"("applies_to":{"action":"read"})") + "," + policy("b", "Permission", 1),
       resolver_settings(),
       "modality_precedence(a,b:modality_rank=2) priority_filter(a,b:priority=1) specificity_incomparable(a,b:incomparable) ",
       "escalated_by_a,b", FinalDecision::Escalate},
  };
  for (const auto& c : cases) {
    auto r = run(c.policies, {}, c.s);
    EXPECT_EQ(steps(r), c.steps) << c.name;
    EXPECT_EQ(r.reason_code, c.reason) << c.name;
    EXPECT_EQ(r.final_decision, c.decision) << c.name;
  }
  // `when` entries score the "condition" dimension.
  auto cond = run(policy("a", "Permission", 1) + "," + policy("b", "Permission", 1, R"("applies_to":{},"when":{"k":1})"),
                  {trusted_fact("k", 1)}, resolver_settings({"condition"}));
  // b's `when` entry scores on the condition dimension while a has none, so b is the more specific
  // and wins the priority tie.
  EXPECT_EQ(steps(cond),
            "modality_precedence(a,b:modality_rank=2) priority_filter(a,b:priority=1) specificity_resolved(b:Allow) ");
  // Strict mode turns incomparability into an error.
  const std::vector<AuthorityPack> tied = packs("[" + policy("a", "Permission", 1) + "," + policy("b", "Permission", 1) + "]");
  // Passing true with no dimensions makes the a-b tie an error rather than an Escalate result.
  auto strict = resolve(resolver_settings({}, true), request(), tied, PolicyCandidates(tied), {}, {});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message(), "[SpecificityConflict] Incomparable specificity between 'a' and 'b'");
  // An applicable obligation still adds its obligation when a prohibition wins.
  auto ob = run(policy("x", "Prohibition", 1) + "," +
                policy("o", "Obligation", 1, R"("applies_to":{},"obligation_spec":{"action":"notify","deadline":"1d"})"));
  // The Prohibition decides Deny, yet the applicable Obligation still contributes its notify
  // obligation. Both policies are listed as candidates and as applicable, in pack order.
  EXPECT_EQ(ob.final_decision, FinalDecision::Deny);
  ASSERT_EQ(ob.obligations.size(), 1u);
  EXPECT_EQ(ob.obligations[0].action, "notify");
  EXPECT_EQ(ob.candidate_policies, (std::vector<std::string>{"x", "o"}));
  EXPECT_EQ(ob.applicable_policies, (std::vector<std::string>{"x", "o"}));
}

}  // namespace
}  // namespace mq::authority
