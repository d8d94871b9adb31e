/*
 * Turns the datasets built in model.cpp into listed files. The LLM dataset becomes JSONL split
 * files and reports. The graph dataset becomes graph JSON, CSV, label, mask and sample files. The
 * benchmark becomes per-case and answer-key files. Each render function adds files to a
 * ListedFiles in a fixed sequence and returns the first error from add_json, add_result or the
 * scoring files. Validation and coverage reports are filled from the dataset's counts. The
 * generation report is built last from files.paths() taken before it is added, so it lists every
 * file written before it. The datasets themselves are only read.
 */
#include "projection/ai_learning/render.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "projection/ai_learning/listed_files.h"
#include "support/json_write.h"

namespace mq::projection::ai_learning {

using ai::AiLearningContext;
using ai::CoverageReport;
using ai::GenerationReport;
using ai::GraphMlProjection;
using ai::LlmProjection;
using ai::ValidationReport;
using ai::build_provenance;
using ai::dataset_generation_report;

namespace {

// System message placed first in every chat row, so changing it changes every LLM record.
constexpr std::string_view kSystemText =
    "You are an assistant that answers questions about an organization's domain model. Answer only from the "
    "model; if the model does not contain enough information, say so.";

// The report's known limitations are fixed texts of its output, kept word
// for word; the sections they cite are in documents outside this model.
constexpr std::string_view kKnownLimitations[] = {
    "RealityGapBench deferred to first follow-up: requires an observed-state ref (CEP-0009 §7.3); derivable via "
    "spec-sanctioned mutation_generation (§31.2).",
    "SettlementBench deferred: needs completion claims / consequence records / evidence streams (§9.3) not present "
    "in .qel.",
    "AffordanceBench deferred: needs capability/payment/current-state context (§11.3) not present in .qel.",
    "CapabilityBench deferred: needs settlement history under variation (§10.3).",
};

// NEL, U+2028 and U+2029 in UTF-8 and as JSON escapes.
struct RowBreak {
  std::string_view raw;
  std::string_view escape;
};
// Each entry pairs the raw bytes with the six-character escape written in their place.
constexpr RowBreak kRowBreaks[] = {
    {"\xC2\x85", "\\u0085"}, {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"}};

// Appends one record as a JSONL row. NEL, U+2028 and U+2029 are written as
// \u escapes: some line readers (Python's str.splitlines()) end a line at
// them, which would split the row. Outside strings the compact text is
// ASCII, and their UTF-8 byte patterns cannot occur inside another
// character, so replacing the patterns touches only those characters.
void append_jsonl_row(std::string& out, const json::Value& record) {
  const std::string text = json::to_compact(record);
  const std::string_view view(text);
  size_t done = 0;
  for (size_t at = view.find_first_of("\xC2\xE2"); at != std::string_view::npos;
       at = view.find_first_of("\xC2\xE2", at + 1)) {
    const auto* hit = std::find_if(std::begin(kRowBreaks), std::end(kRowBreaks),
                                   [&](const RowBreak& b) { return view.substr(at, b.raw.size()) == b.raw; });
    if (hit == std::end(kRowBreaks)) continue;
    out.append(view.substr(done, at - done)).append(hit->escape);
    done = at + hit->raw.size();
  }
  out.append(view.substr(done));
  out += '\n';
}

// Builds a JSON array of strings from any range whose items convert to string_view: vectors, sets
// or the fixed text array.
template <class Range>
json::Value strings(const Range& items) {
  json::Array a;
  for (const auto& s : items) a.emplace_back(std::string_view(s));
  return a;
}

// Turns a name-to-count map into a JSON object with one key per entry.
json::Value counts_object(const std::map<std::string, uint64_t>& counts) {
  json::Object o;
  for (const auto& [k, n] : counts) o.insert_or_assign(k, n);
  return o;
}

// One JSON object per sample, with the same fields for positives and negatives.
json::Value sample_json(const GraphMlSample& s) {
  return json::Object{
      {"applicable_policies", strings(s.applicable_policies)},
      {"label", s.label},
      {"operation", s.operation},
      {"reason", s.reason},
      {"resolver_reason_code", s.resolver_reason_code},
      {"resource_ref", s.resource_ref},
      {"role_ref", s.role_ref},
      {"sample_id", s.sample_id},
  };
}

// Joins the fields with commas, each passed through csv_field, and ends the row with a newline; an
// empty list gives just the newline.
std::string csv_row(std::initializer_list<std::string_view> fields) {
  std::string row;
  bool first = true;
  for (auto f : fields) {
    if (!first) row += ',';
    first = false;
    row += csv_field(f);
  }
  row += '\n';
  return row;
}

// Each row is a three-message chat: the fixed system text, the question as user and the answer as
// assistant. The metadata carries the id, split, family, template, the label or null when there is
// none, and provenance built from the record's source refs.
json::Value record_line(const AiLearningContext& ctx, const LlmRecord& r) {
  auto message = [](std::string_view content, std::string_view role) {
    return json::Object{{"content", content}, {"role", role}};
  };
  return json::Object{
      {"messages", json::Array{message(kSystemText, "system"), message(r.question, "user"),
                               message(r.answer, "assistant")}},
      {"metadata",
       json::Object{
           {"family", r.family},
           {"label", r.label ? json::Value(*r.label) : json::Value()},
           {"provenance", build_provenance(ctx, r.source_refs, r.generation_method, r.review_status).to_json_value()},
           {"record_id", r.record_id},
           {"split", r.split},
           {"template_id", r.template_id},
       }},
  };
}

}  // namespace

// Fields without a comma, quote or line break are returned unchanged. Other fields are wrapped in
// quotes with each inner quote doubled, so a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  // A bare carriage return also ends a row for CSV readers, so it is quoted too.
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

ExportResult<ArtifactFiles> render_llm_dataset(const AiLearningContext& ctx, const LlmDataset& d) {
  const LlmProjection& recipe = ctx.recipe.projections.llm_dataset;
  // All three splits start with empty text so each split file is written even when no record went
  // there; records are appended to their split's bucket in accepted order.
  std::map<std::string, std::string> buckets{{"test", ""}, {"train", ""}, {"validation", ""}};
  std::map<std::string, uint64_t> family_counts, split_counts;
  std::set<std::string> covered_refs;
  for (const LlmRecord& r : d.accepted) {
    std::string& bucket = buckets[r.split];
    append_jsonl_row(bucket, record_line(ctx, r));
    ++family_counts[r.family];
    ++split_counts[r.split];
    // Covered refs are the source refs of accepted records only; known refs not among them become
    // the coverage report's gaps.
    covered_refs.insert(r.source_refs.begin(), r.source_refs.end());
  }

  ListedFiles files;
  for (const auto& [split, text] : buckets) files.add(split + ".jsonl", text);

  // The manifest counts accepted records only. It lists the families the recipe asked for, whether
  // or not any record came from them.
  json::Value manifest = json::Object{
      {"dataset_kind", "llm_dataset"},
      {"families", strings(recipe.families)},
      {"format", recipe.format},
      {"provenance", build_provenance(ctx, {}, "template_generation", "unreviewed").to_json_value()},
      {"record_count", d.accepted.size()},
      {"splits", counts_object(split_counts)},
  };
  if (auto st = files.add_json("dataset_manifest.json", manifest); !st) return unexpected(std::move(st).error());

  // The status is passed here; rejected records are reported as rejected artifacts and counted,
  // not as failed requirements.
  ValidationReport validation{
      .projection_kind = "llm_dataset",
      .status = "passed",
      .requirements_passed = d.accepted.size(),
      .warnings = d.warnings,
      .rejected_artifacts = d.rejected,
  };
  // The at() reads require all three reason keys, which build_llm_dataset seeds; a map without one
  // would throw std::out_of_range.
  validation.extra = {
      {"rows_generated", d.generated},
      {"rows_accepted", d.accepted.size()},
      {"rows_rejected", d.rejected.size()},
      {"duplicate_exact_count", d.rejection_counts.at("duplicate_exact")},
      {"unsupported_reference_count", d.rejection_counts.at("unsupported_reference")},
      {"resolver_disagreement_count", d.rejection_counts.at("resolver_disagreement")},
      {"family_counts", counts_object(family_counts)},
      {"split_counts", counts_object(split_counts)},
  };
  if (auto st = files.add_result("validation_report.json", validation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  CoverageReport coverage{.projection_kind = "llm_dataset"};
  coverage.counters = {
      {"source_coverage", json::Object{{"covered_refs", covered_refs.size()}, {"known_refs", d.known_refs.size()}}},
      {"family_counts", counts_object(family_counts)},
  };
  for (const auto& ref : d.known_refs)
    if (!covered_refs.count(ref)) coverage.known_gaps.push_back(ref);
  if (auto st = files.add_result("coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // Built from the paths added so far, so it lists the split files, the manifest and the two
  // reports but not itself.
  GenerationReport generation = dataset_generation_report(
      ctx, "llm_dataset", files.paths(), recipe.families, {"authority_resolver", "template_generation"}, d.warnings);
  if (auto st = files.add_result("generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  return std::move(files).take();
}

ExportResult<ArtifactFiles> render_graph_ml_dataset(const AiLearningContext& ctx, const GraphMlDataset& d) {
  const GraphMlProjection& recipe = ctx.recipe.projections.graph_ml_dataset;
  std::set<std::string> tasks(recipe.tasks.begin(), recipe.tasks.end());
  bool violations = tasks.count("policy_violation_detection") > 0;
  const std::vector<GraphMlNode>& nodes = d.nodes;
  const std::vector<GraphMlEdge>& kept = d.edges;
  const std::vector<GraphMlSample>& positives = d.positives;
  const std::vector<GraphMlSample>& negatives = d.negatives;
  const std::vector<ai::RejectedArtifact>& rejected = d.rejected;
  const std::vector<std::string>& warnings = d.warnings;

  json::Object labels;
  // Each label section appears only when its task is in the recipe; node classification labels
  // each node with its node type.
  if (tasks.count("node_classification")) {
    json::Object::Items classes;
    for (const auto& n : nodes) classes.emplace_back(n.node_id, n.node_type);
    labels.insert_or_assign("node_classification", json::Object::from_unsorted(std::move(classes)));
  }
  // Link prediction takes every kept edge as a positive and points to negative_samples.json, the
  // same file the violation-detection labels reference.
  if (tasks.count("link_prediction")) {
    json::Array ids;
    for (const auto& e : kept) ids.emplace_back(e.edge_id);
    labels.insert_or_assign("link_prediction", json::Object{{"negative_samples_ref", "negative_samples.json"},
                                                            {"positive_edges", std::move(ids)}});
  }
  if (violations)
    labels.insert_or_assign("policy_violation_detection",
                            json::Object{{"negative_count", negatives.size()},
                                         {"positive_count", positives.size()},
                                         {"samples_ref", "negative_samples.json"}});

  ListedFiles files;

  json::Array edge_values, node_values;
  for (const auto& e : kept) {
    json::Object o{{"edge_id", e.edge_id}, {"edge_type", e.edge_type}, {"source", e.source}, {"target", e.target}};
    // Edges with no attributes, such as role assignments, get no attributes key; flows and
    // relations carry theirs.
    if (!e.attributes.empty()) {
      json::Object attributes;
      for (const auto& [k, v] : e.attributes) attributes.insert_or_assign(k, v);
      o.insert_or_assign("attributes", std::move(attributes));
    }
    edge_values.emplace_back(std::move(o));
  }
  for (const auto& n : nodes)
    node_values.emplace_back(
        json::Object{{"name", n.name}, {"namespace", n.ns}, {"node_id", n.node_id}, {"node_type", n.node_type}});
  json::Value graph_doc = json::Object{
      {"edges", std::move(edge_values)},
      {"features", json::Object{{"edge", json::Array{"edge_type"}},
                                {"node", json::Array{"node_type", "namespace"}},
                                {"note", "categorical only; no invented numeric features in v0"}}},
      {"nodes", std::move(node_values)},
      {"provenance", build_provenance(ctx, {}, "graph_export", "unreviewed").to_json_value()},
  };
  if (auto st = files.add_json("graph.json", graph_doc); !st) return unexpected(std::move(st).error());

  // Both CSVs have a fixed header and one row per node or kept edge, in the same order as
  // graph.json; edge attributes are not written to the CSV.
  std::string nodes_csv = "node_id,name,node_type,namespace\n";
  for (const auto& n : nodes) nodes_csv += csv_row({n.node_id, n.name, n.node_type, n.ns});
  files.add("nodes.csv", std::move(nodes_csv));
  std::string edges_csv = "edge_id,edge_type,source,target\n";
  for (const auto& e : kept) edges_csv += csv_row({e.edge_id, e.edge_type, e.source, e.target});
  files.add("edges.csv", std::move(edges_csv));

  if (auto st = files.add_json("labels.json", labels); !st) return unexpected(std::move(st).error());
  json::Object mask_doc;
  // Masks are written as built, from split name to node ids, including empty splits.
  for (const auto& [name, ids] : d.masks) mask_doc.insert_or_assign(name, strings(ids));
  if (auto st = files.add_json("masks.json", mask_doc); !st) return unexpected(std::move(st).error());

  json::Array negative_values, positive_values;
  for (const auto& s : negatives) negative_values.push_back(sample_json(s));
  for (const auto& s : positives) positive_values.push_back(sample_json(s));
  // The samples file is written for every graph dataset, and both lists are empty when the
  // violation task is off. unknown_excluded_by_default is the inverse of the recipe's
  // treat_unknown_as_negative.
  json::Value samples_doc = json::Object{
      {"negatives", std::move(negative_values)},
      {"policy", json::Object{{"max_negative_ratio", recipe.max_negative_ratio},
                              {"unknown_excluded_by_default", !recipe.treat_unknown_as_negative}}},
      {"positives", std::move(positive_values)},
      {"provenance", build_provenance(ctx, {}, "authority_resolver", "unreviewed").to_json_value()},
  };
  if (auto st = files.add_json("negative_samples.json", samples_doc); !st) return unexpected(std::move(st).error());

  json::Value manifest = json::Object{
      {"dataset_kind", "graph_ml_dataset"},
      {"edge_count", kept.size()},
      {"node_count", nodes.size()},
      {"provenance", build_provenance(ctx, {}, "graph_export", "unreviewed").to_json_value()},
      {"tasks", strings(recipe.tasks)},
  };
  if (auto st = files.add_json("dataset_manifest.json", manifest); !st) return unexpected(std::move(st).error());

  // Rejected edges count as failed requirements while the status stays passed; passed counts nodes
  // plus kept edges.
  ValidationReport validation{
      .projection_kind = "graph_ml_dataset",
      .status = "passed",
      .requirements_passed = nodes.size() + kept.size(),
      .requirements_failed = rejected.size(),
      .warnings = warnings,
      .rejected_artifacts = rejected,
  };
  validation.extra = {{"node_count", nodes.size()}, {"edge_count", kept.size()}, {"rejected_edges", rejected.size()}};
  if (auto st = files.add_result("validation_report.json", validation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // Orphans are nodes that are neither source nor target of any kept edge; they appear both as
  // known gaps and in the orphan_nodes counter.
  std::set<std::string> connected;
  for (const auto& e : kept) {
    connected.insert(e.source);
    connected.insert(e.target);
  }
  std::vector<std::string> orphans;
  for (const auto& n : nodes)
    if (!connected.count(n.node_id)) orphans.push_back(n.node_id);
  std::map<std::string, uint64_t> node_types, edge_types, reasons;
  for (const auto& n : nodes) ++node_types[n.node_type];
  for (const auto& e : kept) ++edge_types[e.edge_type];
  // Tallies the reason strings that build_graph_ml_dataset set on negatives, for example
  // forbidden_by_policy.
  for (const auto& s : negatives) ++reasons[s.reason];
  CoverageReport coverage{.projection_kind = "graph_ml_dataset", .known_gaps = orphans};
  coverage.counters = {
      {"node_type_distribution", counts_object(node_types)},
      {"edge_type_distribution", counts_object(edge_types)},
      {"negative_sample_reasons", counts_object(reasons)},
      {"negative_sample_count", negatives.size()},
      {"positive_sample_count", positives.size()},
      {"orphan_nodes", strings(orphans)},
  };
  if (auto st = files.add_result("coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // The recipe's task list stands in the families position of the generation report.
  GenerationReport generation = dataset_generation_report(ctx, "graph_ml_dataset", files.paths(), recipe.tasks,
                                                          {"graph_export", "authority_resolver"}, warnings);
  if (auto st = files.add_result("generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  return std::move(files).take();
}

ExportResult<ArtifactFiles> render_benchmark_dataset(const AiLearningContext& ctx, const BenchmarkValidation& validation) {
  const auto& families_list = ctx.recipe.projections.cep_eval_dataset.families;
  ListedFiles files;
  std::map<std::string, uint64_t> family_counts;
  json::Array case_refs;
  // Each accepted case writes a case file and an answer-key file named by its ids. case_refs
  // repeats the case paths in the same order for the manifest.
  for (const auto& r : validation.accepted) {
    if (auto st = files.add_json("cases/" + r.case_id + ".benchmark_case.json", r.case_document); !st)
      return unexpected(std::move(st).error());
    if (auto st = files.add_json("answer_keys/" + r.answer_key_id + ".answer_key.json", r.answer_key); !st)
      return unexpected(std::move(st).error());
    ++family_counts[r.family];
    case_refs.emplace_back("cases/" + r.case_id + ".benchmark_case.json");
  }
  // Shared scoring files are added after the cases; if producing them fails, rendering stops with
  // that error.
  auto scoring = benchmark_scoring_files();
  if (!scoring) return unexpected(std::move(scoring).error());
  for (auto& [path, text] : *scoring) files.add(std::move(path), std::move(text));

  // The dataset id takes the first 16 characters of the source model hash (all of it if shorter),
  // so it changes only when the hash's prefix does. difficulty_distribution is filled with the
  // per-family counts.
  json::Value manifest = json::Object{
      {"benchmark_family_refs", strings(families_list)},
      {"case_refs", std::move(case_refs)},
      {"cep_eval_schema_version", "0.1.0"},
      {"cep_version", "0.1.0"},
      {"coverage_report", "reports/coverage_report.json"},
      {"dataset_id", "marrowquill-cep-eval-" + ctx.source_model_hash.substr(0, 16)},
      {"dataset_version", "1.0.0"},
      {"difficulty_distribution", counts_object(family_counts)},
      {"distribution_profile", "ordinary_splits_v0"},
      {"generation_method", "policy_derived_generation"},
      {"known_limitations", strings(kKnownLimitations)},
      {"license", "UNLICENSED"},
      {"provenance", build_provenance(ctx, {}, "authority_resolver", "unreviewed").to_json_value()},
      {"provenance_refs", json::Array{ctx.source_model_ref, ctx.recipe_ref}},
      {"review_status", "unreviewed"},
      {"source_refs", json::Array{ctx.source_model_ref, ctx.recipe_ref}},
  };
  if (auto st = files.add_json("dataset.json", manifest); !st) return unexpected(std::move(st).error());

  // Unlike the other two datasets, any rejected case marks the benchmark validation as failed.
  ValidationReport report{
      .projection_kind = "cep_eval_dataset",
      .status = validation.rejected.empty() ? "passed" : "failed",
      .requirements_passed = validation.accepted.size(),
      .requirements_failed = validation.rejected.size(),
      .rejected_artifacts = validation.rejected,
  };
  // cases_generated is derived as accepted plus rejected, since the validation result carries no
  // separate total.
  report.extra = {
      {"anti_collapse_rules_enforced", strings(ANTI_COLLAPSE_RULES)},
      {"cases_accepted", validation.accepted.size()},
      {"cases_generated", validation.accepted.size() + validation.rejected.size()},
      {"cases_rejected", validation.rejected.size()},
      {"family_counts", counts_object(family_counts)},
      {"resolver_disagreement_count", validation.resolver_disagreements},
  };
  if (auto st = files.add_result("reports/validation_report.json", report.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // Counts the policies cited by any authority case, whether or not that case's benchmark record
  // was accepted; each uncited policy becomes a gap.
  std::set<std::string> cited;
  for (const auto& c : ctx.authority_cases) cited.insert(c.applicable_policies.begin(), c.applicable_policies.end());
  CoverageReport coverage{.projection_kind = "cep_eval_dataset"};
  coverage.counters = {
      {"family_counts", counts_object(family_counts)},
      {"policies_covered", cited.size()},
      {"policies_total", ctx.policy_summaries.size()},
  };
  for (const auto& [id, s] : ctx.policy_summaries)
    if (!cited.count(id)) coverage.known_gaps.push_back("policy '" + id + "' not exercised by any case");
  // The deferred families named in the known limitations are always reported as gaps, whatever the
  // recipe asks for.
  coverage.known_gaps.push_back("family RealityGapBench not generated (first follow-up via mutation_generation)");
  coverage.known_gaps.push_back(
      "families SettlementBench/AffordanceBench/CapabilityBench not generated (require observed-state or settlement "
      "inputs)");
  if (auto st = files.add_result("reports/coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // No warnings are passed for the benchmark; the report lists every file added before it.
  GenerationReport generation =
      dataset_generation_report(ctx, "cep_eval_dataset", files.paths(), families_list,
                                {"policy_derived_generation", "template_generation"}, {});
  if (auto st = files.add_result("reports/generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  return std::move(files).take();
}

}  // namespace mq::projection::ai_learning
