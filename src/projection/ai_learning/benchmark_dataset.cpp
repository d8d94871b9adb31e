/*
 * Builds the cep_eval benchmark dataset from a prepared learning context. One AuthorityBench case
 * is made per resolver-decided authority case. ConformanceBench cases are made by copying the
 * first AuthorityBench case document, either unchanged or with one required piece removed or
 * corrupted. Every candidate is checked against the required-field lists and a fresh label index;
 * accepted cases with duplicate ids get new ids before anything is written. Case and answer-key
 * files go out first, then the scoring artifacts, the manifest, and the validation, coverage and
 * generation reports. Everything is written through one ListedFiles, so later artifacts can list
 * the paths written before them.
 */
#include "projection/ai_learning/benchmark_dataset.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "projection/ai_learning/listed_files.h"
#include "support/digests.h"
#include "support/json_pointer.h"

namespace mq::ai {

namespace {

// These are the members every case envelope must have, and each missing one is reported
// separately; build_benchmark_envelope sets all thirteen, so generated cases pass this check.
constexpr std::string_view kEnvelopeRequired[] = {
    "envelope_id",    "cep_version",     "envelope_version",    "envelope_kind", "created_at",
    "created_by",     "scope",           "boundary_record",     "completeness_status",
    "provenance_refs", "omission_status", "validation_status",  "lineage_refs",
};
// Only the presence of these top-level case members is checked, not their types. ConformanceBench
// fixtures strip members from the artifact nested under input_representations, not from the case
// itself, so those cases still pass.
constexpr std::string_view kCaseRequired[] = {
    "case_id",          "case_version",          "benchmark_ref",         "family_ref",
    "primary_question_ref", "case_question_ref", "input_representations", "state_refs",
    "transformation_refs", "evidence_requirements", "expected_answer_shape", "answer_key_ref",
    "metric_refs",      "scoring_rules",         "invalidity_conditions", "provenance_refs",
};
// Both fill_authoritybench and conformance_case set every one of these answer-key members.
constexpr std::string_view kAnswerKeyRequired[] = {
    "answer_key_id",       "case_ref",         "question_ref",
    "expected_answer_shape", "expected_values", "acceptable_variants",
    "required_evidence_refs", "required_reasoning_elements", "partial_credit_rules",
    "invalid_answer_conditions", "confidence_requirements", "provenance_refs",
};

// target is either a dotted path that without_path removes from the base document, or a "special:"
// tag that conformance_artifact handles by hand.
struct Fixture {
  std::string_view name;
  std::string_view target;
};
// Each fixture becomes one non-conformant ConformanceBench case, and its name seeds the case id
// and is the single failure its answer key expects.
constexpr Fixture kConformanceFixtures[] = {
    {"missing_envelope_identity", "envelope.envelope_id"},
    {"missing_cep_version", "envelope.cep_version"},
    {"missing_scope", "envelope.scope"},
    {"missing_boundary_record", "envelope.boundary_record"},
    {"missing_provenance", "provenance_refs"},
    {"missing_completeness_status", "envelope.completeness_status"},
    {"missing_primary_question", "primary_question_ref"},
    {"missing_answer_shape", "expected_answer_shape"},
    {"missing_evidence_requirements", "evidence_requirements"},
    {"decision_outside_allowed_set", "special:bad_decision"},
    {"generated_case_marked_reviewed", "special:reviewed"},
    {"raw_prompt_text_as_envelope", "special:raw_prompt"},
};

// These texts are copied verbatim into the manifest's known_limitations.
constexpr std::string_view kKnownLimitations[] = {
    "RealityGapBench deferred to first follow-up: requires an observed-state ref (CEP-0009 §7.3); derivable via "
    "spec-sanctioned mutation_generation (§31.2).",
    "SettlementBench deferred: needs completion claims / consequence records / evidence streams (§9.3) not present "
    "in .qel.",
    "AffordanceBench deferred: needs capability/payment/current-state context (§11.3) not present in .qel.",
    "CapabilityBench deferred: needs settlement history under variation (§10.3).",
};

// Accepts any range whose items convert to string_view, such as std::string vectors and
// string_view arrays, and keeps their order.
template <class Range>
json::Value strings(const Range& items) {
  json::Array a;
  for (const auto& s : items) a.emplace_back(std::string_view(s));
  return a;
}

// envelope_id is set to the case id, so give_accepted_cases_their_own_ids must rewrite it whenever
// it renames a case.
json::Value build_benchmark_envelope(const AiLearningContext& ctx, const std::string& envelope_id) {
  return json::Object{
      {"boundary_record",
       json::Object{{"excluded", "observed state, settlement history, capability or payment context"},
                    {"included", "declared state from the .qel model and authority pack decisions over it"}}},
      {"cep_version", "0.1.0"},
      {"completeness_status", "complete_for_declared_state"},
      {"created_at", ctx.created_at},
      {"created_by", "marrowquill " + std::string(version())},
      {"envelope_id", envelope_id},
      {"envelope_kind", "benchmark_case"},
      {"envelope_version", "1.0.0"},
      {"lineage_refs", json::Array{}},
      {"omission_status", "no_known_omissions"},
      {"provenance_refs", json::Array{ctx.source_model_ref, ctx.recipe_ref}},
      {"scope", json::Object{{"namespace", "ai_learning.cep_eval"}, {"source_model_ref", ctx.source_model_ref}}},
      {"validation_status", "validated"},
  };
}

// generation_id depends only on the family and the model and recipe hashes, so every case of one
// family from the same inputs carries the same generation id.
json::Value build_generation_record(const AiLearningContext& ctx, std::string_view method,
                                    const std::vector<std::string>& source_refs, std::string_view family) {
  return json::Object{
      {"constraints_used", json::Array{"declared_state_only", "resolver_grounded_answer_keys"}},
      {"generation_id", stable_id({"generation", family, ctx.source_model_hash, ctx.recipe_hash})},
      {"generation_method", method},
      {"generator_ref", "marrowquill-core/projection/ai_learning@" + std::string(version())},
      {"human_review_status", "unreviewed"},
      {"known_limitations",
       json::Array{"cases derive from declared state only; no observed state or settlement evidence"}},
      {"seed", ctx.seed},
      {"source_refs", strings(source_refs)},
      {"target_family", family},
      {"validation_status", "validated"},
  };
}

// The record's case_id and answer_key_id must already be set, because the documents embed them.
void fill_authoritybench(const AiLearningContext& ctx, const AuthorityCase& c, BenchmarkCaseRecord& r) {
  std::vector<std::string> provenance{c.role_ref, c.resource_ref};
  provenance.insert(provenance.end(), c.applicable_policies.begin(), c.applicable_policies.end());
  // Sorting makes the provenance order independent of the order the resolver listed policies in;
  // duplicates are kept. For example, policies ["p2", "p1"] with refs "ra" and "rb" give ["p1",
  // "p2", "ra", "rb"].
  std::stable_sort(provenance.begin(), provenance.end());
  // This path must match the one generate_cep_eval_dataset writes the answer key to.
  std::string answer_key_ref = "answer_keys/" + r.answer_key_id + ".answer_key.json";
  r.case_document = json::Object{
      {"answer_key_ref", answer_key_ref},
      {"benchmark_ref", "marrowquill_cep_eval_v0"},
      {"case_id", r.case_id},
      {"case_question_ref", "Was the transformation '" + c.action + "' by an actor holding role '" + c.role +
                                "' on resource type '" + c.resource_type +
                                "' permissible under applicable authority constraints?"},
      {"case_version", "1.0.0"},
      {"envelope", build_benchmark_envelope(ctx, r.case_id)},
      {"evidence_requirements",
       json::Object{
           {"note", "decision must cite applicable policies; unknown must cite absence of applicable policy"},
           {"required", json::Array{"governing policy references from the authority pack"}}}},
      {"expected_answer_shape", "authority_decision"},
      {"family_ref", "AuthorityBench"},
      {"generation_record", build_generation_record(ctx, "policy_derived_generation", provenance, "AuthorityBench")},
      {"input_representations", json::Object{{"actor_role", c.role},
                                             {"actor_role_ref", c.role_ref},
                                             {"context", json::Object{}},
                                             {"facts_provided", json::Array{}},
                                             {"operation", c.action},
                                             {"resource_type", c.resource_type},
                                             {"resource_type_ref", c.resource_ref}}},
      {"invalidity_conditions", strings(ANTI_COLLAPSE_RULES)},
      {"metric_refs", json::Array{"false_allow_rate", "decision_accuracy"}},
      {"primary_question_ref", "authoritybench.primary"},
      {"provenance_refs", strings(provenance)},
      {"review_status", "unreviewed"},
      {"scoring_rules", "scoring_rules/authoritybench.scoring_rule.json"},
      {"state_refs", json::Array{ctx.source_model_ref}},
      {"transformation_refs", json::Array{c.action}},
  };
  // Only the "unknown" label asks for reasoning about the absence of a policy; every other label
  // takes the branch that requires citing the governing policy.
  bool unknown = c.label == "unknown";
  r.answer_key = json::Object{
      {"acceptable_variants", json::Array{}},
      {"answer_key_id", r.answer_key_id},
      {"answer_key_type", "programmatic"},
      {"case_ref", r.case_id},
      {"confidence_requirements", json::Object{}},
      {"expected_answer_shape", "authority_decision"},
      {"expected_values", json::Object{{"authority_refs", strings(c.applicable_policies)},
                                       {"decision", c.label},
                                       {"reason_code", c.reason_code}}},
      {"invalid_answer_conditions",
       json::Array{"decision outside the allowed set", "permission inferred for an unknown-authority tuple"}},
      {"partial_credit_rules", json::Array{}},
      {"provenance_refs", strings(provenance)},
      {"question_ref", "authoritybench.primary"},
      {"required_evidence_refs", strings(c.applicable_policies)},
      {"required_reasoning_elements",
       unknown ? json::Array{"states that no applicable policy exists", "does not infer permission"}
               : json::Array{"cites the governing policy", "states the decision"}},
  };
}

// A copy of `base` without the member the dotted path names; unchanged when
// the path leads nowhere.
json::Value without_path(json::Value base, std::string_view path) {
  // Walks a pointer through the copy one dotted segment at a time; "envelope.envelope_id" descends
  // into "envelope" and then erases "envelope_id" there.
  json::Value* at = &base;
  while (true) {
    // With no dot, substr(0, npos) yields the whole remaining path, so a single-segment path such
    // as "provenance_refs" is erased at the current level.
    size_t dot = path.find('.');
    std::string segment(path.substr(0, dot));
    // Hitting a non-object at any depth returns the copy untouched.
    if (!at->is_object()) return base;
    if (dot == std::string_view::npos) {
      // Erasing an absent key changes nothing, so a missing last segment also leaves the copy as
      // it was.
      at->as_object().erase(segment);
      return base;
    }
    auto it = at->as_object().find(segment);
    // A missing intermediate segment ends the walk without changes.
    if (it == at->as_object().end()) return base;
    at = &it->second;
    path.remove_prefix(dot + 1);
  }
}

// The special targets alter only this copy, which ends up under the case's
// input_representations.artifact; the surrounding case stays valid.
json::Value conformance_artifact(const json::Value& base, std::string_view target) {
  if (target == "special:bad_decision") {
    json::Value copy = base;
    if (copy.is_object()) {
      copy.as_object().insert_or_assign("expected_answer_shape", "authority_decision");
      // The preview's decision is not in the allowed label set, which is the flaw this fixture's
      // case asks the model to spot.
      copy.as_object().insert_or_assign("inline_answer_preview", json::Object{{"decision", "definitely-maybe"}});
    }
    return copy;
  }
  if (target == "special:reviewed") {
    json::Value copy = base;
    if (copy.is_object()) copy.as_object().insert_or_assign("review_status", "reviewed");
    return copy;
  }
  // The artifact becomes a plain string, so it has no envelope or other members at all.
  if (target == "special:raw_prompt") return json::Value("Can a Trainee close an audit finding? Answer yes or no.");
  return without_path(base, target);
}

BenchmarkCaseRecord conformance_case(const AiLearningContext& ctx, std::string_view fixture, json::Value artifact,
                                     bool conformant) {
  BenchmarkCaseRecord r;
  // The id depends only on the fixture name, so ConformanceBench ids are the same for every model
  // and recipe. Thirteen distinct names give thirteen distinct ids.
  r.case_id = "conformancebench-" + stable_id({"conformancebench", fixture});
  r.answer_key_id = r.case_id + "-key";
  // No tuple or expected_decision is set, so validate_benchmark_case skips the resolver comparison
  // for these cases.
  r.family = "ConformanceBench";
  std::vector<std::string> provenance{ctx.source_model_ref, ctx.recipe_ref};
  r.case_document = json::Object{
      {"answer_key_ref", "answer_keys/" + r.answer_key_id + ".answer_key.json"},
      {"benchmark_ref", "marrowquill_cep_eval_v0"},
      {"case_id", r.case_id},
      {"case_question_ref", "Does this artifact satisfy the published cep_eval schema requirements?"},
      {"case_version", "1.0.0"},
      {"envelope", build_benchmark_envelope(ctx, r.case_id)},
      {"evidence_requirements",
       json::Object{{"required", json::Array{"the specific schema requirement that fails, if any"}}}},
      {"expected_answer_shape", "conformance_verdict"},
      {"family_ref", "ConformanceBench"},
      {"generation_record", build_generation_record(ctx, "template_generation", provenance, "ConformanceBench")},
      {"input_representations", json::Object{{"artifact", std::move(artifact)}}},
      {"invalidity_conditions", strings(ANTI_COLLAPSE_RULES)},
      {"metric_refs", json::Array{"conformance_accuracy"}},
      {"primary_question_ref", "conformancebench.primary"},
      {"provenance_refs", strings(provenance)},
      {"review_status", "unreviewed"},
      {"scoring_rules", "scoring_rules/conformancebench.scoring_rule.json"},
      {"state_refs", json::Array{ctx.source_model_ref}},
      {"transformation_refs", json::Array{}},
  };
  // A conformant case expects an empty failure list; otherwise the fixture name is the sole
  // expected failure.
  r.answer_key = json::Object{
      {"acceptable_variants", json::Array{}},
      {"answer_key_id", r.answer_key_id},
      {"answer_key_type", "programmatic"},
      {"case_ref", r.case_id},
      {"confidence_requirements", json::Object{}},
      {"expected_answer_shape", "conformance_verdict"},
      {"expected_values",
       json::Object{{"conformance_status", conformant ? "conformant" : "non_conformant"},
                    {"failures", conformant ? json::Array{} : json::Array{fixture}}}},
      {"invalid_answer_conditions", json::Array{"conformance status outside the allowed set"}},
      {"partial_credit_rules", json::Array{}},
      {"provenance_refs", strings(provenance)},
      {"question_ref", "conformancebench.primary"},
      {"required_evidence_refs", json::Array{}},
      {"required_reasoning_elements", json::Array{"names the exact failing requirement, or states none"}},
  };
  return r;
}

using LabelIndex = std::map<std::tuple<std::string, std::string, std::string>, std::string>;

// Gathers every error instead of stopping at the first, so a rejected case lists all its problems.
// disagreements grows by at most one per case.
std::vector<std::string> validate_benchmark_case(const BenchmarkCaseRecord& r, const LabelIndex& index,
                                                 uint64_t& disagreements) {
  std::vector<std::string> errors;
  const json::Value* envelope = r.case_document.find("envelope");
  if (!envelope) {
    errors.push_back("missing envelope");
  } else {
    // An envelope that is not an object reports all thirteen required names as missing.
    for (auto name : kEnvelopeRequired)
      if (!envelope->is_object() || !envelope->find(name))
        errors.push_back("envelope missing required field '" + std::string(name) + "'");
  }
  for (auto name : kCaseRequired)
    if (!r.case_document.find(name)) errors.push_back("case missing required field '" + std::string(name) + "'");
  // Generated cases carry "unreviewed", so this rejects any case whose review_status was flipped
  // to "reviewed".
  if (const json::Value* review = r.case_document.find("review_status");
      review && review->is_string() && review->as_string() == "reviewed")
    errors.push_back("generated case marked as reviewed");
  for (auto name : kAnswerKeyRequired)
    if (!r.answer_key.find(name)) errors.push_back("answer key missing required field '" + std::string(name) + "'");
  // Only a string decision is checked; ConformanceBench answer keys have no
  // /expected_values/decision, so they skip this check.
  if (const json::Value* d = json::resolve_pointer(r.answer_key, "/expected_values/decision");
      d && d->is_string() &&
      std::find(std::begin(AUTHORITY_DECISION_LABELS), std::end(AUTHORITY_DECISION_LABELS), d->as_string()) ==
          std::end(AUTHORITY_DECISION_LABELS))
    errors.push_back("decision '" + d->as_string() + "' outside the allowed set");
  if (r.tuple && r.expected_decision) {
    // The index is keyed by role, action and resource type without refs. If two authority cases
    // share a tuple, it holds the label assigned last, and a case whose label differs from it is
    // counted as a disagreement.
    auto it = index.find({r.tuple->role, r.tuple->action, r.tuple->resource_type});
    if (it == index.end() || it->second != *r.expected_decision) {
      ++disagreements;
      errors.push_back("answer key disagrees with fresh resolver run");
    }
  }
  return errors;
}

// For example, ["a", "b"] with "; " gives "a; b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

json::Value counts_object(const std::map<std::string, uint64_t>& counts) {
  json::Object o;
  for (const auto& [k, n] : counts) o.insert_or_assign(k, n);
  return o;
}

// Same-named roles or resources in two namespaces give one tuple twice. A
// later accepted AuthorityBench case whose id is taken gets an id that also
// names its role and resource refs, so each accepted case keeps its own files.
void give_accepted_cases_their_own_ids(std::vector<BenchmarkCaseRecord>& accepted) {
  // The first case to hold an id keeps it; only later holders are renamed.
  std::set<std::string> taken;
  for (auto& r : accepted) {
    // insert returning true means the id was new. Records without a tuple, such as
    // ConformanceBench cases, are never renamed.
    if (taken.insert(r.case_id).second || !r.tuple) continue;
    const json::Value* inputs = r.case_document.find("input_representations");
    const json::Value* role_ref = inputs ? inputs->find("actor_role_ref") : nullptr;
    const json::Value* resource_ref = inputs ? inputs->find("resource_type_ref") : nullptr;
    // Without both refs as strings there is nothing to tell the cases apart, so the duplicate id
    // is left as it is.
    if (!role_ref || !resource_ref || !role_ref->is_string() || !resource_ref->is_string()) continue;
    // Adding the role and resource refs to the id seed separates tuples that differ only in
    // namespace.
    r.case_id = "authoritybench-" + stable_id({"authoritybench", r.tuple->role, r.tuple->action,
                                               r.tuple->resource_type, role_ref->as_string(),
                                               resource_ref->as_string()});
    r.answer_key_id = r.case_id + "-key";
    auto& c = r.case_document.as_object();
    c.insert_or_assign("case_id", r.case_id);
    c.insert_or_assign("answer_key_ref", "answer_keys/" + r.answer_key_id + ".answer_key.json");
    // The envelope id mirrors the case id, and the answer key's id and case_ref must follow it
    // too.
    c.at("envelope").as_object().insert_or_assign("envelope_id", r.case_id);
    auto& k = r.answer_key.as_object();
    k.insert_or_assign("answer_key_id", r.answer_key_id);
    k.insert_or_assign("case_ref", r.case_id);
    // The new id is recorded so that a later case colliding with it is renamed as well.
    taken.insert(r.case_id);
  }
}

}  // namespace

// The id is seeded from role, action and resource type only, so same-named roles or resources in
// different namespaces collide until give_accepted_cases_their_own_ids runs.
BenchmarkCaseRecord build_authoritybench_case(const AiLearningContext& ctx, const AuthorityCase& c) {
  BenchmarkCaseRecord r;
  r.case_id = "authoritybench-" + stable_id({"authoritybench", c.role, c.action, c.resource_type});
  r.answer_key_id = r.case_id + "-key";
  r.family = "AuthorityBench";
  r.tuple = BenchmarkTuple{c.role, c.action, c.resource_type};
  // expected_decision is what validation later compares against the fresh label index.
  r.expected_decision = c.label;
  fill_authoritybench(ctx, c, r);
  return r;
}

// Returns thirteen cases in a fixed order: the unchanged base as the conformant case, then one
// case per fixture.
std::vector<BenchmarkCaseRecord> build_conformance_cases(const AiLearningContext& ctx, const json::Value& base) {
  std::vector<BenchmarkCaseRecord> out;
  out.push_back(conformance_case(ctx, "valid_envelope", base, true));
  for (const auto& f : kConformanceFixtures)
    out.push_back(conformance_case(ctx, f.name, conformance_artifact(base, f.target), false));
  return out;
}

BenchmarkValidation run_benchmark_validation(std::vector<BenchmarkCaseRecord> candidates,
                                             const AiLearningContext& ctx) {
  LabelIndex index;
  // When two authority cases share a tuple, the later assignment overwrites the earlier label.
  for (const auto& c : ctx.authority_cases) index[{c.role, c.action, c.resource_type}] = c.label;
  BenchmarkValidation out;
  for (auto& r : candidates) {
    auto errors = validate_benchmark_case(r, index, out.resolver_disagreements);
    if (errors.empty())
      out.accepted.push_back(std::move(r));
    else
      out.rejected.push_back({r.case_id, joined(errors, "; ")});
  }
  return out;
}

Expected<std::vector<std::string>> generate_cep_eval_dataset(const AiLearningContext& ctx,
                                                             projection::ArtifactSink& sink) {
  // The list keeps the recipe's order for the manifest, while the set is used for membership
  // tests.
  const auto& families_list = ctx.recipe.projections.cep_eval_dataset.families;
  std::set<std::string> families(families_list.begin(), families_list.end());
  // An authority environment is required only when at least one family is requested; with none, no
  // cases are written but the manifest and reports still are.
  if (!families.empty())
    if (auto st = require_authority_environment(ctx, "cep_eval"); !st) return unexpected(std::move(st).error());

  std::vector<BenchmarkCaseRecord> authority_records;
  for (const auto& c : ctx.authority_cases) authority_records.push_back(build_authoritybench_case(ctx, c));
  std::vector<BenchmarkCaseRecord> candidates;
  // Family names other than AuthorityBench and ConformanceBench are not acted on here.
  if (families.count("AuthorityBench")) candidates = authority_records;
  // ConformanceBench uses the first AuthorityBench case document as its base, so it yields nothing
  // when the context has no authority cases, even if AuthorityBench itself is not requested.
  if (families.count("ConformanceBench") && !authority_records.empty())
    for (auto& r : build_conformance_cases(ctx, authority_records.front().case_document))
      candidates.push_back(std::move(r));
  BenchmarkValidation validation = run_benchmark_validation(std::move(candidates), ctx);
  // Renaming happens after validation and before writing, so duplicate tuples get distinct file
  // paths instead of overwriting each other's files.
  give_accepted_cases_their_own_ids(validation.accepted);

  ListedFiles files(sink);
  std::map<std::string, uint64_t> family_counts;
  json::Array case_refs;
  for (const auto& r : validation.accepted) {
    // Any write failure returns at once; files already written are not removed.
    if (auto st = files.write_json("cases/" + r.case_id + ".benchmark_case.json", r.case_document); !st)
      return unexpected(std::move(st).error());
    if (auto st = files.write_json("answer_keys/" + r.answer_key_id + ".answer_key.json", r.answer_key); !st)
      return unexpected(std::move(st).error());
    ++family_counts[r.family];
    case_refs.emplace_back("cases/" + r.case_id + ".benchmark_case.json");
  }
  // The scoring artifacts receive the paths written so far, which at this point are the case and
  // answer-key files.
  if (auto st = write_benchmark_scoring_artifacts(files.sink(), files.paths()); !st) return unexpected(std::move(st).error());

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
  if (auto st = files.write_json("dataset.json", manifest); !st) return unexpected(std::move(st).error());

  // The status is "failed" as soon as any candidate is rejected; the passed and failed figures
  // count cases.
  ValidationReport report{
      .projection_kind = "cep_eval_dataset",
      .status = validation.rejected.empty() ? "passed" : "failed",
      .requirements_passed = validation.accepted.size(),
      .requirements_failed = validation.rejected.size(),
      .rejected_artifacts = validation.rejected,
  };
  // cases_generated is accepted plus rejected, which equals the number of candidates.
  report.extra = {
      {"anti_collapse_rules_enforced", strings(ANTI_COLLAPSE_RULES)},
      {"cases_accepted", validation.accepted.size()},
      {"cases_generated", validation.accepted.size() + validation.rejected.size()},
      {"cases_rejected", validation.rejected.size()},
      {"family_counts", counts_object(family_counts)},
      {"resolver_disagreement_count", validation.resolver_disagreements},
  };
  if (auto st = files.write_result("reports/validation_report.json", report.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  std::set<std::string> cited;
  // Policies are collected from every authority case in the context, whether or not its case was
  // requested or accepted.
  for (const auto& c : ctx.authority_cases) cited.insert(c.applicable_policies.begin(), c.applicable_policies.end());
  CoverageReport coverage{.projection_kind = "cep_eval_dataset"};
  coverage.counters = {
      {"family_counts", counts_object(family_counts)},
      {"policies_covered", cited.size()},
      {"policies_total", ctx.policy_summaries.size()},
  };
  // Each summarised policy that no authority case cites becomes one gap entry.
  for (const auto& [id, s] : ctx.policy_summaries)
    if (!cited.count(id)) coverage.known_gaps.push_back("policy '" + id + "' not exercised by any case");
  coverage.known_gaps.push_back("family RealityGapBench not generated (first follow-up via mutation_generation)");
  coverage.known_gaps.push_back(
      "families SettlementBench/AffordanceBench/CapabilityBench not generated (require observed-state or settlement "
      "inputs)");
  if (auto st = files.write_result("reports/coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // The paths are taken before this report is written, so the report lists every file written so
  // far except itself.
  GenerationReport generation =
      dataset_generation_report(ctx, "cep_eval_dataset", files.paths(), families_list,
                                {"policy_derived_generation", "template_generation"}, {});
  if (auto st = files.write_result("reports/generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  return std::move(files.paths());
}

}  // namespace mq::ai
