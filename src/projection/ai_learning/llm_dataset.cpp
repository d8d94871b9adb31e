/*
 * Builds the LLM chat dataset. It first generates records for each requested family from the
 * authority cases, the policy summaries and the graph. One filtering pass then rejects exact
 * duplicates, references the model does not know, and labels the resolver disagrees with, and
 * gives each accepted record a split. The accepted records are written as three JSONL split files,
 * followed by a manifest and the validation, coverage and generation reports, all through
 * ListedFiles. Records keep generation order throughout, and any failing check or write returns
 * its error at once, so no later file is written.
 */
#include "projection/ai_learning/llm_dataset.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "projection/ai_learning/listed_files.h"
#include "projection/ai_learning/split.h"
#include "support/digests.h"
#include "support/json_write.h"

namespace mq::projection::ai_learning {

using ai::AiLearningContext;
using ai::AuthorityCase;
using ai::CoverageReport;
using ai::GenerationReport;
using ai::LlmProjection;
using ai::PolicySummary;
using ai::RejectedArtifact;
using ai::SplitRatios;
using ai::ValidationReport;
using ai::build_provenance;
using ai::dataset_generation_report;
using ai::require_authority_environment;


namespace {

// Sent as the first chat message of every record, ahead of the question and the answer.
constexpr std::string_view kSystemText =
    "You are an assistant that answers questions about an organization's domain model. Answer only from the "
    "model; if the model does not contain enough information, say so.";

struct Template {
  std::string_view id;
  std::string_view text;
};
// Three phrasings of the same authorization question. Each (role, action, resource type) picks one
// by hash, so the same tuple and seed always get the same phrasing.
constexpr std::array<Template, 3> kAuthorizationQaTemplates = {{
    {"authorization_qa_v1", "Can {role} {action} on {resource}?"},
    {"authorization_qa_v2", "Is {role} allowed to {action} on {resource}?"},
    {"authorization_qa_v3", "Does {role} have authority to {action} on {resource}?"},
}};

using Tuple = std::tuple<std::string, std::string, std::string>;

// record_id and split stay empty until the filtering pass in generate_llm_dataset fills them.
// label and authority_tuple are set only by the resolver-based families, and only those records
// get the resolver-agreement check.
struct LlmRecord {
  std::string record_id;
  std::string family;
  std::string template_id;
  std::vector<std::string> subject_refs;
  std::string question;
  std::string answer;
  std::vector<std::string> source_refs;
  std::optional<std::string> label;
  std::optional<Tuple> authority_tuple;
  std::string generation_method;
  std::string review_status;
  std::string split;
};

// Copies the text between hits, then the tail after the last hit. Example: "Can {role} read?" with
// "{role}" → "admin" gives "Can admin read?". Searching resumes in the input after each hit, so a
// replacement that contains the token is not expanded again.
std::string replace_all(std::string text, std::string_view token, std::string_view with) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(token, pos)) != std::string::npos; pos = hit + token.size()) {
    out.append(text, pos, hit - pos);
    out.append(with);
  }
  out.append(text, pos);
  return out;
}

// The separator goes only between parts: an empty list gives "", and a single part is returned
// unchanged.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The template index is the seeded hash modulo 3; for example, a hash of 10 gives index 1, the
// second phrasing. Changing the seed can change the phrasing for a tuple. The answer is chosen by
// label, and any label other than allow, deny or escalate gets the "not enough information" answer
// with no policy list.
LlmRecord authorization_qa(const AiLearningContext& ctx, const AuthorityCase& c) {
  std::string choice = c.role + ":" + c.action + ":" + c.resource_type;
  const Template& t = kAuthorizationQaTemplates[xxh64(choice, ctx.seed) % 3];
  // Underscores become spaces only in the human-readable text; subject_refs and authority_tuple
  // keep the raw action, so identity and resolver lookup still match the case.
  std::string action = replace_underscores(c.action);
  std::string question = replace_all(std::string(t.text), "{role}", c.role);
  question = replace_all(std::move(question), "{action}", action);
  question = replace_all(std::move(question), "{resource}", c.resource_type);
  std::string policies = governing_policies_text(ctx.policy_summaries, c.applicable_policies);
  std::string answer;
  if (c.label == "allow")
    answer = "Yes. " + c.role + " is allowed to " + action + " on " + c.resource_type + ". Governing policy: " +
             policies + ".";
  else if (c.label == "deny")
    answer = "No. " + c.role + " is not allowed to " + action + " on " + c.resource_type + ". Governing policy: " +
             policies + ".";
  else if (c.label == "escalate")
    answer = "This cannot be decided automatically: the request escalates for review. Governing policy: " + policies +
             ".";
  else
    answer = "The domain model does not contain enough authority information to answer this. No policy applies to (" +
             c.role + ", " + action + ", " + c.resource_type + ").";
  // record_id and split are left empty here; the filtering pass assigns them.
  return LlmRecord{
      .family = "authorization_qa",
      .template_id = std::string(t.id),
      .subject_refs = {c.role, c.action, c.resource_type},
      .question = std::move(question),
      .answer = std::move(answer),
      .source_refs = case_source_refs(c),
      .label = c.label,
      .authority_tuple = Tuple{c.role, c.action, c.resource_type},
      .generation_method = "authority_resolver",
      .review_status = "unreviewed",
  };
}

// Only summaries with both an action and a resource type take part; the others produce no
// explanation. There is one record per (action, resource type) pair, in map key order.
void policy_explanations(const AiLearningContext& ctx, std::vector<LlmRecord>& out) {
  std::map<std::pair<std::string, std::string>, std::vector<const PolicySummary*>> groups;
  for (const auto& [id, s] : ctx.policy_summaries)
    if (s.action && s.resource_type) groups[{*s.action, *s.resource_type}].push_back(&s);
  for (auto& [key, members] : groups) {
    // The summaries map is ordered by id already; a stable sort keeps that.
    std::stable_sort(members.begin(), members.end(),
                     [](const PolicySummary* a, const PolicySummary* b) { return a->policy_id < b->policy_id; });
    std::string action = replace_underscores(key.first);
    std::vector<std::string> ids, lines;
    for (const PolicySummary* s : members) {
      ids.push_back(s->policy_id);
      lines.push_back("- " + s->policy_id + " (" + s->modality + ", priority " + std::to_string(s->priority) +
                      "): " + (s->description ? *s->description : "no description"));
    }
    // With one policy the sentence first reads "The following policy governs govern …", and the
    // find-and-replace below drops the extra "govern". With several policies it reads "The
    // following policies govern …" and needs no change.
    std::string noun = ids.size() == 1 ? "policy governs" : "policies";
    std::string answer =
        "The following " + noun + " govern " + action + " on " + key.second + ":\n" + joined(lines, "\n");
    if (auto at = answer.find("policy governs govern"); at != std::string::npos)
      answer.replace(at, std::string_view("policy governs govern").size(), "policy governs");
    // source_refs are the policy ids themselves, so the unsupported-reference check tests them
    // against the policy summary keys.
    out.push_back(LlmRecord{
        .family = "policy_explanation",
        .template_id = "policy_explanation_v1",
        .subject_refs = {key.first, key.second},
        .question = "Which policy governs " + action + " on " + key.second + "?",
        .answer = std::move(answer),
        .source_refs = std::move(ids),
        .generation_method = "template_generation",
        .review_status = "unreviewed",
    });
  }
}

// Only decided cases (allow or deny) yield a record. The claim states the opposite of the
// resolver's decision and the answer corrects it. For example, label "deny" gives the claim "… is
// permitted to …" and the verdict "prohibited".
std::optional<LlmRecord> counterexample(const AiLearningContext& ctx, const AuthorityCase& c) {
  if (c.label != "allow" && c.label != "deny") return std::nullopt;
  std::string action = replace_underscores(c.action);
  bool allowed = c.label == "allow";
  std::string claim = c.role + (allowed ? " is not permitted to " : " is permitted to ") + action + " on " +
                      c.resource_type + ".";
  std::string verdict = allowed ? "This claim is incorrect: the operation is permitted."
                                : "This claim is incorrect: the operation is prohibited.";
  return LlmRecord{
      .family = "counterexample_detection",
      .template_id = "counterexample_detection_v1",
      .subject_refs = {c.role, c.action, c.resource_type},
      .question = "Review this claim against the domain model and correct it if wrong: \"" + claim + "\"",
      .answer = verdict + " The authority resolver decides '" + c.label + "' for (" + c.role + ", " + action + ", " +
                c.resource_type + "). Governing policy: " +
                governing_policies_text(ctx.policy_summaries, c.applicable_policies) + ".",
      .source_refs = case_source_refs(c),
      .label = c.label,
      .authority_tuple = Tuple{c.role, c.action, c.resource_type},
      .generation_method = "authority_resolver",
      .review_status = "unreviewed",
  };
}

// A stable sort, so items with equal names keep the order the graph returned them in.
template <class T>
std::vector<const T*> by_name(std::vector<const T*> items) {
  std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->name < b->name; });
  return items;
}

// Unlike the resolver and policy families, these records are marked review_status "not_required".
LlmRecord entity_fact(std::string kind, const std::string& name, std::string id, std::string description) {
  return LlmRecord{
      .family = "entity_lookup",
      .template_id = "entity_lookup_v1",
      .subject_refs = {std::move(kind), name},
      .question = "What is " + name + "? What roles or relations does it have?",
      .answer = std::move(description),
      .source_refs = {std::move(id)},
      .generation_method = "template_generation",
      .review_status = "not_required",
  };
}

// Entities, then roles, then resources, each in name order. A flow whose resource or other
// endpoint cannot be found adds no sentence.
void entity_lookups(const Graph& g, std::vector<LlmRecord>& out) {
  for (const Entity* e : by_name(g.all_entities())) {
    std::vector<std::string> sentences{e->name + " is an entity in namespace '" + e->ns + "'."};
    auto roles = g.role_names_for_entity(e->id);
    if (!roles.empty()) {
      std::sort(roles.begin(), roles.end());
      sentences.push_back("Assigned roles: " + joined(roles, ", ") + ".");
    }
    for (const Flow* f : g.flows_from(e->id)) {
      const Resource* r = g.get_resource(f->resource_id);
      const Entity* to = g.get_entity(f->to_id);
      if (r && to) sentences.push_back("Sends '" + r->name + "' to " + to->name + ".");
    }
    for (const Flow* f : g.flows_to(e->id)) {
      const Resource* r = g.get_resource(f->resource_id);
      const Entity* from = g.get_entity(f->from_id);
      if (r && from) sentences.push_back("Receives '" + r->name + "' from " + from->name + ".");
    }
    out.push_back(entity_fact("entity", e->name, e->id.to_string(), joined(sentences, " ")));
  }
  // Every relation is tested against every role. A relation whose subject and object are the same
  // role adds two sentences for that role, one from each side.
  auto relations = g.all_relations();
  for (const Role* role : by_name(g.all_roles())) {
    std::vector<std::string> related;
    for (const Relation* rel : relations) {
      if (rel->subject_role_id == role->id)
        if (const Role* other = g.get_role(rel->object_role_id))
          related.push_back(role->name + " " + rel->predicate + " " + other->name + " (relation '" + rel->name + "').");
      if (rel->object_role_id == role->id)
        if (const Role* other = g.get_role(rel->subject_role_id))
          related.push_back(other->name + " " + rel->predicate + " " + role->name + " (relation '" + rel->name + "').");
    }
    // Sorting makes each role's answer independent of the order the relations came in.
    std::sort(related.begin(), related.end());
    std::vector<std::string> sentences{role->name + " is a role in namespace '" + role->ns + "'."};
    sentences.insert(sentences.end(), related.begin(), related.end());
    out.push_back(entity_fact("role", role->name, role->id.to_string(), joined(sentences, " ")));
  }
  for (const Resource* r : by_name(g.all_resources()))
    out.push_back(entity_fact("resource", r->name, r->id.to_string(),
                              r->name + " is a resource in namespace '" + r->ns + "' (unit: " + r->unit.symbol + ")."));
}

// Each record becomes three messages (system, user, assistant) plus metadata; label is JSON null
// when the record has none.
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

// Map order makes the keys come out sorted; an empty map gives {}.
json::Value counts_object(const std::map<std::string, uint64_t>& counts) {
  json::Object o;
  for (const auto& [k, n] : counts) o.insert_or_assign(k, n);
  return o;
}

json::Value string_array(const std::vector<std::string>& items) {
  json::Array a;
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

}  // namespace

// Replaces every underscore, e.g. "read_record" → "read record".
std::string replace_underscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Ids missing from the summaries, or whose summary has no description, appear bare. An empty id
// list gives empty text.
std::string governing_policies_text(const std::map<std::string, PolicySummary>& summaries,
                                    const std::vector<std::string>& policy_ids) {
  std::vector<std::string> parts;
  for (const auto& id : policy_ids) {
    auto it = summaries.find(id);
    if (it != summaries.end() && it->second.description)
      parts.push_back(id + " (\"" + *it->second.description + "\")");
    else
      parts.push_back(id);
  }
  return joined(parts, "; ");
}

// A stable sort by bytes; duplicate refs are kept, not merged.
std::vector<std::string> case_source_refs(const AuthorityCase& c) {
  std::vector<std::string> refs{c.role_ref, c.resource_ref};
  refs.insert(refs.end(), c.applicable_policies.begin(), c.applicable_policies.end());
  std::stable_sort(refs.begin(), refs.end());
  return refs;
}

// The family order is fixed by the code below, not by the recipe's order. Record generation,
// filtering, split assignment and file writing happen in that sequence, and writes stop at the
// first error.
Expected<std::vector<std::string>> generate_llm_dataset(const AiLearningContext& ctx, projection::ArtifactSink& sink) {
  const LlmProjection& recipe = ctx.recipe.projections.llm_dataset;
  // The set is used only for membership tests; the manifest still lists recipe.families exactly as
  // given.
  std::set<std::string> families(recipe.families.begin(), recipe.families.end());
  // The authority environment is required only when a resolver- or policy-based family is
  // requested; entity_lookup needs only the graph.
  if (families.count("authorization_qa") || families.count("policy_explanation") ||
      families.count("counterexample_detection"))
    if (auto st = require_authority_environment(ctx, "llm_dataset authorization families"); !st)
      return unexpected(std::move(st).error());

  std::vector<LlmRecord> records;
  if (families.count("authorization_qa"))
    for (const auto& c : ctx.authority_cases) records.push_back(authorization_qa(ctx, c));
  if (families.count("policy_explanation")) policy_explanations(ctx, records);
  if (families.count("counterexample_detection"))
    for (const auto& c : ctx.authority_cases)
      if (auto r = counterexample(ctx, c)) records.push_back(std::move(*r));
  if (families.count("entity_lookup")) entity_lookups(*ctx.graph, records);

  const Graph& g = *ctx.graph;
  // Graph ids plus policy ids. A record citing anything outside this set is rejected, and the set
  // also drives the coverage report.
  std::set<std::string> known_refs;
  for (const auto& [id, e] : g.entities()) known_refs.insert(e.id.to_string());
  for (const auto& [id, r] : g.roles()) known_refs.insert(r.id.to_string());
  for (const auto& [id, r] : g.resources()) known_refs.insert(r.id.to_string());
  for (const auto& [id, r] : g.relations()) known_refs.insert(r.id.to_string());
  for (const auto& [id, s] : ctx.policy_summaries) known_refs.insert(id);

  std::map<Tuple, const AuthorityCase*> case_by_tuple;
  // If several cases share a tuple, the last one wins.
  for (const auto& c : ctx.authority_cases) case_by_tuple[{c.role, c.action, c.resource_type}] = &c;

  std::set<std::string> seen;
  std::vector<LlmRecord*> accepted;
  std::vector<RejectedArtifact> rejected;
  // Seeded with zeros so all three counts appear in the report even when nothing is rejected for
  // that reason.
  std::map<std::string, uint64_t> rejection_counts{
      {"duplicate_exact", 0}, {"unsupported_reference", 0}, {"resolver_disagreement", 0}};
  const SplitRatios& splits = ctx.recipe.splits;
  // The checks run in priority order, and a record counts only under the first reason that
  // applies. The id is computed before the checks so that rejected entries carry it too.
  for (auto& r : records) {
    std::string subjects = joined(r.subject_refs, "\x02");
    std::string sources = joined(r.source_refs, "\x02");
    r.record_id = stable_id({r.family, r.template_id, subjects, sources});
    // Built from the same parts as record_id, so two records count as duplicates when family,
    // template, subjects and sources match, even if their text differs. The first occurrence is
    // kept.
    std::string identity = r.family + "\x01" + r.template_id + "\x01" + subjects + "\x01" + sources;
    const char* reason = nullptr;
    if (!seen.insert(std::move(identity)).second) {
      reason = "duplicate_exact";
    } else if (std::any_of(r.source_refs.begin(), r.source_refs.end(),
                           [&](const std::string& ref) { return !known_refs.count(ref); })) {
      reason = "unsupported_reference";
    } else if (r.label && r.authority_tuple) {
      auto it = case_by_tuple.find(*r.authority_tuple);
      if (it == case_by_tuple.end() || it->second->label != *r.label) reason = "resolver_disagreement";
    }
    if (reason) {
      rejected.push_back({r.record_id, reason});
      ++rejection_counts[reason];
      continue;
    }
    // Only accepted records get a split; rejected ones keep an empty split and are never written.
    r.split = std::string(assign_split(r.record_id, ctx.source_model_hash, ctx.seed, splits.train, splits.validation));
    accepted.push_back(&r);
  }

  std::vector<std::string> warnings;
  // If no accepted record landed in train, the first accepted one is moved there. For example, two
  // records both assigned to validation leave the first in train and the second in validation.
  if (!accepted.empty() &&
      std::none_of(accepted.begin(), accepted.end(), [](const LlmRecord* r) { return r->split == "train"; })) {
    accepted.front()->split = "train";
    warnings.push_back("train split was empty; reassigned one record to train (tiny-dataset rule)");
  }

  // Seeded so all three split files are written even when empty; map order writes test, train,
  // then validation.
  std::map<std::string, std::string> buckets{{"test", ""}, {"train", ""}, {"validation", ""}};
  std::map<std::string, uint64_t> family_counts, split_counts;
  std::set<std::string> covered_refs;
  for (const LlmRecord* r : accepted) {
    // Lines go into each bucket in accepted order, which is generation order.
    std::string& bucket = buckets[r->split];
    bucket += json::to_compact(record_line(ctx, *r));
    bucket += '\n';
    ++family_counts[r->family];
    ++split_counts[r->split];
    covered_refs.insert(r->source_refs.begin(), r->source_refs.end());
  }

  ListedFiles files(sink);
  for (const auto& [split, text] : buckets)
    if (auto st = files.write(split + ".jsonl", text); !st) return unexpected(std::move(st).error());

  // record_count and the split counts cover accepted records only.
  json::Value manifest = json::Object{
      {"dataset_kind", "llm_dataset"},
      {"families", string_array(recipe.families)},
      {"format", recipe.format},
      {"provenance", build_provenance(ctx, {}, "template_generation", "unreviewed").to_json_value()},
      {"record_count", accepted.size()},
      {"splits", counts_object(split_counts)},
  };
  if (auto st = files.write_json("dataset_manifest.json", manifest); !st) return unexpected(std::move(st).error());

  // status is "passed" here whatever was rejected; rejections appear in the lists and counts.
  ValidationReport validation{
      .projection_kind = "llm_dataset",
      .status = "passed",
      .requirements_passed = accepted.size(),
      .warnings = warnings,
      .rejected_artifacts = rejected,
  };
  validation.extra = {
      {"rows_generated", records.size()},
      {"rows_accepted", accepted.size()},
      {"rows_rejected", rejected.size()},
      {"duplicate_exact_count", rejection_counts["duplicate_exact"]},
      {"unsupported_reference_count", rejection_counts["unsupported_reference"]},
      {"resolver_disagreement_count", rejection_counts["resolver_disagreement"]},
      {"family_counts", counts_object(family_counts)},
      {"split_counts", counts_object(split_counts)},
  };
  if (auto st = files.write_result("validation_report.json", validation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // known_gaps lists, in sorted order, each known ref that no accepted record cites.
  CoverageReport coverage{.projection_kind = "llm_dataset"};
  coverage.counters = {
      {"source_coverage", json::Object{{"covered_refs", covered_refs.size()}, {"known_refs", known_refs.size()}}},
      {"family_counts", counts_object(family_counts)},
  };
  for (const auto& ref : known_refs)
    if (!covered_refs.count(ref)) coverage.known_gaps.push_back(ref);
  if (auto st = files.write_result("coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // The generation report lists the paths written so far, so it does not name its own file.
  GenerationReport generation = dataset_generation_report(
      ctx, "llm_dataset", files.paths(), recipe.families, {"authority_resolver", "template_generation"}, warnings);
  if (auto st = files.write_result("generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  // The returned list ends with generation_report.json.
  return std::move(files.paths());
}

}  // namespace mq::projection::ai_learning
