/*
 * Builds the context that AI-learning exports start from. It holds the source model and recipe
 * hashes, the seed and the creation time. When an authority environment is given, it also holds a
 * case for every role, action and resource combination, and a summary of each policy.
 * prepare_ai_learning parses the recipe and authority JSON, then creates and validates the
 * environment before calling build_ai_learning_context. The provenance and report builders copy
 * the context's references and hashes into their outputs.
 */
#include "projection/ai_context.h"

#include <algorithm>
#include <set>
#include <utility>

#include "authority/enums.h"
#include "projection/ai_model_snapshot.h"
#include "projection/ordering.h"
#include "support/content_hash.h"
#include "support/time.h"

namespace mq::ai {

// NotApplicable shares the label "unknown" with the fallback after the switch. The fallback is
// reached only for a value outside the listed enumerators.
std::string_view decision_label(authority::FinalDecision d) {
  switch (d) {
    case authority::FinalDecision::Allow: return "allow";
    case authority::FinalDecision::Deny: return "deny";
    case authority::FinalDecision::Escalate: return "escalate";
    case authority::FinalDecision::NotApplicable: return "unknown";
    case authority::FinalDecision::Reject: return "reject";
  }
  return "unknown";
}

// Gives the applies_to entry for key only when it is a string. A missing key and a non-string
// value both give nullopt.
std::optional<std::string> policy_match_attribute(const authority::AuthorityPolicy& policy, std::string_view key) {
  auto it = policy.applies_to.entries.find(std::string(key));
  if (it == policy.applies_to.entries.end() || !it->second.is_string()) return std::nullopt;
  return it->second.as_string();
}

namespace {
struct Named {
  std::string name;
  std::string id;
};

// Keeps the order of the projection ordering it is given, so the cases built from it follow that
// order.
template <class Element>
std::vector<Named> names_of(const std::vector<const Element*>& ordered) {
  std::vector<Named> out;
  out.reserve(ordered.size());
  for (const Element* e : ordered) out.push_back({e->name, e->id.to_string()});
  return out;
}

// For role "clerk", action "read" and resource "ledger", request_id is
// "ai-learning:clerk:read:ledger" and the actor id is "clerk-representative". requested_at is the
// current time.
authority::AuthorityRequest case_request(const Named& role, const std::string& action, const Named& resource) {
  authority::AuthorityRequest r;
  r.request_id = "ai-learning:" + role.name + ":" + action + ":" + resource.name;
  r.actor.id = role.name + "-representative";
  r.actor.role = role.name;
  r.operation = action;
  r.resource.type = resource.name;
  r.requested_at = now_utc();
  return r;
}

// The actions are every string "action" attribute across all packs, deduplicated and sorted by the
// set. Cases cover the full product, so 2 roles, 3 actions and 4 resources give 24 evaluations.
// The first failed evaluation returns an error naming role/action/resource, and the cases already
// pushed stay in out.
ExportStatus decide_cases(const Graph& graph, const authority::AuthorityEnvironment& env, std::vector<AuthorityCase>& out) {
  std::set<std::string> actions;
  for (const auto& pack : env.packs())
    for (const auto& policy : pack.policies)
      if (auto action = policy_match_attribute(policy, "action")) actions.insert(std::move(*action));
  auto roles = names_of(projection::role_order(graph));
  auto resources = names_of(projection::resource_order(graph));
  out.reserve(roles.size() * actions.size() * resources.size());
  for (const auto& role : roles)
    for (const auto& action : actions)
      for (const auto& resource : resources) {
        // Nothing reads these traces: the environment is the export's own.
        auto evaluated = env.evaluate(case_request(role, action, resource), {}, authority::TraceKeeping::Discard);
        if (!evaluated)
          return unexpected(AiError::of(AiError::Kind::AuthorityEvaluation, role.name + "/" + action + "/" + resource.name, {},
                                        evaluated.error().message()));
        // The trace's policy lists are moved into the case rather than copied, since evaluated is
        // dropped after each iteration.
        const auto& record = evaluated->record;
        out.push_back(AuthorityCase{
            .role = role.name,
            .role_ref = role.id,
            .action = action,
            .resource_type = resource.name,
            .resource_ref = resource.id,
            .reason_code = record.reason_code,
            .candidate_policies = std::move(evaluated->trace.candidate_policies),
            .applicable_policies = std::move(evaluated->trace.applicable_policies),
            .label = std::string(decision_label(record.final_decision)),
            .decision = record.final_decision,
        });
      }
  return {};
}

// Summaries are keyed by policy_id. insert_or_assign lets a later pack's policy with the same id
// replace the earlier summary.
std::map<std::string, PolicySummary> summaries(const authority::AuthorityEnvironment& env) {
  std::map<std::string, PolicySummary> out;
  for (const auto& pack : env.packs())
    for (const auto& policy : pack.policies)
      out.insert_or_assign(policy.policy_id, PolicySummary{
                                                 .policy_id = policy.policy_id,
                                                 .pack_id = pack.id,
                                                 .modality = std::string(authority::as_str(policy.modality)),
                                                 .action = policy_match_attribute(policy, "action"),
                                                 .actor_role = policy_match_attribute(policy, "actor.role"),
                                                 .resource_type = policy_match_attribute(policy, "resource.type"),
                                                 .description = policy.description,
                                                 .priority = policy.priority,
                                             });
  return out;
}
}  // namespace

ExportResult<AiLearningContext> build_ai_learning_context(const Graph& graph, std::string model_ref, Recipe recipe,
                                                          std::string recipe_ref, std::optional<uint64_t> seed,
                                                          std::optional<std::string> created_at,
                                                          std::unique_ptr<authority::AuthorityEnvironment> environment,
                                                          std::optional<std::string> authority_config_ref) {
  AiLearningContext c;
  c.source_model_ref = std::move(model_ref);
  c.source_model_hash = source_model_hash(graph);
  c.recipe_hash = canonical_json_hash(recipe_to_json_value(recipe));
  // An explicit seed overrides the recipe's. Without created_at the current time is used, so two
  // builds then differ.
  c.seed = seed ? *seed : recipe.seed;
  c.created_at = created_at ? std::move(*created_at) : current_time_rfc3339();
  if (environment) {
    // Must run while environment still owns its object, because it is moved into the context
    // further down.
    if (auto st = decide_cases(graph, *environment, c.authority_cases); !st) return unexpected(std::move(st).error());
    c.policy_summaries = summaries(*environment);
  }
  // The recipe is moved only after its hash has been taken above.
  c.recipe = std::move(recipe);
  c.recipe_ref = std::move(recipe_ref);
  c.authority_config_ref = std::move(authority_config_ref);
  c.environment = std::move(environment);
  // Only a pointer to the graph is kept, so the graph must outlive the returned context.
  c.graph = &graph;
  return c;
}

// Without recipe JSON, a default Recipe is used. Without authority JSON there is no environment
// and no config ref, and so no cases or summaries. Config parsing, creation and validation each
// fail with their own error kind. Inline inputs record "<inline>" as their reference.
ExportResult<AiLearningContext> prepare_ai_learning(const Graph& graph, std::optional<std::string_view> recipe_json,
                                                    std::optional<std::string_view> authority_config_json,
                                                    std::string model_ref, std::optional<uint64_t> seed,
                                                    std::optional<std::string> created_at) {
  Recipe recipe;
  if (recipe_json) {
    auto parsed = parse_recipe(*recipe_json);
    if (!parsed) return unexpected(std::move(parsed).error());
    recipe = std::move(*parsed);
  }
  std::unique_ptr<authority::AuthorityEnvironment> environment;
  std::optional<std::string> config_ref;
  if (authority_config_json) {
    auto config = authority::AuthorityEnvironmentConfig::from_json(*authority_config_json);
    if (!config) return unexpected(AiError::of(AiError::Kind::InvalidAuthorityConfig, {}, {}, config.error().message()));
    auto env = authority::AuthorityEnvironment::create(std::move(*config));
    if (!env) return unexpected(AiError::of(AiError::Kind::AuthorityCreate, {}, {}, env.error().message()));
    if (auto st = env->validate(); !st)
      return unexpected(AiError::of(AiError::Kind::AuthorityValidation, {}, {}, st.error().message()));
    environment = std::make_unique<authority::AuthorityEnvironment>(std::move(*env));
    config_ref = "<inline>";
  }
  return build_ai_learning_context(graph, std::move(model_ref), std::move(recipe), "<inline>", seed,
                                   std::move(created_at), std::move(environment), std::move(config_ref));
}

// Fails with RequiresAuthority, naming the requirement, when the context was built without an
// environment.
ExportStatus require_authority_environment(const AiLearningContext& context, std::string_view requirement) {
  if (context.environment) return {};
  return unexpected(AiError::of(AiError::Kind::RequiresAuthority, std::string(requirement)));
}

// Reference, hash, seed and time fields come from the context. The remaining fields come from the
// caller.
DatasetProvenance build_provenance(const AiLearningContext& context, std::vector<std::string> source_refs,
                                   std::string generation_method, std::string review_status) {
  DatasetProvenance p;
  p.source_model_ref = context.source_model_ref;
  p.source_model_hash = context.source_model_hash;
  p.source_refs = std::move(source_refs);
  p.generation_method = std::move(generation_method);
  p.recipe_ref = context.recipe_ref;
  p.recipe_hash = context.recipe_hash;
  p.seed = context.seed;
  p.created_at = context.created_at;
  p.review_status = std::move(review_status);
  return p;
}

// started_at and completed_at are both the context's created_at, so the report never shows a
// duration.
GenerationReport dataset_generation_report(const AiLearningContext& context, std::string projection_kind,
                                           std::vector<std::string> artifacts, std::vector<std::string> families,
                                           std::vector<std::string> methods, std::vector<std::string> warnings) {
  return GenerationReport{
      .projection_kind = std::move(projection_kind),
      .recipe_ref = context.recipe_ref,
      .recipe_hash = context.recipe_hash,
      .source_model_ref = context.source_model_ref,
      .source_model_hash = context.source_model_hash,
      .seed = context.seed,
      .started_at = context.created_at,
      .completed_at = context.created_at,
      .artifacts_generated = std::move(artifacts),
      .families_generated = std::move(families),
      .generation_methods_used = std::move(methods),
      .warnings = std::move(warnings),
  };
}

}  // namespace mq::ai
