// The lookups that replace a walk over every record: a source's allowed
// paths, a request's candidate policies, and the specificity of tied
// policies. Each is held to the rule applied one record at a time, and its
// work to the size of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "authority/allowed_paths.h"
#include "authority/fact_resolver.h"
#include "authority/policy_candidates.h"
#include "authority/resolver.h"
#include "authority/undominated.h"
#include "authority/trust_order.h"
#include "authority/trusted_facts.h"
#include "authority_helpers.h"
#include "dominance_reference.h"
#include "support/search_work.h"
#include "support/time.h"

namespace mq::authority {
namespace {

using namespace authority_test;

// 1704067200 unix seconds is 2024-01-01T00:00:00Z, the same instant as the fixtures' requested_at
// and observed_at strings.
const DateTime kNow = *datetime_from_unix(1704067200);

// The length is rng() % (max + 1), so it runs from 0 to max and empty strings do occur. Each
// character is drawn from alphabet, which must not be empty.
std::string draw(std::mt19937& rng, const std::string& alphabet, size_t max) {
  std::string s;
  for (size_t n = rng() % (max + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
  return s;
}

// ------------------------------------------------------------ allowed paths

TEST(AllowedPathsIndex, AgreesWithTheRuleForEachPath) {
  // A fixed seed draws the same cases on every run, so a reported round number can be replayed.
  std::mt19937 rng(80);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> allowed;
    // One to six allowed paths of up to four characters over a, b and dot, which yields empty,
    // dot-only and doubled-dot paths.
    for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) allowed.push_back(draw(rng, "ab.", 4));
    const AllowedPaths index(allowed);
    for (int t = 0; t < 20; ++t) {
      const std::string path = draw(rng, "ab.", 6);
      bool each = false;
      // The reference rule: a path is admitted when at least one allowed path admits it under
      // path_allowed.
      for (const auto& a : allowed) each = each || path_allowed(a, path);
      ASSERT_EQ(index.admits(path), each) << "round " << round << " path '" << path << "'";
    }
  }
  // The rule's own cases, and the empty and "." allowed paths.
  const AllowedPaths orders({"orders", "customer."});
  // "orders" admits itself and anything below it after a dot, but not orders_archive, which only
  // shares the prefix.
  EXPECT_TRUE(orders.admits("orders"));
  EXPECT_TRUE(orders.admits("orders.total"));
  EXPECT_FALSE(orders.admits("orders_archive"));
  // "customer." admits itself and paths continuing after its dot, but not "customer" without the
  // dot.
  EXPECT_FALSE(orders.admits("customer"));
  EXPECT_TRUE(orders.admits("customer."));
  EXPECT_TRUE(orders.admits("customer.name"));
  // The empty allowed path admits ".x", where a dot follows the empty prefix, but not "x".
  EXPECT_TRUE(AllowedPaths({""}).admits(".x"));
  EXPECT_FALSE(AllowedPaths({""}).admits("x"));
  EXPECT_TRUE(AllowedPaths({"."}).admits(".x"));
  // With no allowed paths nothing is admitted, not even the empty path.
  EXPECT_FALSE(AllowedPaths(std::vector<std::string>{}).admits(""));
}

// A lookup holding a single source. find_source returns it only for an exact id match and null for
// any other id.
class OneSource : public SourceLookup {
 public:
  explicit OneSource(FactSource s) : registered_(std::move(s)) {}
  const RegisteredSource* find_source(std::string_view id) const override {
    return id == registered_.source.id ? &registered_ : nullptr;
  }

 private:
  RegisteredSource registered_;
};

// One source allowing n paths, n facts on them (the last path first) and n
// facts on paths it does not allow.
uint64_t compared_judging(size_t n) {
  // Builds n allowed paths employee<i>.grade. The first n facts sit beneath them in reverse order,
  // so a scan in list order would find each one late. The last n facts are on employee<i>.name
  // paths, which no allowed path covers.
  FactSource s;
  s.id = "hr";
  s.source_class = SourceClass::Attested;
  for (size_t i = 0; i < n; ++i) s.allowed_paths.push_back("employee" + std::to_string(i) + ".grade");
  const OneSource sources(std::move(s));
  SearchWork work;
  WorkTally::Tally tally(work);
  // Counts the facts judged trusted; the test expects this to equal n.
  size_t trusted = 0;
  for (size_t i = 0; i < 2 * n; ++i) {
    FactEnvelope f;
    f.path = i < n ? "employee" + std::to_string(n - 1 - i) + ".grade.level" : "employee" + std::to_string(i) + ".name";
    f.source_id = "hr";
    f.source_class = SourceClass::Attested;
    f.observed_at = kNow;
    trusted += judge_fact(f, sources, kNow).trusted;
  }
  // Exactly the n facts below an allowed path are trusted; the .name facts are not.
  EXPECT_EQ(trusted, n);
  return work.compared;
}

// Every fact tried against every allowed path made this quadratic.
TEST(AllowedPathsIndex, JudgingWorkGrowsWithTheFacts) {
  // Going from 500 to 2000 facts may cost at most 4.5 times the comparisons. Linear growth is
  // about 4 times plus slack, while quadratic growth would be about 16 times.
  const uint64_t small = compared_judging(500), large = compared_judging(2000);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

// ------------------------------------------------------------ candidates

AuthorityPack read_pack(const std::string& policies_json) {
  // Wraps the raw policies array in the default pack and parses it, reporting the parse error
  // through the test if it fails.
  auto v = json::parse(object(pack_members(policies_json)));
  auto p = AuthorityPack::from_value(*v);
  EXPECT_TRUE(p) << p.error().message();
  return *p;
}

// Values include null, a number, an array and strings. Only "r" and "doc" can equal request
// attributes, and together they cover two of the six draws.
std::string draw_value(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0: return "null";
    case 1: return "1";
    case 2: return R"(["r"])";
    case 3: return R"("w")";
    default: return rng() % 2 ? R"("r")" : R"("doc")";
  }
}

TEST(PolicyCandidatesIndex, AgreesWithTryingEachPolicy) {
  std::mt19937 rng(80);
  // The keys cover actor, resource and operation attributes as well as names that only metadata
  // can supply.
  const std::vector<std::string> keys = {"action", "actor.id", "actor.role", "resource.id", "resource.type",
                                         "tenant", "actor.groups", "risk"};
  for (int round = 0; round < 200; ++round) {
    std::vector<AuthorityPack> packs;
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
      std::string policies = "[";
      for (int i = static_cast<int>(rng() % 6); i > 0; --i) {
        std::string applies = "{";
        std::set<std::string> used;
        // Up to three keys per policy; a repeated draw is skipped, so applies_to never holds the
        // same key twice.
        for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
          const std::string& key = keys[rng() % keys.size()];
          if (!used.insert(key).second) continue;
          if (applies.size() > 1) applies += ",";
          applies += "\"" + key + "\":" + draw_value(rng);
        }
        if (policies.size() > 1) policies += ",";
        // The closing "}}" ends both applies_to and the policy. Ids p<i> are distinct within a
        // pack but repeat across packs.
        policies += R"({"policy_id":"p)" + std::to_string(i) + R"(","modality":"Permission","priority":1,"semantics_version":"1","applies_to":)" + applies + "}}";
      }
      packs.push_back(read_pack(policies + "]"));
    }
    const PolicyCandidates index(packs);
    for (int t = 0; t < 10; ++t) {
      Members set;
      // Each request attribute is drawn from a small set so that some policies match and others do
      // not. Resource always has type doc, and id "r" is optional.
      std::string actor = R"({"id":)" + std::string(rng() % 2 ? R"("r")" : R"("u")");
      if (rng() % 2) actor += R"(,"role":)" + std::string(rng() % 2 ? R"("r")" : R"("w")");
      set.emplace_back("actor", actor + "}");
      set.emplace_back("operation", rng() % 2 ? R"("r")" : R"("w")");
      std::string resource = R"({"type":"doc")";
      if (rng() % 2) resource += R"(,"id":"r")";
      set.emplace_back("resource", resource + "}");
      std::string metadata = "{";
      for (const std::string& key : keys)
        if (rng() % 3 == 0) metadata += (metadata.size() > 1 ? "," : "") + ("\"" + key + "\":") + draw_value(rng);
      set.emplace_back("metadata", metadata + "}");
      const AuthorityRequest request = read_request(object(request_members(), set));
      std::vector<std::pair<uint32_t, uint32_t>> each, indexed;
      // The reference rule: a policy is a candidate when each applies_to entry equals the request
      // attribute under its key, and an empty applies_to matches everything. Pairs come in pack
      // order, then policy order, so the index must reproduce that order, not just the same set.
      for (uint32_t k = 0; k < packs.size(); ++k)
        for (uint32_t i = 0; i < packs[k].policies.size(); ++i) {
          bool meets = true;
          for (const auto& [key, expected] : packs[k].policies[i].applies_to.entries)
            meets = meets && request_attribute(request, key) == expected;
          if (meets) each.emplace_back(k, i);
        }
      for (auto at : index.of(packs, request)) indexed.emplace_back(at.pack, at.policy);
      ASSERT_EQ(indexed, each) << "round " << round;
    }
  }
}

// ------------------------------------------------------------ resolution

class TiedPolicies : public ::testing::Test {
 protected:
  // Pins the clock for each test in this fixture, and TearDown clears it so later tests see real
  // time.
  void SetUp() override { set_fixed_clock_for_testing(kNow); }
  void TearDown() override { set_fixed_clock_for_testing(std::nullopt); }
};

// Every policy shares modality Permission and priority 7, so only specificity can separate them.
std::string tied_policy(size_t i, const std::string& applies) {
  return R"({"policy_id":"t)" + std::to_string(i) +
         R"(","modality":"Permission","priority":7,"semantics_version":"1","applies_to":)" + applies + "}";
}

ResolverResult resolve_all(const ResolverSettings& s, const std::vector<AuthorityPack>& packs,
                           const AuthorityRequest& request) {
  // Resolves with no trusted facts and no trust decisions.
  auto r = resolve(s, request, packs, PolicyCandidates(packs), TrustedFactList(std::vector<FactEnvelope>{}), {});
  EXPECT_TRUE(r) << r.error().message();
  // On failure the error is recorded by EXPECT and an empty result is returned, so the caller's
  // checks fail rather than crash.
  return r ? *r : ResolverResult{};
}

// The undominated policies of a pack by weighing every pair, by their ids.
std::vector<std::string> undominated_by_pairs(const AuthorityPack& pack, const std::vector<std::string>& dims) {
  // The reference: flags from weighing every pair, turned into ids in pack order.
  const std::vector<bool> kept = undominated_by_every_pair(pack.policies, dims);
  std::vector<std::string> out;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i]) out.push_back(pack.policies[i].policy_id);
  return out;
}

TEST_F(TiedPolicies, UndominatedAsByEveryPair) {
  std::mt19937 rng(80);
  // Every key the request meets with null: the policies are all candidates.
  const std::vector<std::string> keys = {"resource.a", "resource.b", "actor.x", "actor.y", "actor", "region",
                                         "resource.a.b"};
  const AuthorityRequest request = read_request(object(request_members()));
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> dims;
    // Zero to three dimensions, repeats allowed, including resource.a nested under resource.
    for (int d = static_cast<int>(rng() % 4); d > 0; --d) dims.push_back(std::vector<std::string>{"resource", "actor", "region", "resource.a"}[rng() % 4]);
    std::string policies = "[";
    // Between 2 and 8 policies per round.
    const size_t n = 2 + rng() % 7;
    for (size_t i = 0; i < n; ++i) {
      std::string applies = "{";
      std::set<std::string> used;
      for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
        const std::string& key = keys[rng() % keys.size()];
        if (!used.insert(key).second) continue;
        applies += (applies.size() > 1 ? "," : "") + ("\"" + key + "\":null");
      }
      policies += (i ? "," : "") + tied_policy(i, applies + "}");
    }
    const std::vector<AuthorityPack> packs = {read_pack(policies + "]")};
    const ResolverResult r = resolve_all(resolver_settings(dims), packs, request);
    const std::vector<std::string> want = undominated_by_pairs(packs[0], dims);
    ASSERT_FALSE(r.conflict_resolution_steps.empty());
    const ConflictResolutionStep& last = r.conflict_resolution_steps.back();
    // One undominated policy must be picked by specificity. Otherwise the last step reports
    // incomparable, and the list must hold exactly the undominated ids in pack order.
    if (want.size() == 1) {
      EXPECT_EQ(last.step, "specificity_resolved") << "round " << round;
      EXPECT_EQ(last.policy_id, want[0]) << "round " << round;
    } else {
      EXPECT_EQ(last.step, "specificity_incomparable") << "round " << round;
      EXPECT_EQ(r.incomparable_policies, want) << "round " << round;
    }
  }
}

// n Permissions of one priority: n identical scores, and n scores of a
// few distinct sizes.
uint64_t compared_resolving(size_t n, bool varied) {
  std::string policies = "[";
  for (size_t i = 0; i < n; ++i) {
    std::string applies = R"({"action":"read")";
    if (varied) {
      // For varied, i % 3 adds zero, one or two keys and every fifth policy adds region. The
      // result is a few distinct score shapes repeated many times.
      if (i % 3 > 0) applies += R"(,"resource.a":null)";
      if (i % 3 > 1) applies += R"(,"actor.b":null)";
      if (i % 5 == 0) applies += R"(,"region":null)";
    }
    policies += (i ? "," : "") + tied_policy(i, applies + "}");
  }
  const std::vector<AuthorityPack> packs = {read_pack(policies + "]")};
  const AuthorityRequest request = read_request(object(request_members()));
  const ResolverSettings s = resolver_settings({"resource", "actor", "region"});
  SearchWork work;
  WorkTally::Tally tally(work);
  const ResolverResult r = resolve_all(s, packs, request);
  // The test expects every policy to be a candidate under the default request.
  EXPECT_EQ(r.candidate_policies.size(), n);
  EXPECT_EQ(r.final_decision, FinalDecision::Escalate);  // the most specific still tie
  return work.compared;
}

// Every tied pair weighed made this quadratic.
TEST_F(TiedPolicies, ResolvingWorkGrowsWithThePolicies) {
  for (bool varied : {false, true}) {
    // Both shapes must scale linearly: all scores equal, and a few repeated shapes.
    const uint64_t small = compared_resolving(500, varied), large = compared_resolving(2000, varied);
    EXPECT_LE(large, small * 9 / 2) << (varied ? "varied " : "identical ") << small << " -> " << large;
  }
}

// n policies, each unmet by the fact on its own path, and n rejected trust
// decisions on other paths: each unknown reason is looked up by path.
uint64_t compared_explaining(size_t n) {
  // Policy u<i> requires fact f<i> from system_of_record, but each fact is attested, so every
  // requirement goes unmet. Only the first trust decision shares a path with a requirement; the
  // rest are on g<i>.
  std::string policies = "[";
  std::vector<FactEnvelope> facts;
  std::vector<FactTrustDecision> decisions;
  for (size_t i = 0; i < n; ++i) {
    const std::string path = "f" + std::to_string(i);
    policies += std::string(i ? "," : "") + R"({"policy_id":"u)" + std::to_string(i) +
                R"(","modality":"Permission","priority":1,"semantics_version":"1","applies_to":{},"requires_fact":[{"fact_path":")" +
                path + R"(","allowed_source_classes":["system_of_record"]}]})";
    FactEnvelope f;
    f.path = path;
    f.value = json::Value(int64_t{1});
    f.source_class = SourceClass::Attested;
    f.source_id = "s";
    f.observed_at = kNow;
    facts.push_back(std::move(f));
    FactTrustDecision d;
    // "f0" gives policy 0 a matching decision; every other decision path is g<i>, which no policy
    // requires.
    d.fact_path = (i == 0 ? "f0" : "g" + std::to_string(i));
    d.reason = "stale_fact";
    decisions.push_back(std::move(d));
  }
  const std::vector<AuthorityPack> packs = {read_pack(policies + "]")};
  SearchWork work;
  WorkTally::Tally tally(work);
  auto r = resolve(resolver_settings({}), read_request(object(request_members())), packs, PolicyCandidates(packs),
                   TrustedFactList(std::move(facts)), decisions);
  EXPECT_TRUE(r);
  if (r) {
    EXPECT_EQ(r->policy_evaluations.size(), n);
    // Read only what is there, so that a short list fails here.
    auto reason = [&](size_t i) -> std::string {
      if (i >= r->policy_evaluations.size() || !r->policy_evaluations[i].unknown_decision) return "(none)";
      return r->policy_evaluations[i].unknown_decision->unknown_reason;
    };
    EXPECT_EQ(reason(0), "stale_fact");
    // The last policy has no decision on its path, so its reason falls back to "unknown".
    EXPECT_EQ(reason(n - 1), "unknown");
  }
  return work.compared;
}

// Every unmet requirement scanning every trust decision made this quadratic.
TEST_F(TiedPolicies, UnknownReasonsGrowWithThePolicies) {
  const uint64_t small = compared_explaining(500), large = compared_explaining(2000);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

// ------------------------------------------------------------ specificity

TEST(Specificity, UndominatedAsByEveryPair) {
  // A different seed from the tied-policy test, giving independent cases.
  std::mt19937 rng(82);
  // Names under names, an empty one, doubled dots, and "condition" both as
  // a key and as the dimension that `when` entries count for.
  const std::vector<std::string> names = {"resource", "resource.a", "resource.a.b", "actor", "actor.x", "", ".x",
                                          "a..b", "a.", "a", "condition", "condition.z", "region"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> dims;
    for (int d = static_cast<int>(rng() % 6); d > 0; --d) dims.push_back(names[rng() % names.size()]);
    std::vector<AuthorityPolicy> policies(1 + rng() % 24);
    for (auto& p : policies) {
      // operator[] inserts the key with a default value; only the keys count here.
      for (int e = static_cast<int>(rng() % 5); e > 0; --e) p.applies_to.entries[names[rng() % names.size()]];
      if (rng() % 3 == 0) {
        p.when.emplace();
        for (int e = static_cast<int>(rng() % 3); e > 0; --e) p.when->entries["k" + std::to_string(rng() % 4)];
      }
    }
    std::vector<const AuthorityPolicy*> tied;
    for (const auto& p : policies) tied.push_back(&p);
    // The indexed result must equal the pairwise reference exactly, order included.
    ASSERT_EQ(undominated(tied, dims), undominated_by_every_pair(policies, dims)) << "round " << round;
  }
}

// n tied policies, each naming its own dimension of n; and n tied policies
// naming distinct 10 of 20 dimensions. In both, none dominates another.
uint64_t compared_ties(size_t n, bool own) {
  std::vector<std::string> dims;
  // own uses n dimensions, with policy i naming only d<i>. Otherwise there are 20 dimensions, and
  // each policy names 10 of them.
  for (size_t d = 0; d < (own ? n : 20); ++d) dims.push_back("d" + std::to_string(d));
  std::string policies = "[";
  std::vector<int> chosen = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    std::string applies = "{";
    if (own) {
      applies += "\"d" + std::to_string(i) + "\":null";
    } else {
      for (size_t d = 0; d < 20; ++d)
        if (chosen[d]) applies += (applies.size() > 1 ? "," : "") + ("\"" + dims[d] + "\":null");
      // Steps to the next 10-of-20 choice. There are C(20,10) = 184756 distinct subsets, so 2000
      // policies never repeat one and none contains another.
      std::prev_permutation(chosen.begin(), chosen.end());
    }
    policies += (i ? "," : "") + tied_policy(i, applies + "}");
  }
  const std::vector<AuthorityPack> packs = {read_pack(policies + "]")};
  const AuthorityRequest request = read_request(object(request_members()));
  SearchWork work;
  WorkTally::Tally tally(work);
  const ResolverResult r = resolve_all(resolver_settings(dims), packs, request);
  // Since no policy dominates another, all n are reported as incomparable.
  EXPECT_EQ(r.incomparable_policies.size(), n);
  return work.compared;
}

// Each score weighed against every undominated one made these quadratic.
TEST_F(TiedPolicies, TiesWeighOnlyScoresHoldingTheirDimensions) {
  for (bool own : {true, false}) {
    const uint64_t small = compared_ties(500, own), large = compared_ties(2000, own);
    EXPECT_LE(large, small * 9 / 2) << (own ? "own dimension " : "10 of 20 ") << small << " -> " << large;
  }
}

// ------------------------------------------------------------ facts by class

FactEnvelope classed(const std::string& path, SourceClass c, int id) {
  FactEnvelope f;
  f.path = path;
  f.source_class = c;
  f.source_id = std::to_string(id);
  f.observed_at = kNow;
  return f;
}

TEST(FactsByClass, FirstOfTheClassesAsByWalkingThePath) {
  std::mt19937 rng(83);
  // "a.b" and "" show whether the lookup is by exact path or by prefix.
  const std::vector<std::string> paths = {"a", "b", "a.b", ""};
  // Classes are drawn as indices below the number of class names.
  const size_t classes = std::size(kSourceClassNames);
  for (int round = 0; round < 500; ++round) {
    std::vector<FactEnvelope> list;
    for (int i = static_cast<int>(rng() % 12); i > 0; --i) {
      FactEnvelope f = classed(paths[rng() % paths.size()], static_cast<SourceClass>(rng() % classes),
                               static_cast<int>(rng() % 4));
      if (rng() % 3 == 0) {  // counts as its lineage's class, only when derived here
        f.lineage.emplace();
        f.lineage->effective_trust = static_cast<SourceClass>(rng() % classes);
        f.environment_derived = rng() % 2;
      }
      list.push_back(std::move(f));
    }
    const TrustedFactList facts(list);
    for (int t = 0; t < 10; ++t) {
      std::vector<SourceClass> allowed;
      for (int c = static_cast<int>(rng() % 4); c > 0; --c) allowed.push_back(static_cast<SourceClass>(rng() % classes));
      const std::string wanted_id = std::to_string(rng() % 4);
      // One random source id is rejected, so first_of must apply the caller's predicate, not just
      // filter by class.
      auto accepts = [&](const FactEnvelope& f) { return f.source_id != wanted_id; };
      const std::string& path = paths[rng() % paths.size()];
      // The reference walks facts on the path in list order and takes the first whose effective
      // class is allowed and which accepts passes. first_of must return the same pointer, meaning
      // the same fact and not merely an equal one.
      const FactEnvelope* walked = facts.first(path, [&](const FactEnvelope& f) {
        return std::find(allowed.begin(), allowed.end(), effective_class(f)) != allowed.end() && accepts(f);
      });
      ASSERT_EQ(facts.first_of(path, allowed, accepts), walked) << "round " << round;
    }
  }
}

// n policies requiring path "a" from a system of record, and n facts on "a"
// of a class no requirement accepts.
uint64_t facts_read(size_t n) {
  std::string policies = "[";
  std::vector<FactEnvelope> facts;
  // Every policy requires path "a" from system_of_record. All n facts ahead of the last one are
  // runtime observed, so reading every fact on the path for each requirement would cost n×n
  // visits.
  for (size_t i = 0; i < n; ++i) {
    policies += std::string(i ? "," : "") + R"({"policy_id":"u)" + std::to_string(i) +
                R"(","modality":"Permission","priority":1,"semantics_version":"1","applies_to":{},"requires_fact":[{"fact_path":"a","allowed_source_classes":["system_of_record"]}],"when":{"a":1}})";
    facts.push_back(classed("a", SourceClass::RuntimeObserved, static_cast<int>(i)));
  }
  facts.push_back(classed("a", SourceClass::SystemOfRecord, -1));  // the one they accept, last
  const std::vector<AuthorityPack> packs = {read_pack(policies + "]")};
  SearchWork work;
  WorkTally::Tally tally(work);
  auto r = resolve(resolver_settings({}), read_request(object(request_members())), packs, PolicyCandidates(packs),
                   TrustedFactList(std::move(facts)), {});
  EXPECT_TRUE(r);
  if (r) {
    EXPECT_EQ(r->policy_evaluations.size(), n);
    // at() and value() throw, failing the test, where the list or the fact is missing.
    const RequirementEvaluation& last = r->policy_evaluations.at(n - 1).requirements.at(0);
    EXPECT_TRUE(last.satisfied);
    // The recorded fact is the system-of-record one with source id "-1", despite the n facts ahead
    // of it.
    EXPECT_EQ(last.recorded.value().source_id, "-1");
  }
  // This bound counts facts visited rather than comparisons.
  return work.visited;
}

// Every requirement reading every fact on its path made this quadratic.
TEST_F(TiedPolicies, RequirementsReadOnlyTheFactsOfTheirClasses) {
  const uint64_t small = facts_read(500), large = facts_read(2000);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::authority
