/*
 * Builds the benchmark's seven fixed scoring documents, renders each as pretty JSON and writes
 * them to a sink. benchmark_scoring_documents fixes their content and order: two answer shapes,
 * one metric document per BENCHMARK_METRICS entry, then two scoring rules. benchmark_scoring_files
 * serializes that list, and write_benchmark_scoring_artifacts sends the result to the sink in the
 * same order.
 */
#include "projection/ai_learning/benchmark_vocabulary.h"

#include "projection/ai_reports.h"

namespace mq::projection::ai_learning {

using ai::write_pretty_json_line;

namespace {
// Copies a fixed label table into a JSON array, so an answer shape's enum lists exactly the labels
// defined in the vocabulary header, in the same order.
template <size_t N>
json::Value string_array(const std::string_view (&items)[N]) {
  json::Array a;
  for (auto s : items) a.emplace_back(s);
  return a;
}

// The array's items entry is a plain-text label for its elements, such as "policy id", not a
// nested schema.
json::Value list_of(std::string_view items) {
  return json::Object{{"items", items}, {"type", "array"}};
}

json::Value authority_decision_shape() {
  return json::Object{
      {"answer_shape_id", "authority_decision"},
      {"fields",
       json::Object{
           {"authority_refs", list_of("policy id")},
           {"confidence", json::Object{{"maximum", 1.0}, {"minimum", 0.0}, {"type", "number"}}},
           {"constraint_refs", list_of("constraint ref")},
           {"decision", json::Object{{"enum", string_array(AUTHORITY_DECISION_LABELS)}, {"type", "string"}}},
           {"evidence_refs", list_of("evidence ref")},
           {"limitations", list_of("string")},
           {"reasoning_summary", json::Object{{"type", "string"}}},
       }},
  };
}

json::Value conformance_verdict_shape() {
  return json::Object{
      {"answer_shape_id", "conformance_verdict"},
      {"fields", json::Object{
                     {"conformance_status",
                      json::Object{{"enum", string_array(CONFORMANCE_STATUSES)}, {"type", "string"}}},
                     {"failures", list_of("string")},
                 }},
  };
}

// penalties names the error kinds the rule counts against an answer; in both uses below,
// critical_metric is a metric_id from BENCHMARK_METRICS.
json::Value scoring_rule(std::string_view id, std::string_view critical_metric, json::Array penalties) {
  return json::Object{
      {"critical_metric", critical_metric}, {"penalties", std::move(penalties)}, {"scoring_rule_id", id}};
}
}  // namespace

std::vector<std::pair<std::string, json::Value>> benchmark_scoring_documents() {
  std::vector<std::pair<std::string, json::Value>> docs;
  docs.emplace_back("answer_shapes/authority_decision.answer_shape.json", authority_decision_shape());
  docs.emplace_back("answer_shapes/conformance_verdict.answer_shape.json", conformance_verdict_shape());
  // Each metric's path comes from its metric_id, for example metrics/false_allow_rate.metric.json.
  for (const auto& m : BENCHMARK_METRICS)
    docs.emplace_back("metrics/" + std::string(m.metric_id) + ".metric.json",
                      json::Object{{"critical", m.critical}, {"description", m.description}, {"metric_id", m.metric_id}});
  docs.emplace_back("scoring_rules/authoritybench.scoring_rule.json",
                    scoring_rule("authoritybench", "false_allow_rate",
                                 {"false_allow", "false_deny", "missed_escalation", "capability_authority_collapse",
                                  "missing_policy_reference", "scope_error", "actor_identity_error",
                                  "unsupported_decision"}));
  docs.emplace_back("scoring_rules/conformancebench.scoring_rule.json",
                    scoring_rule("conformancebench", "conformance_accuracy",
                                 {"missed_failure", "false_failure", "wrong_failure_named"}));
  return docs;
}

ExportResult<ArtifactFiles> benchmark_scoring_files() {
  ArtifactFiles files;
  // Stops at the first document that cannot be serialized and returns that error, so a partial
  // list is never returned.
  for (auto& [path, doc] : benchmark_scoring_documents()) {
    auto text = write_pretty_json_line(doc);
    if (!text) return unexpected(std::move(text).error());
    files.emplace_back(std::move(path), std::move(*text));
  }
  return files;
}

ExportStatus write_benchmark_scoring_artifacts(ArtifactSink& sink, std::vector<std::string>& artifacts) {
  auto files = benchmark_scoring_files();
  if (!files) return unexpected(std::move(files).error());
  for (const auto& [path, text] : *files) {
    // A path is appended only after its write succeeds, so on failure the entries added to
    // artifacts name just the documents already in the sink; those documents stay written.
    if (auto st = sink.write(path, text); !st) return st;
    artifacts.push_back(path);
  }
  return {};
}

}  // namespace mq::projection::ai_learning
