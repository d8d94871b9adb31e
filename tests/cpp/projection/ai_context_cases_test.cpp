// Learning-context cases and summaries over a small authority configuration.
#include <gtest/gtest.h>

#include <string>

#include "projection/ai_context.h"
#include "support/search_work.h"
#include "units/unit_registry.h"

namespace mq::ai {
namespace {

// Builds a resolver configuration. `packs` fills authority_packs, `strict` sets strict_mode, and
// `permission_default` sets the default for unknown permission outcomes. That default is the label
// a case gets when a permission's required fact is missing.
std::string config(const std::string& packs, bool strict = false, const char* permission_default = "deny") {
  return std::string(R"({"resolver_semantics_version": "1.0",
    "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"], "scoring_rules": {}, "hash": "ph"},
    "unknown_handling": {"permission": {"default": ")") +
         permission_default + R"("}, "prohibition": {"default": "deny"}, "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [], "fact_transforms": [], "authority_packs": [)" +
         packs + R"(], "strict_mode": )" + (strict ? "true" : "false") +
         R"(, "compatibility_lowering_version": "1", "resolver_version": "r1"})";
}

// Wraps a comma-separated list of policy objects into one authority pack.
std::string pack(const std::string& id, const std::string& policies) {
  return R"({"id": ")" + id +
         R"(", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "default", "hash": "h", "policies": [)" +
         policies + "]}";
}

// applies_to is inserted as raw JSON, so it may be an object with a string or an array action.
// `extra` is spliced in before the closing brace.
std::string policy(const std::string& id, const std::string& modality, const std::string& applies_to,
                   const std::string& extra = "") {
  return R"({"policy_id": ")" + id + R"(", "modality": ")" + modality + R"(", "priority": 1, "applies_to": )" +
         applies_to + R"(, "semantics_version": "1.0")" + extra + "}";
}

// Two roles share the name Clerk in different namespaces. Each is a separate role, so every action
// yields one case per role.
struct Model {
  Graph graph;
  Role clerk{"Clerk", "default"};
  Role clerk_sales{"Clerk", "sales"};
  Resource invoice{"Invoice", unit_for_symbol("USD"), "default"};
  Model() { EXPECT_TRUE(graph.add_role(clerk) && graph.add_role(clerk_sales) && graph.add_resource(invoice)); }
};

ExportResult<AiLearningContext> prepare(const Model& m, const std::string& cfg) {
  return prepare_ai_learning(m.graph, std::nullopt, cfg, "<in-memory>", std::nullopt, std::string("T"));
}

TEST(LearningContextCases, LabelsOrderAndSummaries) {
  Model m;
  const std::string requires_grade =
      R"(, "requires_fact": [{"fact_path": "employee.grade", "allowed_source_classes": ["system_of_record"]}])";
  // The first pack holds read (which needs a system-of-record fact), listed (whose action is an
  // array), and shared (a Prohibition on purge). The second pack redefines shared as a Permission
  // on archive. The permission default is set to "reject".
  std::string cfg = config(
      pack("first", policy("read", "Permission", R"({"action": "read"})", requires_grade) + "," +
                        policy("listed", "Permission", R"({"action": ["a", "b"]})") + "," +
                        policy("shared", "Prohibition", R"({"action": "purge"})")) +
          "," + pack("second", policy("shared", "Permission", R"({"action": "archive", "actor.role": "Clerk"})", R"(, "description": "later")")),
      false, "reject");
  auto c = prepare(m, cfg);
  ASSERT_TRUE(c) << c.error().message();
  // Actions: archive, purge, read (the listed action names none).
  ASSERT_EQ(c->authority_cases.size(), 2u * 3u);
  // Cases are ordered first by role ref string, then by action. So index 0 is the smaller ref with
  // archive, and index 3 is the other role's first action.
  std::string first_ref = std::min(m.clerk.id.to_string(), m.clerk_sales.id.to_string());
  EXPECT_EQ(c->authority_cases[0].role_ref, first_ref);
  EXPECT_EQ(c->authority_cases[0].action, "archive");
  EXPECT_EQ(c->authority_cases[3].role, "Clerk");
  EXPECT_NE(c->authority_cases[3].role_ref, first_ref);
  std::map<std::string, std::string> labels;
  for (const auto& k : c->authority_cases) labels[k.action] = k.label;
  EXPECT_EQ(labels["read"], "reject");  // the missing fact falls to the permission default
  // The shared Prohibition in the first pack names purge, and purge comes out as deny.
  EXPECT_EQ(labels["purge"], "deny");
  // The later pack's policy of the same id is the summary.
  ASSERT_EQ(c->policy_summaries.size(), 3u);
  const PolicySummary& shared = c->policy_summaries.at("shared");
  EXPECT_EQ(shared.pack_id, "second");
  EXPECT_EQ(shared.modality, "Permission");
  EXPECT_EQ(shared.actor_role, "Clerk");
  EXPECT_EQ(shared.description, "later");
  // An action given as an array leaves the summary's action empty.
  EXPECT_EQ(c->policy_summaries.at("listed").action, std::nullopt);
}

TEST(LearningContextCases, NoApplicablePolicyIsUnknown) {
  Model m;
  // The only policy targets Ledger, so neither Clerk role has an applicable policy for read. The
  // result is two unknown cases with a NotApplicable decision.
  auto c = prepare(m, config(pack("p", policy("other", "Permission", R"({"action": "read", "resource.type": "Ledger"})"))));
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->authority_cases.size(), 2u);
  EXPECT_EQ(c->authority_cases[0].label, "unknown");
  EXPECT_EQ(c->authority_cases[0].decision, authority::FinalDecision::NotApplicable);
}

TEST(LearningContextCases, StrictSpecificityConflictEndsTheBuild) {
  Model m;
  // Both Permission policies match Clerk reading Invoice, one by resource and one by role. Their
  // specificity cannot be ranked, and under strict mode that error stops the whole build and names
  // role/action/resource.
  auto c = prepare(m, config(pack("p", policy("by-resource", "Permission",
                                              R"({"action": "read", "resource.type": "Invoice"})") +
                                           "," +
                                           policy("by-role", "Permission", R"({"action": "read", "actor.role": "Clerk"})")),
                             true));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(),
            "authority evaluation failed for Clerk/read/Invoice: [SpecificityConflict] Incomparable specificity "
            "between 'by-resource' and 'by-role'");
}

// n roles, n policies each naming one role, and two actions: each case
// tries the policies listed under its role and action, not every policy.
uint64_t compared_deciding(size_t n) {
  Graph graph;
  std::string policies;
  for (size_t i = 0; i < n; ++i) {
    const std::string role = "Role" + std::to_string(i);
    EXPECT_TRUE(graph.add_role(Role(role, "default")));
    // Odd i gives a Permission on read and even i a Prohibition on write, each naming only its own
    // role. So every policy applies to exactly one of the 2n cases.
    policies += (i ? "," : "") + policy("p" + std::to_string(i), i % 2 ? "Permission" : "Prohibition",
                                        R"({"action": ")" + std::string(i % 2 ? "read" : "write") +
                                            R"(", "actor.role": ")" + role + "\"}");
  }
  EXPECT_TRUE(graph.add_resource(Resource("Invoice", unit_for_symbol("USD"), "default")));
  SearchWork work;
  // While tally lives, comparisons counted during preparation land in work.compared, which the
  // function returns.
  WorkTally::Tally tally(work);
  auto c = prepare_ai_learning(graph, std::nullopt, config(pack("p", policies)), "<in-memory>", std::nullopt,
                               std::string("T"));
  EXPECT_TRUE(c);
  if (c) {
    EXPECT_EQ(c->authority_cases.size(), 2 * n);
    size_t decided = 0;
    for (const auto& k : c->authority_cases) decided += k.candidate_policies.size();
    EXPECT_EQ(decided, n);  // each policy is a candidate of one case
  }
  return work.compared;
}

// Every case tried against every policy made this quadratic.
TEST(LearningContextCases, DecidingWorkGrowsWithTheCases) {
  // Four times the roles should cost about four times the comparisons. The bound of 4.5× (small
  // 1000 allows up to 4500) leaves slack while ruling out the roughly 16× a quadratic search would
  // give.
  const uint64_t small = compared_deciding(200), large = compared_deciding(800);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::ai
