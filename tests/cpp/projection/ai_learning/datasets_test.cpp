/*
 * Tests the AI-learning export on a small graph. fixture builds two entities, two roles and one
 * invoice resource, with one flow and one role binding. context_for prepares a learning context
 * from that graph using the one-pack authority config, an optional recipe, a seed and a fixed
 * timestamp. Each dataset test writes one family into an in-memory sink through the helpers, then
 * reads the files back from the ArtifactMap by their prefixed paths, splitting JSONL text with
 * lines. The checks pin case order, record text, report fields, split rules, manifest counts and
 * preparation error messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projection/ai_learning/benchmark_cases.h"
#include "projection/ai_context.h"
#include "projection/ai_learning/render.h"
#include "projection/ai_learning/llm_records.h"
#include "dataset_helpers.h"
#include "json_member.h"
#include "support/digests.h"
#include "support/json_read.h"
#include "units/unit_registry.h"

namespace mq::projection::ai_learning {
using namespace mq::ai;
namespace {

// One pack: reading invoices is permitted, voiding them prohibited.
constexpr const char* kConfig = R"({
  "resolver_semantics_version": "1.0",
  "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"], "scoring_rules": {}, "hash": "ph"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"}, "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
  "fact_sources": [],
  "fact_transforms": [],
  "authority_packs": [
    {"id": "core", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "default", "hash": "kh", "policies": [
      {"policy_id": "read-invoices", "modality": "Permission", "priority": 1, "applies_to": {"action": "read", "resource.type": "Invoice"}, "semantics_version": "1.0", "description": "Clerks read invoices"},
      {"policy_id": "no-void", "modality": "Prohibition", "priority": 5, "applies_to": {"action": "void_invoice"}, "semantics_version": "1.0"}
    ]}
  ],
  "strict_mode": false,
  "compatibility_lowering_version": "1",
  "resolver_version": "r1"
})";

// Each add and bind is checked with EXPECT rather than ASSERT, because ASSERT cannot be used in a
// function that returns a Graph. A failure is reported and the partial graph is still returned.
Graph fixture() {
  Graph g;
  Entity shop("Shop", "default"), bank("Bank", "default");
  Role clerk("Clerk", "default"), manager("Manager", "default");
  Resource invoice("Invoice", unit_for_symbol("USD"), "default");
  EXPECT_TRUE(g.add_entity(shop) && g.add_entity(bank) && g.add_role(clerk) && g.add_role(manager) &&
              g.add_resource(invoice));
  EXPECT_TRUE(g.add_flow(Flow(invoice.id, shop.id, bank.id, *Decimal::parse("1"))));
  // Only Shop is bound to a role. Manager stays unbound, yet the cases test still expects Manager
  // cases, so cases are drawn from the roles, not from the bindings.
  EXPECT_TRUE(g.bind_role(shop.id, clerk.id));
  return g;
}

// A null recipe, or with_config set to false, becomes an absent optional. Passing with_config
// false is how tests get a context with no authority cases. A failed preparation is reported with
// its message.
AiLearningContext context_for(const Graph& g, const char* recipe, bool with_config = true, uint64_t seed = 0) {
  auto c = prepare_ai_learning(g, recipe ? std::optional<std::string_view>(recipe) : std::nullopt,
                               with_config ? std::optional<std::string_view>(kConfig) : std::nullopt, "<in-memory>",
                               seed, std::string("2026-01-01T00:00:00Z"));
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return std::move(*c);
}

// Splits JSONL text on '\n' and parses each line. Empty text yields no values, and a trailing
// break adds no empty line. For example, "a\nb\n" (size 4) ends lines at 1 and 3, start reaches 4,
// and the loop stops after two values. Every parse result is dereferenced, so each line must be
// valid JSON.
std::vector<json::Value> lines(const std::string& text) {
  std::vector<json::Value> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without its break ends the text (npos + 1 would start again at 0).
    if (end == std::string::npos) end = text.size();
    out.push_back(*json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Cases run role by role in role order, then by action. Index 0 and 1 are Clerk read and Clerk
// void_invoice, and index 2 starts Manager. The two actions are the ones the config's policies
// name.
TEST(LearningContext, CasesCoverEveryRoleActionResource) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, nullptr);
  ASSERT_EQ(c.authority_cases.size(), 4u);  // 2 roles x 2 actions x 1 resource
  EXPECT_EQ(c.authority_cases[0].role, "Clerk");
  EXPECT_EQ(c.authority_cases[0].action, "read");
  EXPECT_EQ(c.authority_cases[1].action, "void_invoice");
  EXPECT_EQ(c.authority_cases[2].role, "Manager");
  ASSERT_EQ(c.policy_summaries.size(), 2u);
  // read-invoices names no actor role in applies_to, so its summary has none, while its
  // resource.type fills resource_type.
  EXPECT_EQ(c.policy_summaries.at("read-invoices").actor_role, std::nullopt);
  EXPECT_EQ(c.policy_summaries.at("read-invoices").resource_type, "Invoice");
  EXPECT_EQ(c.policy_summaries.at("no-void").modality, "Prohibition");
  ASSERT_TRUE(c.environment);
  EXPECT_EQ(c.environment->sink().size(), 0u);  // traces are not kept
}

// Without a config there are no cases and no summaries. Asking for an authority environment then
// fails with the message below, which names the projection that asked.
TEST(LearningContext, NoConfigMeansNoCases) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, nullptr, false);
  EXPECT_TRUE(c.authority_cases.empty());
  EXPECT_TRUE(c.policy_summaries.empty());
  auto st = require_authority_environment(c, "zenml");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "zenml requires resolver-grounded labels: provide an authority environment via --authority-config or "
            "the recipe's 'authority_config' field");
}

TEST(LearningContext, PreparationErrors) {
  Graph g;
  struct Case {
    const char* recipe;
    const char* config;
    const char* prefix;
  };
  const Case cases[] = {
      {"", nullptr, "invalid recipe: EOF while parsing a value at line 1 column 0"},
      {nullptr, "", "invalid authority config: "},
      {nullptr, "{}", "invalid authority config: missing field"},
  };
  for (const auto& k : cases) {
    auto c = prepare_ai_learning(g, k.recipe ? std::optional<std::string_view>(k.recipe) : std::nullopt,
                                 k.config ? std::optional<std::string_view>(k.config) : std::nullopt, "<in-memory>",
                                 std::nullopt, std::nullopt);
    ASSERT_FALSE(c);
    // rfind(prefix, 0) can only match at position 0, so this tests whether the message starts with
    // the prefix. An empty config therefore passes with any parser detail after it.
    EXPECT_EQ(c.error().message().rfind(k.prefix, 0), 0u) << c.error().message();
  }
}

// Pins the hash remainder over three choices for one case key at seeds 0 and 7. The seed thus
// changes which template a case gets, and any change to the hash or to the key format breaks this
// test first.
TEST(LlmDataset, TemplateChoiceFollowsTheSeed) {
  EXPECT_EQ(xxh64("Clerk:read:Invoice", 0) % 3, 1u);
  EXPECT_EQ(xxh64("Clerk:read:Invoice", 7) % 3, 0u);
}

TEST(LlmDataset, RecordsAndReports) {
  Graph g = fixture();
  // Splits of [1.0,0.0,0.0] send every record to train, so test.jsonl is still written but stays
  // empty.
  AiLearningContext c = context_for(g, R"({"name":"r","splits":[1.0,0.0,0.0]})");
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("llm_dataset/", files);
  auto written = generate_llm_dataset(c, sink);
  ASSERT_TRUE(written) << written.error().message();
  // All three split files are written even when empty, in the order test, train, validation, and
  // are followed by the four JSON reports.
  EXPECT_EQ(*written, (std::vector<std::string>{"test.jsonl", "train.jsonl", "validation.jsonl",
                                                "dataset_manifest.json", "validation_report.json",
                                                "coverage_report.json", "generation_report.json"}));
  EXPECT_EQ(files.at("llm_dataset/test.jsonl"), "");
  auto records = lines(files.at("llm_dataset/train.jsonl"));
  ASSERT_FALSE(records.empty());
  const auto& first = records[0].as_object();
  // The system message length is pinned, so any change to its wording fails here.
  EXPECT_EQ(first.at("messages").as_array().at(0).as_object().at("content").as_string().size(), 167u);
  // The first record is the Clerk/read/Invoice case at seed 0, the same key and seed whose
  // remainder the previous test pins.
  EXPECT_EQ(first.at("metadata").as_object().at("template_id").as_string(), "authorization_qa_v2");
  EXPECT_EQ(first.at("messages").as_array().at(1).as_object().at("content").as_string(),
            "Is Clerk allowed to read on Invoice?");
  std::string answer = first.at("messages").as_array().at(2).as_object().at("content").as_string();
  EXPECT_EQ(answer, "Yes. Clerk is allowed to read on Invoice. Governing policy: read-invoices (\"Clerks read "
                    "invoices\").");
  // Actions with underscores are spaced out in questions. At least one question must say "void
  // invoice", and none may keep "void_invoice".
  bool spaced = false;
  for (const auto& r : records) {
    const auto& content = r.as_object().at("messages").as_array().at(1).as_object().at("content").as_string();
    if (content.find("void invoice") != std::string::npos) spaced = true;
    EXPECT_EQ(content.find("void_invoice"), std::string::npos) << content;
  }
  EXPECT_TRUE(spaced);
  EXPECT_NE(files.at("llm_dataset/validation_report.json").find("\"status\": \"passed\""), std::string::npos);
  auto coverage = *json::parse(files.at("llm_dataset/coverage_report.json"));
  const json::Value* source = coverage.find("source_coverage");
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->find("covered_refs"));
  EXPECT_TRUE(source->find("known_refs"));
  // source_coverage must hold exactly the two keys checked above; a third key fails this size
  // check.
  EXPECT_EQ(source->as_object().size(), 2u);
}

// With no config and an empty graph, only entity_lookup is requested. The export still succeeds,
// writing an empty train file and a manifest with zero records and no split entries. The sink
// prefix is empty, so the paths are bare.
TEST(LlmDataset, EntityLookupOnlyOnAnEmptyGraph) {
  Graph g;
  AiLearningContext c =
      context_for(g, R"({"name":"r","projections":{"llm_dataset":{"families":["entity_lookup"]}}})", false);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_llm_dataset(c, sink));
  EXPECT_EQ(files.at("train.jsonl"), "");
  auto manifest = *json::parse(files.at("dataset_manifest.json"));
  EXPECT_EQ(manifest.as_object().at("record_count").as_u64(), 0u);
  EXPECT_TRUE(manifest.as_object().at("splits").as_object().empty());
}

// Splits of [0,0,1] would put everything in validation. The tiny-dataset rule moves exactly one
// record to train, and the same warning appears in both the validation report and the generation
// report.
TEST(LlmDataset, TinyDatasetRuleMovesOneRecordToTrain) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, R"({"name":"r","splits":[0.0,0.0,1.0]})");
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_llm_dataset(c, sink));
  EXPECT_EQ(lines(files.at("train.jsonl")).size(), 1u);
  const char* warning = "train split was empty; reassigned one record to train (tiny-dataset rule)";
  EXPECT_NE(files.at("validation_report.json").find(warning), std::string::npos);
  EXPECT_NE(files.at("generation_report.json").find(warning), std::string::npos);
}

TEST(LlmDataset, GoverningPolicyTexts) {
  std::map<std::string, PolicySummary> summaries;
  summaries["a"] = PolicySummary{.policy_id = "a", .description = "Alpha"};
  summaries["b"] = PolicySummary{.policy_id = "b"};
  // Policies are joined with "; " in the order given, and a description is added in quotes when
  // present. An id with no summary, such as zz, is kept as it is, and an empty list gives an empty
  // string.
  EXPECT_EQ(governing_policies_text(summaries, {"b", "a", "zz"}), "b; a (\"Alpha\"); zz");
  EXPECT_EQ(governing_policies_text(summaries, {}), "");
  AuthorityCase k{.role_ref = "r2", .resource_ref = "r1", .applicable_policies = {"b", "a"}};
  // case_source_refs merges the policy, role and resource refs into one sorted list, so {b, a}
  // plus r1 and r2 becomes a, b, r1, r2.
  EXPECT_EQ(case_source_refs(k), (std::vector<std::string>{"a", "b", "r1", "r2"}));
}

TEST(GraphMl, CsvFields) {
  // A field is quoted when it holds a comma, a quote, a newline or a carriage return, and inner
  // quotes are doubled, so say "hi" becomes "say ""hi""". Plain text is left bare.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_field(in), out) << in;
}

TEST(GraphMl, FilesAndSamples) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, nullptr);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("graph_dataset/", files);
  auto written = generate_graph_ml_dataset(c, sink);
  ASSERT_TRUE(written) << written.error().message();
  // The graph family writes ten files, with the generation report last.
  ASSERT_EQ(written->size(), 10u);
  EXPECT_EQ(written->back(), "generation_report.json");
  auto graph_doc = *json::parse(files.at("graph_dataset/graph.json"));
  EXPECT_EQ(graph_doc.as_object().at("nodes").as_array().size(), 7u);  // 2 entities, 2 roles, 1 resource, 2 policies
  // nodes.csv must begin with exactly this header line, checked as a prefix.
  EXPECT_EQ(files.at("graph_dataset/nodes.csv").rfind("node_id,name,node_type,namespace\n", 0), 0u);
  auto samples = *json::parse(files.at("graph_dataset/negative_samples.json"));
  EXPECT_FALSE(samples.as_object().at("positives").as_array().empty());
}

TEST(Benchmark, CasesFixturesAndManifest) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, nullptr);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("cep_eval/", files);
  auto written = generate_cep_eval_dataset(c, sink);
  ASSERT_TRUE(written) << written.error().message();
  ASSERT_FALSE(written->empty());
  EXPECT_EQ(written->back(), "reports/generation_report.json");
  auto manifest = *json::parse(files.at("cep_eval/dataset.json"));
  const auto& m = manifest.as_object();
  // dataset_id is a fixed prefix plus the first 16 characters of the source model hash, so it
  // changes whenever the model snapshot does.
  EXPECT_EQ(m.at("dataset_id").as_string(), "marrowquill-cep-eval-" + c.source_model_hash.substr(0, 16));
  // The four authority cases plus 13 conformance cases.
  EXPECT_EQ(m.at("case_refs").as_array().size(), 4u + 13u);
  ASSERT_FALSE(c.authority_cases.empty());
  // One AuthorityBench case document yields 13 conformance variants. Two of them are pinned by
  // index: variant 12 carries its artifact as a raw string, and variant 3 has an envelope without
  // scope that still keeps cep_version.
  auto conformance = build_conformance_cases(c, build_authoritybench_case(c, c.authority_cases[0]).case_document);
  ASSERT_EQ(conformance.size(), 13u);
  const json::Value& raw =
      test::json_member(test::json_member(conformance[12].case_document, "input_representations"), "artifact");
  EXPECT_TRUE(raw.is_string());
  const json::Value& scope_less =
      test::json_member(test::json_member(conformance[3].case_document, "input_representations"), "artifact");
  const json::Value& envelope = test::json_member(scope_less, "envelope");
  EXPECT_EQ(envelope.find("scope"), nullptr);
  EXPECT_NE(envelope.find("cep_version"), nullptr);
}

// A copy of the first case with its label flipped is put in front, so exactly one answer key
// disagrees with a fresh resolver run. The export still succeeds, but the validation report gives
// the reason, a disagreement count of 1, and a failed status.
TEST(Benchmark, DisagreeingLabelsAreRejected) {
  Graph g = fixture();
  AiLearningContext c = context_for(g, R"({"name":"r","projections":{"cep_eval_dataset":{"families":["AuthorityBench"]}}})");
  ASSERT_FALSE(c.authority_cases.empty());
  AuthorityCase first = c.authority_cases[0];
  // The flip covers both outcomes: allow becomes deny, and any other label becomes allow.
  first.label = first.label == "allow" ? "deny" : "allow";
  c.authority_cases.insert(c.authority_cases.begin(), first);
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_cep_eval_dataset(c, sink));
  const std::string& report = files.at("reports/validation_report.json");
  EXPECT_NE(report.find("\"reason\": \"answer key disagrees with fresh resolver run\""), std::string::npos);
  EXPECT_NE(report.find("\"resolver_disagreement_count\": 1"), std::string::npos);
  EXPECT_NE(report.find("\"status\": \"failed\""), std::string::npos);
}

// A second Clerk role in namespace sales gives two roles with the same name, so the same role,
// action and resource tuple occurs twice. Three roles times two actions gives six case refs, and
// each must be distinct and have its own file under cases/.
TEST(Benchmark, SameTupleTwiceKeepsBothCases) {
  Graph g = fixture();
  ASSERT_TRUE(g.add_role(Role("Clerk", "sales")));
  AiLearningContext c = context_for(g, R"({"name":"r","projections":{"cep_eval_dataset":{"families":["AuthorityBench"]}}})");
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("", files);
  ASSERT_TRUE(generate_cep_eval_dataset(c, sink));
  auto manifest = *json::parse(files.at("dataset.json"));
  const auto& refs = manifest.as_object().at("case_refs").as_array();
  ASSERT_EQ(refs.size(), 6u);
  std::set<std::string> unique;
  for (const auto& r : refs) unique.insert(r.as_string());
  EXPECT_EQ(unique.size(), refs.size());
  size_t case_files = 0;
  // rfind("cases/", 0) == 0 picks the paths that start with cases/, and the bool adds as 0 or 1.
  for (const auto& [path, text] : files) case_files += path.rfind("cases/", 0) == 0;
  EXPECT_EQ(case_files, refs.size());
}

}  // namespace
}  // namespace mq::projection::ai_learning
