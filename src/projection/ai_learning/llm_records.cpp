/*
 * Builds the LLM dataset records for the requested families without filtering or writing them.
 * Authorization questions, counterexamples and policy explanations come from the resolver cases
 * and policy summaries, and entity lookups come from the graph. build_llm_records appends the
 * families in a fixed order, and each family appends in a deterministic order of its own.
 * record_id and split are left empty for the caller. Role relation sentences are grouped in one
 * pass over the relations before the roles are visited.
 */
#include "projection/ai_learning/llm_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "projection/projection_text.h"
#include "support/digests.h"
#include "support/hash_tables.h"

namespace mq::projection::ai_learning {

using ai::AiLearningContext;
using ai::AuthorityCase;
using ai::PolicySummary;

namespace {

struct Template {
  std::string_view id;
  std::string_view text;
};
// One of three phrasings per tuple, chosen by seeded hash so that the choice repeats for the same
// seed.
constexpr std::array<Template, 3> kAuthorizationQaTemplates = {{
    {"authorization_qa_v1", "Can {role} {action} on {resource}?"},
    {"authorization_qa_v2", "Is {role} allowed to {action} on {resource}?"},
    {"authorization_qa_v3", "Does {role} have authority to {action} on {resource}?"},
}};

// Copies the text between hits, then the tail. Example: "Is {role} allowed" with "{role}" →
// "clerk" gives "Is clerk allowed". A replacement containing the token is not expanded again,
// because searching continues in the input.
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

// The template index is the hash modulo 3; a hash of 7 gives index 1. The answer follows the
// label, and any label other than allow, deny or escalate gets the "not enough information" text.
LlmRecord authorization_qa(const AiLearningContext& ctx, const AuthorityCase& c) {
  std::string choice = c.role + ":" + c.action + ":" + c.resource_type;
  const Template& t = kAuthorizationQaTemplates[xxh64(choice, ctx.seed) % 3];
  // Spaces replace underscores only for display; subject_refs and the tuple keep the raw action so
  // that identity and resolver lookup match.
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
  // Leaves record_id and split empty for the caller to assign.
  return LlmRecord{
      .family = "authorization_qa",
      .template_id = std::string(t.id),
      .subject_refs = {c.role, c.action, c.resource_type},
      .question = std::move(question),
      .answer = std::move(answer),
      .source_refs = case_source_refs(c),
      .label = c.label,
      .authority_tuple = AuthorityTuple{c.role, c.action, c.resource_type},
      .generation_method = "authority_resolver",
      .review_status = "unreviewed",
  };
}

// Summaries lacking an action or a resource type are skipped. There is one record per (action,
// resource type) pair, in map key order.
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
    // With one id the sentence reads "policy governs govern" until the replace below removes the
    // extra word; with several it reads "policies govern".
    std::string noun = ids.size() == 1 ? "policy governs" : "policies";
    std::string answer =
        "The following " + noun + " govern " + action + " on " + key.second + ":\n" + joined(lines, "\n");
    if (auto at = answer.find("policy governs govern"); at != std::string::npos)
      answer.replace(at, std::string_view("policy governs govern").size(), "policy governs");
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

// Undecided labels yield nothing. The claim inverts the decision, e.g. "allow" gives "… is not
// permitted to …", and the answer restates the resolver's label.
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
      .authority_tuple = AuthorityTuple{c.role, c.action, c.resource_type},
      .generation_method = "authority_resolver",
      .review_status = "unreviewed",
  };
}

// A stable sort, so equal names keep the graph's order.
template <class T>
std::vector<const T*> by_name(std::vector<const T*> items) {
  std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->name < b->name; });
  return items;
}

// Lookup facts are marked "not_required" for review.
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

// Entities, roles and resources, each in name order. Flows whose resource or other endpoint cannot
// be found add nothing.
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
  // Each role's sentences, gathered from the relations that name it rather
  // than by trying every relation for every role; they are sorted after.
  IdMap<std::vector<std::string>> related_of;
  for (const Relation* rel : g.all_relations()) {
    const Role* subject = g.get_role(rel->subject_role_id);
    const Role* object = g.get_role(rel->object_role_id);
    // If either role cannot be found, neither role gets a sentence for this relation.
    if (!subject || !object) continue;
    std::string sentence = subject->name + " " + rel->predicate + " " + object->name + " (relation '" + rel->name + "').";
    // A role related to itself reads the sentence twice, as subject and as object.
    related_of[rel->object_role_id].push_back(sentence);
    related_of[rel->subject_role_id].push_back(std::move(sentence));
  }
  for (const Role* role : by_name(g.all_roles())) {
    std::vector<std::string> related;
    // Roles named by no relation keep only their namespace sentence.
    if (auto at = related_of.find(role->id); at != related_of.end()) related = std::move(at->second);
    // Sorting makes the answer independent of the order the relations are stored in.
    std::sort(related.begin(), related.end());
    std::vector<std::string> sentences{role->name + " is a role in namespace '" + role->ns + "'."};
    sentences.insert(sentences.end(), related.begin(), related.end());
    out.push_back(entity_fact("role", role->name, role->id.to_string(), joined(sentences, " ")));
  }
  for (const Resource* r : by_name(g.all_resources()))
    out.push_back(entity_fact("resource", r->name, r->id.to_string(),
                              r->name + " is a resource in namespace '" + r->ns + "' (unit: " + r->unit.symbol + ")."));
}

}  // namespace

// Every underscore becomes a space, e.g. "approve_payment" → "approve payment".
std::string replace_underscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Ids without a summary or without a description appear bare; an empty list gives "".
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

// Sorted by bytes; duplicates are kept.
std::vector<std::string> case_source_refs(const AuthorityCase& c) {
  std::vector<std::string> refs{c.role_ref, c.resource_ref};
  refs.insert(refs.end(), c.applicable_policies.begin(), c.applicable_policies.end());
  std::stable_sort(refs.begin(), refs.end());
  return refs;
}

// The family order is fixed here regardless of the order in the set. Unknown family names are
// ignored, and an empty set gives no records.
std::vector<LlmRecord> build_llm_records(const AiLearningContext& ctx, const std::set<std::string>& families) {
  std::vector<LlmRecord> records;
  if (families.count("authorization_qa"))
    for (const auto& c : ctx.authority_cases) records.push_back(authorization_qa(ctx, c));
  if (families.count("policy_explanation")) policy_explanations(ctx, records);
  if (families.count("counterexample_detection"))
    for (const auto& c : ctx.authority_cases)
      if (auto r = counterexample(ctx, c)) records.push_back(std::move(*r));
  if (families.count("entity_lookup")) entity_lookups(*ctx.graph, records);
  return records;
}

}  // namespace mq::projection::ai_learning
