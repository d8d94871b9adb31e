// The dataset families on hand-made authority cases: texts, rejections and
// the negative-sample cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projection/ai_learning/render.h"
#include "projection/ai_learning/llm_records.h"
#include "dataset_helpers.h"
#include "support/json_read.h"
#include "units/unit_registry.h"

namespace mq::projection::ai_learning {
using namespace mq::ai;
namespace {

// The configuration has no authority packs, so prepare yields no authority cases of its own. Tests
// fill ctx.authority_cases and policy_summaries by hand.
constexpr const char* kConfig = R"({
  "resolver_semantics_version": "1.0",
  "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"], "scoring_rules": {}, "hash": "ph"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"}, "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
  "fact_sources": [], "fact_transforms": [], "authority_packs": [],
  "strict_mode": false, "compatibility_lowering_version": "1", "resolver_version": "r1"
})";

struct Fixture {
  Graph graph;
  Role clerk{"Clerk", "default"};
  Resource invoice{"Invoice", unit_for_symbol("USD"), "default"};
  AiLearningContext ctx;

  // The recipe picks which dataset families or tasks run. The prepared context is moved into ctx
  // so tests can edit it before generating.
  explicit Fixture(const char* recipe) {
    EXPECT_TRUE(graph.add_role(clerk) && graph.add_resource(invoice));
    auto c = prepare_ai_learning(graph, recipe, kConfig, "<in-memory>", 0, std::string("T"));
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    ctx = std::move(*c);
  }

  // Every case shares the Clerk ref and the Invoice resource. Only the role text, action, label
  // and policy ids vary, and the role text need not match the registered role.
  AuthorityCase make_case(std::string role, std::string action, std::string label,
                          std::vector<std::string> policies = {}) {
    return AuthorityCase{.role = std::move(role),
                         .role_ref = clerk.id.to_string(),
                         .action = std::move(action),
                         .resource_type = "Invoice",
                         .resource_ref = invoice.id.to_string(),
                         .reason_code = "rc",
                         .applicable_policies = std::move(policies),
                         .label = std::move(label)};
  }

  // Inserts or overwrites a summary by id. All summaries are Permissions on read_all over Invoice,
  // differing only in description and priority.
  void summary(std::string id, std::optional<std::string> description, int32_t priority = 0) {
    ctx.policy_summaries[id] = PolicySummary{.policy_id = id,
                                             .pack_id = "core",
                                             .modality = "Permission",
                                             .action = "read_all",
                                             .resource_type = "Invoice",
                                             .description = std::move(description),
                                             .priority = priority};
  }

  // The in-memory sink collects every generated file into the returned map by file name.
  projection::ArtifactMap run_llm() {
    projection::ArtifactMap files;
    auto sink = projection::ArtifactSink::in_memory("", files);
    auto r = generate_llm_dataset(ctx, sink);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return files;
  }
};

// Joins the records of all three splits into one list, since a test cannot know which split a
// record lands in.
std::vector<json::Value> all_records(const projection::ArtifactMap& files) {
  std::vector<json::Value> out;
  for (const char* split : {"train.jsonl", "validation.jsonl", "test.jsonl"}) {
    const std::string& text = files.at(split);
    // A text ending with a newline stops when start reaches its size, so no empty line is parsed.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      // A last line without its break ends the text (npos + 1 would start again at 0).
      if (end == std::string::npos) end = text.size();
      out.push_back(*json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
  }
  return out;
}

// The answer is the third message and the question the second.
std::string answer_of(const json::Value& record) {
  return record.as_object().at("messages").as_array().at(2).as_object().at("content").as_string();
}
std::string question_of(const json::Value& record) {
  return record.as_object().at("messages").as_array().at(1).as_object().at("content").as_string();
}
std::string family_of(const json::Value& record) {
  return record.as_object().at("metadata").as_object().at("family").as_string();
}

TEST(LlmTexts, AnswersQuestionsAndExplanations) {
  Fixture f(R"({"name":"r","projections":{"llm_dataset":{"families":["authorization_qa","policy_explanation","counterexample_detection"]}}})");
  f.summary("p2", std::nullopt, -3);
  f.summary("p1", "Reads", 2);
  // There is one case for each label: allow, deny, escalate and unknown. The second case's role
  // text contains the literal token {action}.
  f.ctx.authority_cases = {f.make_case("Clerk", "read_all", "allow"),
                           f.make_case("X{action}Y", "read_all", "deny", {"p1"}),
                           f.make_case("Clerk", "audit", "escalate", {"p2", "p1"}),
                           f.make_case("Clerk", "purge", "unknown")};
  auto files = f.run_llm();
  std::map<std::string, std::vector<std::string>> answers, questions;
  for (const auto& r : all_records(files)) {
    answers[family_of(r)].push_back(answer_of(r));
    questions[family_of(r)].push_back(question_of(r));
  }
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // An allowed case with no policies still ends with "Governing policy: ." because the policy list
  // is empty. The action read_all is shown as "read all".
  EXPECT_TRUE(has(answers["authorization_qa"], "Yes. Clerk is allowed to read all on Invoice. Governing policy: ."));
  EXPECT_TRUE(has(answers["authorization_qa"],
                  "No. X{action}Y is not allowed to read all on Invoice. Governing policy: p1 (\"Reads\")."));
  // Policies are listed in the case's own order (p2 then p1), and only p1, which has a
  // description, gets a quoted one.
  EXPECT_TRUE(has(answers["authorization_qa"],
                  "This cannot be decided automatically: the request escalates for review. Governing policy: p2; p1 "
                  "(\"Reads\")."));
  EXPECT_TRUE(has(answers["authorization_qa"],
                  "The domain model does not contain enough authority information to answer this. No policy applies "
                  "to (Clerk, purge, Invoice)."));
  // In questions, the {action} inside the role text is filled in ("Xread allY"), while answers
  // keep the role exactly as given.
  bool role_token_replaced = false;
  for (const auto& q : questions["authorization_qa"]) role_token_replaced |= q.find("Xread allY") != std::string::npos;
  EXPECT_TRUE(role_token_replaced);
  // All summaries share one action and resource, so exactly one explanation record lists both. p1
  // (priority 2) precedes p2 (priority -3), and a missing description reads "no description".
  EXPECT_EQ(answers["policy_explanation"],
            std::vector<std::string>{"The following policies govern read all on Invoice:\n- p1 (Permission, priority "
                                     "2): Reads\n- p2 (Permission, priority -3): no description"});
  EXPECT_EQ(questions["policy_explanation"], std::vector<std::string>{"Which policy governs read all on Invoice?"});
  // The counterexample question states the opposite of the decided label, here "not permitted" for
  // an allowed case.
  EXPECT_TRUE(has(questions["counterexample_detection"],
                  "Review this claim against the domain model and correct it if wrong: \"Clerk is not permitted to read "
                  "all on Invoice.\""));
  EXPECT_TRUE(has(answers["counterexample_detection"],
                  "This claim is incorrect: the operation is prohibited. The authority resolver decides 'deny' for "
                  "(X{action}Y, read all, Invoice). Governing policy: p1 (\"Reads\")."));
  // Only the allow and deny cases yield counterexample records; escalate and unknown yield none.
  EXPECT_EQ(answers["counterexample_detection"].size(), 2u);  // only allow and deny
}

TEST(LlmTexts, SinglePolicyExplanationReadsGoverns) {
  Fixture f(R"({"name":"r","projections":{"llm_dataset":{"families":["policy_explanation"]}}})");
  f.summary("only", "Solo");
  // With no authority cases, the summaries alone still produce the explanation record, using the
  // singular "policy governs".
  auto records = all_records(f.run_llm());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(answer_of(records[0]),
            "The following policy governs read all on Invoice:\n- only (Permission, priority 0): Solo");
}

TEST(LlmRejections, DuplicateUnsupportedAndDisagreeing) {
  Fixture f(R"({"name":"r","projections":{"llm_dataset":{"families":["authorization_qa"]}}})");
  f.summary("p1", std::nullopt);
  // Of five cases, three are rejected: the exact repeat, the one citing the unknown id "missing",
  // and the deny case whose (Clerk, sign) tuple a later case labels allow. That leaves two
  // accepted rows.
  f.ctx.authority_cases = {f.make_case("Clerk", "read", "allow", {"p1"}),
                           f.make_case("Clerk", "read", "allow", {"p1"}),        // duplicate_exact
                           f.make_case("Clerk", "write", "allow", {"missing"}),  // unsupported_reference
                           f.make_case("Clerk", "sign", "deny", {"p1"}),         // a later case of the tuple says allow
                           f.make_case("Clerk", "sign", "allow")};
  auto files = f.run_llm();
  auto report = *json::parse(files.at("validation_report.json"));
  const auto& o = report.as_object();
  EXPECT_EQ(o.at("duplicate_exact_count").as_u64(), 1u);
  EXPECT_EQ(o.at("unsupported_reference_count").as_u64(), 1u);
  EXPECT_EQ(o.at("resolver_disagreement_count").as_u64(), 1u);
  EXPECT_EQ(o.at("rows_accepted").as_u64(), 2u);
  const auto& rejected = o.at("rejected_artifacts").as_array();
  ASSERT_EQ(rejected.size(), 3u);
  // The duplicate is the first rejection listed.
  EXPECT_EQ(rejected[0].as_object().at("reason").as_string(), "duplicate_exact");
  auto records = all_records(files);
  // The duplicate carries the first record's id.
  bool same_id = false;
  // The rejected duplicate's artifact_id must match the record_id of some accepted record.
  for (const auto& r : records)
    same_id |= r.as_object().at("metadata").as_object().at("record_id").as_string() ==
               rejected[0].as_object().at("artifact_id").as_string();
  EXPECT_TRUE(same_id);
}

TEST(LlmEntityLookup, SentencesInNameOrder) {
  Graph g;
  Entity b("b", "default"), a1("a", "default"), a2("a", "other");
  Role clerk("Clerk", "default"), boss("Boss", "default");
  Resource steel("Steel", unit_for_symbol("kg"), "default");
  // The two entities named "a" in different namespaces each get their own record.
  ASSERT_TRUE(g.add_entity(b) && g.add_entity(a1) && g.add_entity(a2) && g.add_role(clerk) && g.add_role(boss) &&
              g.add_resource(steel));
  ASSERT_TRUE(g.add_flow(Flow(steel.id, a1.id, b.id, *Decimal::parse("1"))));
  // The roles are bound as Clerk then Boss, yet the answer lists them as Boss, Clerk.
  ASSERT_TRUE(g.bind_role(a1.id, clerk.id) && g.bind_role(a1.id, boss.id));
  ASSERT_TRUE(g.add_relation(Relation("Reports", "default", clerk.id, "reports to", boss.id)));
  auto c = prepare_ai_learning(g, R"({"name":"r","projections":{"llm_dataset":{"families":["entity_lookup"]}}})",
                               std::nullopt, "<in-memory>", 0, std::string("T"));
  ASSERT_TRUE(c);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_llm_dataset(*c, sink));
  std::vector<std::string> texts;
  for (const auto& r : all_records(files)) texts.push_back(question_of(r) + " | " + answer_of(r));
  // Sorting makes the comparison independent of split assignment and output order.
  std::sort(texts.begin(), texts.end());
  // The relation appears in the answer of both its roles. The flow appears as "Sends" on a and as
  // "Receives" on b.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "What is Boss? What roles or relations does it have? | Boss is a role in namespace 'default'. "
                       "Clerk reports to Boss (relation 'Reports').",
                       "What is Clerk? What roles or relations does it have? | Clerk is a role in namespace 'default'. "
                       "Clerk reports to Boss (relation 'Reports').",
                       "What is Steel? What roles or relations does it have? | Steel is a resource in namespace "
                       "'default' (unit: kg).",
                       "What is a? What roles or relations does it have? | a is an entity in namespace 'default'. "
                       "Assigned roles: Boss, Clerk. Sends 'Steel' to b.",
                       "What is a? What roles or relations does it have? | a is an entity in namespace 'other'.",
                       "What is b? What roles or relations does it have? | b is an entity in namespace 'default'. "
                       "Receives 'Steel' from a.",
                   }));
}

TEST(GraphMlSamples, NegativeCap) {
  // 40 negatives get trimmed while 20 do not. In both runs the three allow cases are the
  // positives.
  for (int negatives : {40, 20}) {
    Fixture f(R"({"name":"r","projections":{"graph_ml_dataset":{"tasks":["policy_violation_detection"]}}})");
    for (int i = 0; i < 3; ++i) f.ctx.authority_cases.push_back(f.make_case("Clerk", "ok" + std::to_string(i), "allow"));
    for (int i = 0; i < negatives; ++i)
      f.ctx.authority_cases.push_back(f.make_case("Clerk", "no" + std::to_string(i), "deny"));
    projection::ArtifactMap files;
    auto sink = projection::ArtifactSink::in_memory("", files);
    ASSERT_TRUE(generate_graph_ml_dataset(f.ctx, sink));
    auto doc = *json::parse(files.at("negative_samples.json"));
    const auto& kept = doc.as_object().at("negatives").as_array();
    std::vector<std::string> ids, operations;
    for (const auto& s : kept) {
      ids.push_back(s.as_object().at("sample_id").as_string());
      operations.push_back(s.as_object().at("operation").as_string());
    }
    if (negatives == 40) {
      // Forty deny cases are cut to thirty, and the kept samples are in sample_id order.
      EXPECT_EQ(kept.size(), 30u);
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    } else {
      ASSERT_EQ(kept.size(), 20u);
      EXPECT_EQ(operations.front(), "no0");
      // Ending with no19 rather than no9 shows the untrimmed samples keep case insertion order,
      // not the string order of their operations.
      EXPECT_EQ(operations.back(), "no19");
    }
    auto labels = *json::parse(files.at("labels.json"));
    EXPECT_EQ(labels.as_object().at("policy_violation_detection").as_object().at("positive_count").as_u64(), 3u);
  }
}

TEST(GraphMlEdges, MissingRolesAreRejectedAndParallelFlowsShareAnId) {
  Graph g;
  Entity a("A", "default"), b("B", "default");
  Resource steel("Steel", unit_for_symbol("kg"), "default");
  ASSERT_TRUE(g.add_entity(a) && g.add_entity(b) && g.add_resource(steel));
  ASSERT_TRUE(g.add_flow(Flow(steel.id, a.id, b.id, *Decimal::parse("1"))));
  // A second flow with the same resource, source and target but a different quantity gives a
  // parallel edge.
  ASSERT_TRUE(g.add_flow(Flow(steel.id, a.id, b.id, *Decimal::parse("2"))));
  // A is bound to a Ghost role that was never added to the graph.
  g.set_role_bindings_unchecked(a.id, {Role("Ghost", "default").id});
  auto c = prepare_ai_learning(g, R"({"name":"r","projections":{"graph_ml_dataset":{"tasks":["link_prediction"]}}})",
                               std::nullopt, "<in-memory>", 0, std::string("T"));
  ASSERT_TRUE(c);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_graph_ml_dataset(*c, sink));
  auto doc = *json::parse(files.at("graph.json"));
  const auto& edges = doc.as_object().at("edges").as_array();
  ASSERT_EQ(edges.size(), 2u);
  // Parallel flows get the same edge_id, so the quantity does not change it.
  EXPECT_EQ(edges[0].as_object().at("edge_id"), edges[1].as_object().at("edge_id"));
  auto report = *json::parse(files.at("validation_report.json"));
  const auto& rejected = report.as_object().at("rejected_artifacts").as_array();
  ASSERT_EQ(rejected.size(), 1u);
  // The binding to the missing Ghost role is the only rejection, while both flow edges are kept.
  EXPECT_EQ(rejected[0].as_object().at("reason").as_string(), "edge_references_missing_node");
}

}  // namespace
}  // namespace mq::projection::ai_learning
