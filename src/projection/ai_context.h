// The learning context every AI-learning export builds once: model and
// recipe hashes, creation time, seed, and the authority cases a resolver
// decided for every (role, action, resource) of the model.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authority/enums.h"
#include "authority/environment.h"
#include "graph/graph.h"
#include "projection/ai_recipe.h"
#include "projection/ai_reports.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::ai {

struct AuthorityCase {
  std::string role;
  std::string role_ref;
  std::string action;
  std::string resource_type;
  std::string resource_ref;
  std::string reason_code;
  std::vector<std::string> candidate_policies;
  std::vector<std::string> applicable_policies;
  std::string label;
  authority::FinalDecision decision = authority::FinalDecision::NotApplicable;
};

struct PolicySummary {
  std::string policy_id;
  std::string pack_id;
  std::string modality;
  std::optional<std::string> action;
  std::optional<std::string> actor_role;
  std::optional<std::string> resource_type;
  std::optional<std::string> description;
  int32_t priority = 0;
};

struct AiLearningContext {
  std::string source_model_ref;
  std::string source_model_hash;
  Recipe recipe;
  std::string recipe_ref;
  std::string recipe_hash;
  std::string created_at;
  std::vector<AuthorityCase> authority_cases;
  std::optional<std::string> authority_config_ref;
  // Boxed so the context stays movable; absent without configuration text.
  std::unique_ptr<authority::AuthorityEnvironment> environment;
  const Graph* graph = nullptr;
  uint64_t seed = 0;
  std::map<std::string, PolicySummary> policy_summaries;
};

// "allow", "deny", "escalate", "unknown" (NotApplicable) or "reject".
std::string_view decision_label(authority::FinalDecision d);

// The policy's applies_to value under `key` when it is a JSON string.
std::optional<std::string> policy_match_attribute(const authority::AuthorityPolicy& policy, std::string_view key);

ExportResult<AiLearningContext> build_ai_learning_context(const Graph& graph, std::string model_ref, Recipe recipe,
                                                          std::string recipe_ref, std::optional<uint64_t> seed,
                                                          std::optional<std::string> created_at,
                                                          std::unique_ptr<authority::AuthorityEnvironment> environment,
                                                          std::optional<std::string> authority_config_ref);

// What the caller asks every AI-learning export for (datasets and programs).
struct AiExportRequest {
  std::optional<std::string_view> recipe_json;            // the default recipe when missing
  std::optional<std::string_view> authority_config_json;  // no authority environment when missing
  std::string model_ref;
  std::optional<uint64_t> seed;
  std::optional<std::string> created_at;  // the current time when missing
};

// The shared preparation of every export: recipe (or the default), the
// authority environment when configuration text is given, then the context.
ExportResult<AiLearningContext> prepare_ai_learning(const Graph& graph, std::optional<std::string_view> recipe_json,
                                                    std::optional<std::string_view> authority_config_json,
                                                    std::string model_ref, std::optional<uint64_t> seed,
                                                    std::optional<std::string> created_at);

// Fails with "<requirement> requires resolver-grounded labels: ..." when the
// context has no authority environment.
ExportStatus require_authority_environment(const AiLearningContext& context, std::string_view requirement);

// The provenance every dataset artifact carries.
DatasetProvenance build_provenance(const AiLearningContext& context, std::vector<std::string> source_refs,
                                   std::string generation_method, std::string review_status);

// A dataset family's generation report: the context's references, hashes
// and seed, created_at as both start and end, no errors.
GenerationReport dataset_generation_report(const AiLearningContext& context, std::string projection_kind,
                                           std::vector<std::string> artifacts, std::vector<std::string> families,
                                           std::vector<std::string> methods, std::vector<std::string> warnings);

}  // namespace mq::ai
