// Building and validating environments, and the errors of evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "authority/environment.h"
#include "authority_helpers.h"
#include "support/ed25519.h"
#include "support/json_write.h"

namespace mq::authority {
namespace {

using namespace authority_test;

// Reports where building stops: "read: " and the message when the config JSON does not parse, the
// creation error's message, or "ok", so a case shows which stage refused it.
std::string build_error(const std::string& config_text) {
  auto c = AuthorityEnvironmentConfig::from_json(config_text);
  if (!c) return "read: " + c.error().message();
  auto env = AuthorityEnvironment::create(std::move(*c));
  return env ? "ok" : env.error().message();
}

// Builds through build, which stops the test on failure, then validates; the EXPECT checks that
// validated() agrees with validate's result in both outcomes.
std::string validate_error(const std::string& config_text) {
  auto env = build(config_text);
  auto st = env.validate();
  EXPECT_EQ(env.validated(), static_cast<bool>(st));
  return st ? "ok" : st.error().message();
}

const std::string kSource = object(source_members());
const std::string kPure = object(transform_members());
// A transform whose purity text has the named flag turned from false to true, for the purity
// checks.
std::string impure(const std::string& flag) {
  std::string purity = kPurity;
  // The offset from the opening quote skips the flag, both quotes and the colon (flag.size() + 3)
  // to land on "false", whose 5 characters become "true"; for clock_access that is 12 + 3 = 15. It
  // relies on the member being written with no space after the colon.
  purity.replace(purity.find("\"" + flag + "\":false") + flag.size() + 3, 5, "true");
  return object(transform_members(), {{"purity", purity}});
}

// Where a case breaks two members, the expected message names the one checked first, which fixes
// the order: sources, then transforms, then packs, then the lowering version.
TEST(AuthorityEnvironment, ConstructionErrorsInOrder) {
  const std::string empty_id_source = object(source_members(), {{"id", R"("")"}});
  // An empty policy_id inside an otherwise valid pack surfaces as PolicyParseError, not
  // InvalidPolicyPack.
  const std::string bad_policy = object(pack_members(R"([{"policy_id":"","modality":"Permission","priority":1,"applies_to":{},"semantics_version":"1"}])"));
  // An Override policy without override_spec is refused; the same policy with one, below, builds.
  const std::string override_policy = object(pack_members(R"([{"policy_id":"o","modality":"Override","priority":1,"applies_to":{},"semantics_version":"1"}])"));
  const std::string override_ok = object(pack_members(R"([{"policy_id":"o","modality":"Override","priority":1,"applies_to":{},"semantics_version":"1","override_spec":{"permits":"x"}}])"));
  // The cases also show that a transform key id@version refuses an id or version holding '@', that
  // semantics versions compare case-sensitively ('V1' against 'v1'), and that a lowering version
  // of only em space, no-break space and tab counts as blank while " x " is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {config(), "ok"},
      {config({{"fact_sources", "[" + empty_id_source + "]"}, {"fact_transforms", "[" + impure("clock_access") + "]"}}),
       "[InvalidFactSourceError] Fact source id is required"},
      {config({{"fact_transforms", "[" + impure("clock_access") + "]"}, {"authority_packs", "[1]"}}),
       "[InvalidTransform] Transform 't' invalid: Transform must be pure (no network, filesystem, clock, random, side "
       "effects, or global state access)"},
      {config({{"fact_transforms", "[" + object(transform_members(), {{"id", R"("a@b")"}}) + "]"}}),
       "[InvalidTransform] Transform 'a@b@1' invalid: Transform key must be in format id@version"},
      {config({{"fact_transforms", "[" + object(transform_members(), {{"version", R"("1@2")"}}) + "]"}}),
       "[InvalidTransform] Transform 't@1@2' invalid: Transform key must be in format id@version"},
      {config({{"authority_packs", R"(["x",1])"}, {"compatibility_lowering_version", R"("   ")"}}),
       "[InvalidPolicyPack] Failed to parse pack: invalid type: string \"x\", expected struct AuthorityPack"},
      {config({{"authority_packs", "[" + object(pack_members(), {}, {"hash"}) + "]"}}),
       "[InvalidPolicyPack] Failed to parse pack: missing field `hash`"},
      {config({{"authority_packs", "[" + object(pack_members(), {{"id", R"("")"}, {"version", R"("")"}}) + "]"}}),
       "[InvalidPolicyPack] Pack id is required"},
      {config({{"authority_packs", "[" + object(pack_members(), {{"version", R"("")"}}) + "]"}}),
       "[InvalidPolicyPack] Pack 'k' version is required"},
      {config({{"authority_packs", "[" + bad_policy + "]"}}), "[PolicyParseError] policy_id is required"},
      {config({{"authority_packs", "[" + override_policy + "]"}}),
       "[PolicyParseError] Override policy 'o' must have override_spec"},
      {config({{"authority_packs", "[" + override_ok + "]"}}), "ok"},
      {config({{"authority_packs", "[" + object(pack_members(), {{"semantics_version", R"("V1")"}}) + "]"},
               {"resolver_semantics_version", R"("v1")"}}),
       "[InvalidPolicyPack] Pack 'k' requires semantics 'V1' but 'v1' is supported"},
      {config({{"compatibility_lowering_version", R"("   ")"}}),
       "[InvalidAuthorityEnvironment] Compatibility lowering version is required"},
      {config({{"compatibility_lowering_version", R"("\u2003\u00a0\t")"}}),
       "[InvalidAuthorityEnvironment] Compatibility lowering version is required"},
      {config({{"compatibility_lowering_version", R"(" x ")"}}), "ok"},
  };
  // Streaming the config text makes a failing case name itself.
  for (const auto& [text, expected] : cases) EXPECT_EQ(build_error(text), expected) << text;
}

// The third source reuses id s1 with another owner: the s1 lookup gives the later owner, and s2,
// registered between the two, is still found.
TEST(AuthorityEnvironment, LaterSourceReplacesInPlace) {
  auto env = build(config({{"fact_sources", "[" + object(source_members()) + "," +
                                                object(source_members(), {{"id", R"("s2")"}}) + "," +
                                                object(source_members(), {{"owner", R"("second")"}}) + "]"}}));
  ASSERT_NE(env.find_source("s1"), nullptr);
  EXPECT_EQ(env.find_source("s1")->source.owner, "second");
  ASSERT_NE(env.find_source("s2"), nullptr);
  EXPECT_EQ(env.find_source("s2")->source.id, "s2");
}

// A transform registered again under its "{id}@{version}" replaces the
// earlier one; another version is another transform.
TEST(AuthorityEnvironment, LaterTransformReplacesInPlace) {
  auto env = build(config({{"fact_transforms", "[" + object(transform_members()) + "," +
                                                   object(transform_members(), {{"version", R"("2")"}}) + "," +
                                                   object(transform_members(), {{"hash", R"("second")"}}) + "]"}}));
  ASSERT_NE(env.find_transform("t@1"), nullptr);
  EXPECT_EQ(env.find_transform("t@1")->hash, "second");
  ASSERT_NE(env.find_transform("t@2"), nullptr);
  EXPECT_EQ(env.find_transform("t@2")->hash, "h");
  // find_transform wants the full id@version key: the bare id and an unregistered version both
  // find nothing.
  EXPECT_EQ(env.find_transform("t"), nullptr);
  EXPECT_EQ(env.find_transform("t@3"), nullptr);
}

// Each source's key is read when the environment is built, the replaced
// source's not at all, and a refused key is kept as its failure.
TEST(AuthorityEnvironment, SourceKeysAreReadOnce) {
  // A seed of 7 followed by zeros gives a fixed key pair; the PEM text is JSON-encoded so it can
  // be spliced into the config as a string member.
  uint8_t seed[mq::ed25519::kSeedSize] = {7};
  const auto public_key = mq::ed25519::public_key_of(mq::ed25519::PrivateKey(seed));
  const std::string pem = mq::json::to_compact(mq::json::Value(mq::ed25519::public_key_pem(public_key)));
  // The first s1 carries junk but is replaced by the last s1 with the real key, so no failure is
  // kept for s1; s3's junk is kept as its failure.
  auto env = build(config({{"fact_sources", "[" + object(source_members(), {{"public_key_pem", R"("junk")"}}) + "," +
                                                object(source_members(), {{"id", R"("s2")"}}) + "," +
                                                object(source_members(), {{"id", R"("s3")"}, {"public_key_pem", R"("junk")"}}) + "," +
                                                object(source_members(), {{"public_key_pem", pem}}) + "]"}}));
  const auto* s1 = env.find_source("s1");
  // key is engaged once a key has been read, and then holds either the parsed key or the read
  // error.
  ASSERT_TRUE(s1 && s1->key && *s1->key);
  EXPECT_EQ(**s1->key, public_key);
  ASSERT_NE(env.find_source("s2"), nullptr);
  // s2 keeps the members from source_members unchanged, and its key stays unset.
  EXPECT_FALSE(env.find_source("s2")->key);
  const auto* s3 = env.find_source("s3");
  ASSERT_TRUE(s3 && s3->key && !*s3->key);
  // The kept failure matches, by message, the error read_public_key_pem gives for the same text.
  EXPECT_EQ(s3->key->error().message(), mq::ed25519::read_public_key_pem("junk").error().message());
}

// Strict mode, a source with empty allowed_paths and a conflicting pack profile together report
// the source, so sources are checked before profiles; the profile conflict in turn wins over allow
// defaults in unknown_handling, and without strict mode the conflict passes.
TEST(AuthorityEnvironment, ValidationErrorsInOrder) {
  const std::string no_paths = object(source_members(), {{"allowed_paths", "[]"}});
  const std::string other_profile = object(pack_members(), {{"required_specificity_profile", R"("other")"}});
  // Builds unknown_handling JSON with the four defaults in the order permission, prohibition,
  // obligation, override_.
  auto unknown = [](const char* p, const char* h, const char* o, const char* v) {
    return std::string(R"({"permission":{"default":")") + p + R"("},"prohibition":{"default":")" + h +
           R"("},"obligation":{"default":")" + o + R"("},"override_":{"default":")" + v + R"("}})";
  };
  // The unknown cases move Allow off one modality at a time: each message names the first of
  // permission, prohibition, obligation, override still set to allow, and escalate, not_applicable
  // and reject all pass.
  const std::pair<std::string, std::string> cases[] = {
      {config(), "ok"},
      {config({{"fact_sources", "[" + no_paths + "]"}, {"strict_mode", "true"}, {"authority_packs", "[" + other_profile + "]"}}),
       "[InvalidFactSourceError] Source 's1' must declare allowed_paths"},
      {config({{"strict_mode", "true"}, {"authority_packs", "[" + other_profile + "]"},
               {"unknown_handling", unknown("allow", "allow", "deny", "deny")}}),
       "[ConflictingSpecificityProfileError] Packs 'k' and 'p' require incompatible specificity profiles"},
      {config({{"strict_mode", "false"}, {"authority_packs", "[" + other_profile + "]"}}), "ok"},
      {config({{"unknown_handling", unknown("allow", "allow", "deny", "allow")}}),
       "[InvalidAuthorityEnvironment] Unknown permission must not default to Allow"},
      {config({{"unknown_handling", unknown("deny", "allow", "deny", "allow")}}),
       "[InvalidAuthorityEnvironment] Unknown prohibition must not default to Allow"},
      {config({{"unknown_handling", unknown("deny", "deny", "allow", "allow")}}),
       "[InvalidAuthorityEnvironment] Unknown obligation must not default to Allow"},
      {config({{"unknown_handling", unknown("deny", "deny", "allow", "deny")}}),
       "[InvalidAuthorityEnvironment] Unknown obligation must not default to Allow"},
      {config({{"unknown_handling", unknown("deny", "deny", "escalate", "allow")}}),
       "[InvalidAuthorityEnvironment] Unknown override must not default to Allow"},
      {config({{"unknown_handling", unknown("deny", "escalate", "not_applicable", "reject")}}), "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(validate_error(text), expected) << text;
}

TEST(AuthorityEnvironment, EvaluationGuards) {
  auto env = build(config());
  auto req = read_request(object(request_members()));
  // Before validate succeeds, evaluation fails with the not-validated error rather than deciding.
  auto first = env.evaluate(req, {});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "[InvalidAuthorityEnvironment] Environment not validated. Call validate() first.");
  // A failed validation leaves the environment unusable.
  auto bad = build(config({{"fact_sources", "[" + object(source_members(), {{"allowed_paths", "[]"}}) + "]"}}));
  ASSERT_FALSE(bad.validate());
  EXPECT_FALSE(bad.evaluate(req, {}));

  // Request checks run in the order request_id, actor.id, operation, resource: each case empties a
  // field and the next one, so the message names the earlier; a resource with an empty id still
  // counts as having one.
  ASSERT_TRUE(env.validate());
  const std::pair<Members, std::string> checks[] = {
      {{{"request_id", R"("")"}, {"actor", R"({"id":""})"}}, "[InvalidRequest] request_id is required"},
      {{{"actor", R"({"id":""})"}, {"operation", R"("")"}}, "[InvalidRequest] actor.id is required"},
      {{{"operation", R"("")"}, {"resource", "{}"}}, "[InvalidRequest] operation is required"},
      {{{"resource", R"({"x":1})"}}, "[InvalidRequest] resource must include at least id or type"},
      {{{"resource", R"({"id":""})"}}, "ok"},
  };
  for (const auto& [set, expected] : checks) {
    auto r = env.evaluate(read_request(object(request_members(), set)), {});
    EXPECT_EQ(r ? "ok" : r.error().message(), expected);
  }
  // Only the one request that passed every check left a trace; the failed requests and the earlier
  // unvalidated evaluation added nothing.
  EXPECT_EQ(env.sink().size(), 1u);
}

// Eight threads each evaluate one request 1000 times against one Permission policy on action read;
// every evaluation must allow and leave exactly one trace.
TEST(AuthorityEnvironment, EightThreadsLeaveEveryTrace) {
  auto env = build(config({{"authority_packs", "[" + object(pack_members(R"([{"policy_id":"p","modality":"Permission","priority":1,"applies_to":{"action":"read"},"semantics_version":"1"}])")) + "]"}}));
  ASSERT_TRUE(env.validate());
  const AuthorityRequest req = read_request(object(request_members()));
  std::vector<std::thread> threads;
  std::atomic<int> allowed{0};
  // One vector per thread, indexed by t, so threads push without sharing a container.
  std::vector<std::vector<std::string>> returned(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        auto r = env.evaluate(req, {});
        if (r && r->record.final_decision == FinalDecision::Allow) ++allowed;
        if (r) returned[t].push_back(std::move(r->trace_json));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 8000);
  ASSERT_EQ(env.sink().size(), 8000u);
  // Every trace is kept whole: the sink holds exactly the texts returned.
  std::vector<std::string> all, kept;
  for (auto& r : returned) all.insert(all.end(), r.begin(), r.end());
  for (size_t i = 0; i < env.sink().size(); ++i) kept.push_back(env.sink().trace_json(i));
  // Sorted because the sink's order depends on how the threads interleave; comparing the sorted
  // lists shows no trace was lost, duplicated or altered.
  std::sort(all.begin(), all.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, all);
}

// An Allow needs its trace kept: with appends failing, the allowed request fails retryably with
// TracePersistenceFailure, while a Deny from the export Prohibition and a request matching no
// policy still return, and nothing reaches the sink.
TEST(AuthorityEnvironment, FailingSinkRefusesOnlyAllow) {
  auto env = build(config({{"authority_packs", "[" + object(pack_members(R"([{"policy_id":"p","modality":"Permission","priority":1,"applies_to":{"action":"read"},"semantics_version":"1"},{"policy_id":"x","modality":"Prohibition","priority":1,"applies_to":{"action":"export"},"semantics_version":"1"}])")) + "]"}}));
  ASSERT_TRUE(env.validate());
  env.sink().fail_appends_for_testing(true);
  auto allow = env.evaluate(read_request(object(request_members())), {});
  ASSERT_FALSE(allow);
  EXPECT_EQ(allow.error().kind, AuthorityErrorKind::TracePersistenceFailure);
  EXPECT_TRUE(allow.error().retryable);
  EXPECT_EQ(allow.error().operator_action_hint, "Check evidence sink availability and retry");
  auto deny = env.evaluate(read_request(object(request_members(), {{"operation", R"("export")"}})), {});
  ASSERT_TRUE(deny);
  EXPECT_EQ(deny->record.final_decision, FinalDecision::Deny);
  auto none = env.evaluate(read_request(object(request_members(), {{"operation", R"("other")"}})), {});
  ASSERT_TRUE(none);
  EXPECT_EQ(env.sink().size(), 0u);
  // Once appends succeed again, the same allowed request succeeds and its trace is the first one
  // kept.
  env.sink().fail_appends_for_testing(false);
  EXPECT_TRUE(env.evaluate(read_request(object(request_members())), {}));
  EXPECT_EQ(env.sink().size(), 1u);
}

// TraceKeeping::Discard gives the same decision, reason code and applicable policies as a kept
// evaluation, with an empty trace_json and no sink append.
TEST(AuthorityEnvironment, DiscardedTraceDecidesAlikeAndLeavesTheSinkEmpty) {
  auto env = build(config({{"authority_packs", "[" + object(pack_members(R"([{"policy_id":"p","modality":"Permission","priority":1,"applies_to":{"action":"read"},"semantics_version":"1"}])")) + "]"}}));
  ASSERT_TRUE(env.validate());
  const AuthorityRequest req = read_request(object(request_members()));
  auto discarded = env.evaluate(req, {}, TraceKeeping::Discard);
  ASSERT_TRUE(discarded);
  EXPECT_EQ(env.sink().size(), 0u);
  EXPECT_TRUE(discarded->trace_json.empty());
  auto kept = env.evaluate(req, {});
  ASSERT_TRUE(kept);
  EXPECT_EQ(env.sink().size(), 1u);
  EXPECT_EQ(discarded->record.final_decision, kept->record.final_decision);
  EXPECT_EQ(discarded->record.reason_code, kept->record.reason_code);
  EXPECT_EQ(discarded->trace.applicable_policies, kept->trace.applicable_policies);
  // Nothing is kept, so a failing sink refuses nothing.
  env.sink().fail_appends_for_testing(true);
  EXPECT_TRUE(env.evaluate(req, {}, TraceKeeping::Discard));
}

}  // namespace
}  // namespace mq::authority
