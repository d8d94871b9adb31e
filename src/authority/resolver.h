// The resolver: which policies are candidates for a request, how each is
// judged against the trusted facts, unknown handling, and the reduction of
// the applicable policies to one decision.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "authority/fact_resolver.h"
#include "authority/policy_candidates.h"
#include "authority/trusted_facts.h"
#include "authority/types/error.h"
#include "authority/types/fact.h"
#include "authority/types/pack.h"
#include "authority/types/profile.h"
#include "authority/types/request.h"
#include "support/expected.h"

namespace mq::authority {

// `profile.dimensions` scores the specificity step; `strict_mode` turns an incomparable tie into
// an error instead of Escalate.
struct ResolverSettings {
  SpecificityProfile profile;
  std::string semantics_version;
  std::string compatibility_version;
  UnknownHandlingConfig unknown_handling;
  bool strict_mode = false;
};

// `recorded` holds the fact that met the requirement or, when none did, the first fact on its
// path; it stays empty when the path has no fact.
struct RequirementEvaluation {
  FactRequirement requirement;
  bool satisfied = false;
  std::optional<FactEnvelope> recorded;
};

// Unknown covers both unmet requirements and `when` entries with no usable value.
enum class ConditionState { True, False, Unknown };

struct UnknownDecision {
  std::string policy_id;
  bool unknown_handling_applied = true;
  PolicyModality unknown_modality = PolicyModality::Permission;
  FinalDecision unknown_default_result = FinalDecision::NotApplicable;
  std::string unknown_reason;
  std::vector<std::string> affected_fact_paths;
  std::vector<std::string> fact_source_ids;
  std::string availability_classification;
  std::optional<std::string> operator_action_hint;
};

// `unknown_default` and `unknown_decision` are set only together with `unknown_handling_applied`.
struct PolicyEvaluation {
  AuthorityPolicy policy;
  std::vector<RequirementEvaluation> requirements;
  ConditionState condition = ConditionState::Unknown;
  bool unknown_handling_applied = false;
  std::optional<FinalDecision> unknown_default;
  std::optional<UnknownDecision> unknown_decision;

  FinalDecision decision() const;
  bool applicable() const;
};

// `policy_id` may hold several ids joined by commas; `result` holds either a decision word or the
// rank or priority that was filtered on.
struct ConflictResolutionStep {
  std::string step;
  std::string policy_id;
  std::string result;
};

// Keeps NotApplicable until a policy is settled or an incomparable tie sets Escalate.
struct ResolverResult {
  std::string decision_id;
  std::string reason_code;
  std::vector<std::string> candidate_policies;
  std::vector<std::string> applicable_policies;
  std::vector<std::string> incomparable_policies;
  std::vector<PolicyEvaluation> policy_evaluations;
  std::vector<ConflictResolutionStep> conflict_resolution_steps;
  std::vector<ObligationSpec> obligations;
  FinalDecision final_decision = FinalDecision::NotApplicable;
};

FinalDecision decision_from_modality(PolicyModality m, ConditionState c);

Expected<ResolverResult, AuthorityError> resolve(const ResolverSettings& settings, const AuthorityRequest& request,
                                                 const std::vector<AuthorityPack>& packs,
                                                 const PolicyCandidates& candidates, const TrustedFactList& trusted,
                                                 const std::vector<FactTrustDecision>& trust_decisions);

}  // namespace mq::authority
