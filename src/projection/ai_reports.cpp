/*
 * Turns the AI-learning report structs into text. The three reports are written key by key with a
 * pretty-style writer, so their fields appear in the fixed order of the calls. Provenance becomes
 * a JSON value for its caller to place. Each text ends with one line feed, and every path shown
 * puts the text in the result rather than an error.
 */
#include "projection/ai_reports.h"

#include "support/json_write.h"

namespace mq::ai {

namespace {
// Copies the strings into a JSON array in vector order.
json::Value strings(const std::vector<std::string>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

// The key is written even when the list is empty, which gives an empty array, so every list key is
// present in the output.
void string_list(json::Writer& w, std::string_view key, const std::vector<std::string>& items) {
  w.key(key).begin_array();
  for (const auto& s : items) w.string(s);
  w.end_array();
}

// The writers cannot fail today; the error path stays so callers keep
// handling "serialization failed: " if the writer ever refuses a value.
std::string finish(json::Writer& w) {
  // One trailing line feed follows the closing brace.
  std::string out = w.take();
  out += '\n';
  return out;
}
}  // namespace

json::Value DatasetProvenance::to_json_value() const {
  return json::Object{
      {"source_model_ref", source_model_ref},
      {"source_model_hash", source_model_hash},
      {"source_refs", strings(source_refs)},
      {"generation_method", generation_method},
      {"generator_version", generator_version},
      {"recipe_ref", recipe_ref},
      {"recipe_hash", recipe_hash},
      {"seed", seed},
      {"created_at", created_at},
      {"validation_status", validation_status},
      {"review_status", review_status},
  };
}

ExportResult<std::string> GenerationReport::to_pretty_json() const {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("projection_kind").string(projection_kind);
  w.key("recipe_ref").string(recipe_ref);
  w.key("recipe_hash").string(recipe_hash);
  w.key("source_model_ref").string(source_model_ref);
  w.key("source_model_hash").string(source_model_hash);
  w.key("generator_version").string(generator_version);
  w.key("seed").u64(seed);
  w.key("started_at").string(started_at);
  w.key("completed_at").string(completed_at);
  string_list(w, "artifacts_generated", artifacts_generated);
  string_list(w, "families_generated", families_generated);
  string_list(w, "generation_methods_used", generation_methods_used);
  string_list(w, "warnings", warnings);
  string_list(w, "errors", errors);
  w.end_object();
  return finish(w);
}

ExportResult<std::string> ValidationReport::to_pretty_json() const {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("projection_kind").string(projection_kind);
  w.key("status").string(status);
  w.key("requirements_passed").u64(requirements_passed);
  w.key("requirements_failed").u64(requirements_failed);
  string_list(w, "warnings", warnings);
  string_list(w, "errors", errors);
  w.key("rejected_artifacts").begin_array();
  for (const auto& r : rejected_artifacts) {
    w.begin_object();
    w.key("artifact_id").string(r.artifact_id);
    w.key("reason").string(r.reason);
    w.end_object();
  }
  w.end_array();
  string_list(w, "repair_recommendations", repair_recommendations);
  // Extra members follow repair_recommendations, after all the fixed keys, in the iteration order
  // of extra.
  for (const auto& [k, v] : extra) w.key(k).value(v);
  w.end_object();
  return finish(w);
}

ExportResult<std::string> CoverageReport::to_pretty_json() const {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("projection_kind").string(projection_kind);
  // Counters sit between projection_kind and known_gaps, in the iteration order of counters.
  for (const auto& [k, v] : counters) w.key(k).value(v);
  string_list(w, "known_gaps", known_gaps);
  w.end_object();
  return finish(w);
}

// Unlike the three writers above, this formats a whole json::Value through json::to_pretty, so the
// key order follows the value.
ExportResult<std::string> write_pretty_json_line(const json::Value& v) {
  std::string out = json::to_pretty(v);
  out += '\n';
  return out;
}

}  // namespace mq::ai
