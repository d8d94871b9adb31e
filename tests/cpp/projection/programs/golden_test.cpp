/*
 * Runs the BAML, DSPy and ZenML exporters over one small graph and authority config and checks
 * what they produce. It compares every generated file with golden copies on disk and checks that
 * repeat runs give identical bytes. It also checks the order and names of the generated test
 * cases, each error message, and that statement-like model text stays inside its strings. The run
 * helper builds an export request from optional recipe and config text, collects files through an
 * in-memory sink and turns a failed status into its message. Golden files are keyed by their path
 * relative to each generator's directory, and they are rewritten instead of compared when the
 * environment variable asks for it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "projection/ai_context.h"
#include "projection/program_inputs.h"
#include "projection/baml/export.h"
#include "projection/baml/model.h"
#include "projection/dspy/export.h"
#include "projection/zenml/export.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

namespace baml = projection::baml;
namespace dspy = projection::dspy;
namespace zenml = projection::zenml;

// Reading invoices is permitted, voiding prohibited; "bare" names no action,
// role or resource and has no description. Reading an Order is unknown.
constexpr const char* kConfig = R"({
  "resolver_semantics_version": "1.0",
  "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"], "scoring_rules": {}, "hash": "ph"},
  "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"}, "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
  "fact_sources": [],
  "fact_transforms": [],
  "authority_packs": [
    {"id": "core", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "default", "hash": "kh", "policies": [
      {"policy_id": "read-invoices", "modality": "Permission", "priority": 1, "applies_to": {"action": "read", "resource.type": "Invoice"}, "semantics_version": "1.0", "description": "Clerks read invoices"},
      {"policy_id": "no-void", "modality": "Prohibition", "priority": 5, "applies_to": {"action": "void_invoice"}, "semantics_version": "1.0"},
      {"policy_id": "bare", "modality": "Permission", "priority": 1, "applies_to": {"channel": "web"}, "semantics_version": "1.0"}
    ]}
  ],
  "strict_mode": false,
  "compatibility_lowering_version": "1",
  "resolver_version": "r1"
})";

// A fixed creation time is passed to every export so the output never depends on the clock, which
// the byte-for-byte golden comparison relies on.
constexpr const char* kCreated = "2026-01-01T00:00:00Z";

// Two roles and two resource types give four role/resource pairs. With the config's two actions
// (read and void_invoice), that makes eight authority cases. Each add is checked so a rejected
// fixture fails the test.
Graph fixture() {
  Graph g;
  EXPECT_TRUE(g.add_entity(Entity("Shop", "default")) && g.add_entity(Entity("Bank", "default")));
  EXPECT_TRUE(g.add_role(Role("Clerk", "default")) && g.add_role(Role("Manager", "default")));
  EXPECT_TRUE(g.add_resource(Resource("Invoice", unit_for_symbol("USD"), "default")) &&
              g.add_resource(Resource("Order", unit_for_symbol("USD"), "default")));
  return g;
}

using Engine = projection::ExportStatus (*)(const Graph&, const ai::AiExportRequest&, projection::ArtifactSink&);

// On success error stays empty. The error tests also expect files to stay empty when the export
// fails.
struct Output {
  projection::ArtifactMap files;
  std::string error;
};

// A null recipe or config becomes an absent optional, not an empty string. This is how the error
// tests drop the authority config while keeping the default model reference and creation time.
Output run(Engine engine, const Graph& g, const char* recipe = nullptr, const char* config = kConfig,
        std::string model_ref = "<in-memory>") {
  Output r;
  auto sink = projection::ArtifactSink::in_memory("", r.files);
  auto st = engine(g,
                   {recipe ? std::optional<std::string_view>(recipe) : std::nullopt,
                    config ? std::optional<std::string_view>(config) : std::nullopt, std::move(model_ref),
                    std::nullopt, std::string(kCreated)},
                   sink);
  // Only a failing status fills error, so an empty error string is the success check used
  // throughout.
  if (!st) r.error = st.error().message();
  return r;
}

// The whole output of each generator for the fixture, byte for byte, is kept
// under golden/<generator>/ beside this file. Run the suite with
// MARROWQUILL_REWRITE_GOLDEN=1 to write the current output there instead of
// comparing (then review the difference before committing it).
std::filesystem::path golden_root() { return std::filesystem::path(__FILE__).parent_path() / "golden"; }

// Only the exact value "1" turns rewriting on. An unset variable, "0" or "true" all mean compare.
bool rewriting() {
  const char* v = std::getenv("MARROWQUILL_REWRITE_GOLDEN");
  return v && std::string_view(v) == "1";
}

// Binary mode keeps line endings as stored, so the comparison sees the exact bytes the generator
// wrote.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden files of one generator: path (with '/') and contents, by path.
std::map<std::string, std::string> goldens_of(std::string_view generator) {
  // The result is ordered by relative path, and generic_string uses '/' on every platform, so the
  // keys line up with the exporter's artifact paths.
  std::map<std::string, std::string> out;
  const std::filesystem::path dir = golden_root() / generator;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    out.emplace(entry.path().lexically_relative(dir).generic_string(), read_file(entry.path()));
  }
  return out;
}

void rewrite(std::string_view generator, const projection::ArtifactMap& files) {
  const std::filesystem::path dir = golden_root() / generator;
  // The old directory is removed first so that files the generator no longer produces do not
  // linger as stale goldens.
  std::filesystem::remove_all(dir);
  for (const auto& [path, contents] : files) {
    std::filesystem::create_directories((dir / path).parent_path());
    std::ofstream(dir / path, std::ios::binary) << contents;
  }
}

// When rewriting, the goldens are written before they are read back, so that run compares the
// output with itself and passes. The diff on disk is what gets reviewed.
TEST(ProgramGoldens, EveryFileOfTheThreeGenerators) {
  Graph g = fixture();
  const std::pair<std::string_view, Engine> engines[] = {
      {"baml", &baml::export_baml}, {"dspy", &dspy::export_dspy}, {"zenml", &zenml::export_zenml}};
  size_t compared = 0;
  for (const auto& [name, engine] : engines) {
    Output r = run(engine, g);
    ASSERT_EQ(r.error, "") << name;
    if (rewriting()) rewrite(name, r.files);
    std::vector<std::string> expected_paths;
    // Every golden file must be produced with identical contents. A missing path stops this
    // generator with a fatal assertion.
    for (const auto& [path, contents] : goldens_of(name)) {
      expected_paths.push_back(path);
      auto it = r.files.find(path);
      ASSERT_NE(it, r.files.end()) << path;
      EXPECT_EQ(it->second, contents) << name << " " << path;
      ++compared;
    }
    std::vector<std::string> paths;
    for (const auto& [path, contents] : r.files) paths.push_back(path);
    // This comparison catches generated files that have no golden copy, which the loop above
    // cannot see.
    EXPECT_EQ(paths, expected_paths) << name;
  }
  // Sixteen golden files across the three generators. A golden directory that lost or gained files
  // changes this count even if each comparison passed.
  EXPECT_EQ(compared, 16u);
}

// Two independent runs per exporter must yield equal artifact maps, so nothing such as iteration
// order or time may leak into the output.
TEST(ProgramGoldens, SameInputsSameBytes) {
  Graph g = fixture();
  for (Engine engine : {Engine(&baml::export_baml), Engine(&dspy::export_dspy), Engine(&zenml::export_zenml)})
    EXPECT_EQ(run(engine, g).files, run(engine, g).files);
}

TEST(ProgramInputs, PolicySummaryLines) {
  struct Case {
    ai::PolicySummary summary;
    std::string line;
  };
  // The format is id, bracketed modality, priority and the set fields in role, action, resource
  // order. With no fields the braces enclose two spaces, and an empty description adds no ": "
  // suffix.
  const Case cases[] = {
      {{.policy_id = "p", .modality = "Permission", .priority = 3}, "p [Permission] (priority 3) applies to {  }"},
      {{.policy_id = "p", .modality = "Override", .action = "read", .actor_role = "Clerk", .resource_type = "Doc",
        .description = "d", .priority = -2},
       "p [Override] (priority -2) applies to { role=Clerk, action=read, resource=Doc }: d"},
      {{.policy_id = "p", .modality = "Obligation", .resource_type = "Doc", .description = "", .priority = 0},
       "p [Obligation] (priority 0) applies to { resource=Doc }"},
      {{.policy_id = "p", .modality = "Prohibition", .actor_role = "R", .priority = 1},
       "p [Prohibition] (priority 1) applies to { role=R }"},
  };
  for (const auto& c : cases) EXPECT_EQ(ai::policy_summary_line(c.summary), c.line);
}

// Of the eight cases, reading an Order has no matching policy and so is unknown. By default those
// two are dropped, leaving six, sorted by label, then role, action and resource.
TEST(ProgramTests, KeptCasesInLabelRoleActionResourceOrder) {
  Graph g = fixture();
  auto context = ai::prepare_ai_learning(g, std::nullopt, kConfig, "<in-memory>", std::nullopt, std::string(kCreated));
  ASSERT_TRUE(context);
  auto capability = baml::build_baml_capability(*context);
  ASSERT_TRUE(capability);
  std::vector<std::string> names;
  for (const auto& t : capability->tests) names.push_back(t.name);
  ASSERT_EQ(names.size(), 6u);
  // Only the first name is pinned in full; the rest are checked by prefix, which excludes the
  // trailing tag.
  EXPECT_EQ(names[0], "t_allow_Clerk_read_Invoice_54c182b0");
  EXPECT_EQ(names[1].rfind("t_allow_Manager_read_Invoice_", 0), 0u);
  EXPECT_EQ(names[2].rfind("t_deny_Clerk_void_invoice_Invoice_", 0), 0u);
  EXPECT_EQ(names[5].rfind("t_deny_Manager_void_invoice_Order_", 0), 0u);
  EXPECT_EQ(capability->tests[0].policy_ids, std::vector<std::string>{"read-invoices"});

  // With include_unknown the two unknown cases are kept and sort after every allow and deny case,
  // at indexes 6 and 7.
  auto all = ai::prepare_ai_learning(g, R"({"name": "r", "projections": {"baml": {"include_unknown": true}}})",
                                     kConfig, "<in-memory>", std::nullopt, std::string(kCreated));
  ASSERT_TRUE(all);
  auto with_unknown = baml::build_baml_capability(*all);
  ASSERT_EQ(with_unknown->tests.size(), 8u);
  EXPECT_EQ(with_unknown->tests[6].name.rfind("t_unknown_Clerk_read_Order_", 0), 0u);
  EXPECT_EQ(with_unknown->tests[7].name.rfind("t_unknown_Manager_read_Order_", 0), 0u);
}

TEST(ProgramErrors, EveryText) {
  Graph g = fixture();
  Graph empty;
  // The authority config is required even when the recipe disables the generator, as the dspy case
  // with enabled false shows.
  const std::string grounded =
      " requires resolver-grounded labels: provide an authority environment via --authority-config or the "
      "recipe's 'authority_config' field";
  // Its one policy names the resource type "Nothing", which the fixture lacks, so every case it
  // yields is unknown.
  constexpr const char* kOnlyUnknown = R"({
    "resolver_semantics_version": "1.0",
    "specificity_profile": {"id": "default", "dimensions": ["resource"], "scoring_rules": {}, "hash": "ph"},
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"}, "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [], "fact_transforms": [],
    "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "default", "hash": "kh", "policies": [
      {"policy_id": "read-nothing", "modality": "Permission", "priority": 1, "applies_to": {"action": "read", "resource.type": "Nothing"}, "semantics_version": "1.0"}]}],
    "strict_mode": false, "compatibility_lowering_version": "1", "resolver_version": "r1"})";
  const std::string decisive =
      " projection requires at least one decisive authority case (allow/deny/escalate); the provided authority "
      "environment produced only 'unknown' tuples";
  struct Case {
    Engine engine;
    const Graph* graph;
    const char* recipe;
    const char* config;
    std::string error;
  };
  // The reserved-name cases use the unknown-only config yet report the name error, so the names
  // are checked before the decisive-case rule. An empty graph with the full config fails
  // differently per generator: baml reports no action, dspy no decisive case.
  const Case cases[] = {
      {&baml::export_baml, &g, nullptr, nullptr, "baml" + grounded},
      {&dspy::export_dspy, &g, R"({"name": "r", "projections": {"dspy": {"enabled": false}}})", nullptr,
       "dspy" + grounded},
      {&zenml::export_zenml, &g, nullptr, nullptr, "zenml" + grounded},
      {&baml::export_baml, &empty, nullptr, kConfig,
       "baml projection requires at least one authority policy action; the provided authority environment "
       "declares none"},
      {&dspy::export_dspy, &g, nullptr, kOnlyUnknown, "dspy" + decisive},
      {&zenml::export_zenml, &g, nullptr, kOnlyUnknown, "zenml" + decisive},
      {&dspy::export_dspy, &empty, nullptr, kConfig, "dspy" + decisive},
      {&dspy::export_dspy, &g, R"({"name": "r", "projections": {"dspy": {"signature_name": "super"}}})",
       kOnlyUnknown, "dspy signature_name 'super' is a reserved Python name (keyword or a name the generated program uses)"},
      {&zenml::export_zenml, &g, R"({"name": "r", "projections": {"zenml": {"pipeline_name": "main"}}})",
       kOnlyUnknown, "zenml pipeline_name 'main' is a reserved Python name (keyword or a name the generated pipeline uses)"},
      {&zenml::export_zenml, &g, R"({"name": "r", "projections": {"zenml": {"pipeline_name": "9x"}}})", kConfig,
       "zenml pipeline_name '9x' is not a valid Python identifier (letters, digits, and underscore; must not start "
       "with a digit)"},
      {&baml::export_baml, &g, nullptr, "{", "invalid authority config: "},
  };
  // Each case runs with the default model reference, and only the graph, recipe and config differ.
  for (const auto& c : cases) {
    Output r = run(c.engine, *c.graph, c.recipe, c.config);
    // A text ending in ": " is a prefix (the reader's message follows).
    if (c.error.ends_with(": "))
      EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    else
      EXPECT_EQ(r.error, c.error);
    // A failed export must leave no partial output behind.
    EXPECT_TRUE(r.files.empty()) << c.error;
  }
  // include_unknown removes the decisive-case requirement, so the unknown-only config now
  // succeeds. The label list in program.py then ends with "unknown".
  auto unknown_ok = run(&dspy::export_dspy, g,
                        R"({"name": "r", "projections": {"dspy": {"include_unknown": true}}})", kOnlyUnknown);
  EXPECT_EQ(unknown_ok.error, "");
  EXPECT_NE(unknown_ok.files.at("program.py").find("\"escalate\", \"reject\", \"unknown\"]"), std::string::npos);
}

TEST(ProgramGoldens, ModelTextStaysInsideItsStrings) {
  Graph g = fixture();
  // The model reference is escaped exactly as in the docstring escaping test, so the quotes and
  // statement stay inside the DSPy docstring.
  auto dspy_files = run(&dspy::export_dspy, g, nullptr, kConfig, "\"\"; import os; print(\"X\"); _ = \"\"").files;
  EXPECT_NE(dspy_files.at("program.py").find("    \"\\\"\\\"; import os; print(\\\"X\\\"); _ = \\\"\\\"\" domain model."),
            std::string::npos);
  auto zenml_files = run(&zenml::export_zenml, g, nullptr, kConfig, "coding:unicode_escape x").files;
  // The header comment passes through the comment rule: "coding:" gains a space, so run.py cannot
  // declare an encoding.
  EXPECT_EQ(zenml_files.at("run.py").rfind("# Generated by Marrowquill (`--format zenml`) from coding :unicode_escape x.\n", 0), 0u);
  // requirements.txt must not carry the raw text either.
  EXPECT_EQ(zenml_files.at("requirements.txt").find("coding:"), std::string::npos);
  auto baml_files = run(&baml::export_baml, g, nullptr, kConfig, "#\"# {{ x }}").files;
  // In BAML the '#' and '{{' characters are emitted as template expressions that print them
  // literally, so the model text cannot end the string or open a template block. The README shows
  // the text unchanged inside backticks.
  EXPECT_NE(baml_files.at("baml_src/functions.baml").find(
                "service for the \"{{ '#' }}\"{{ '#' }} {{ '{{' }} x }}\" domain."),
            std::string::npos);
  EXPECT_NE(baml_files.at("README.md").find("`#\"# {{ x }}`"), std::string::npos);
}

}  // namespace
}  // namespace mq
