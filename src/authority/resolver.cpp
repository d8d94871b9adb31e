/*
 * Reduces a request to one decision. It finds the candidate policies, checks each one's fact
 * requirements and then its `when` conditions against the trusted facts, and falls back to
 * configured unknown handling when these cannot decide. The applicable evaluations are then
 * narrowed by modality rank, by priority and by specificity dominance, and every step is recorded.
 * A tie that specificity cannot break escalates, or becomes an error in strict mode. The trust
 * rejections, gathered once per request, explain why a required fact was missing.
 */
#include "authority/resolver.h"

#include <algorithm>

#include "authority/undominated.h"
#include "authority/trust_order.h"
#include "support/hash_tables.h"
#include "support/search_work.h"
#include "support/time.h"
#include "support/uuid.h"

namespace mq::authority {

// Only a True condition decides anything; Prohibition then denies, and every other modality,
// including Obligation and Override, allows.
FinalDecision decision_from_modality(PolicyModality m, ConditionState c) {
  if (c != ConditionState::True) return FinalDecision::NotApplicable;
  return m == PolicyModality::Prohibition ? FinalDecision::Deny : FinalDecision::Allow;
}

FinalDecision PolicyEvaluation::decision() const {
  // Once unknown handling has applied, its default wins over the modality.
  if (unknown_handling_applied) return unknown_default.value_or(FinalDecision::NotApplicable);
  return decision_from_modality(policy.modality, condition);
}

bool PolicyEvaluation::applicable() const {
  if (condition == ConditionState::True) return true;
  // An undecided policy still takes part when its unknown default is Allow, Deny, Escalate or
  // Reject.
  return unknown_handling_applied && unknown_default && *unknown_default != FinalDecision::NotApplicable;
}

namespace {

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  for (const auto& e : v)
    if (e == x) return true;
  return false;
}

// observed_at is not earlier than now - max_age. A limit so large that the
// subtraction leaves the date range is no limit.
bool young_enough(const FactEnvelope& f, const Duration& max_age, const DateTime& now) {
  // Works in nanoseconds to avoid overflow: with now = 1000 s and max_age = 100 s the limit is 900
  // s, so a fact observed at 899.5 s is too old.
  constexpr __int128 kBillion = 1000000000;
  const __int128 limit = (static_cast<__int128>(now.unix_seconds) * kBillion + now.nanos) -
                         (static_cast<__int128>(max_age.seconds) * kBillion + max_age.nanos);
  // A limit outside the representable date range means no limit at all.
  if (limit < static_cast<__int128>(kMinUnixSeconds) * kBillion ||
      limit > static_cast<__int128>(kMaxUnixSeconds) * kBillion + (kBillion - 1))
    return true;
  const __int128 observed = static_cast<__int128>(f.observed_at.unix_seconds) * kBillion + f.observed_at.nanos;
  return observed >= limit;
}

// Whether a fact on the requirement's path meets it.
bool meets(const FactEnvelope& f, const FactRequirement& q, const DateTime& now) {
  if (!contains(q.allowed_source_classes, effective_class(f))) return false;
  if (!q.allowed_source_ids.empty() && !contains(q.allowed_source_ids, f.source_id)) return false;
  if (q.evidence_ref_required && !has_evidence_ref(f)) return false;
  // Only a signature checked against the source's key counts.
  if (q.signature_required && !f.signature_verified) return false;
  if (q.minimum_confidence && (!f.confidence || *f.confidence < *q.minimum_confidence)) return false;
  // An environment-derived fact with lineage must have every input class allowed; a Derived fact
  // without lineage fails; every other fact passes this check.
  if (q.derived_from_source) {
    if (f.environment_derived && f.lineage) {
      for (SourceClass c : f.lineage->input_source_classes)
        if (!contains(*q.derived_from_source, c)) return false;
    } else if (f.source_class == SourceClass::Derived) {
      return false;
    }
  }
  if (q.max_age && !young_enough(f, *q.max_age, now)) return false;
  return true;
}

// The first fact on the requirement's path that meets it: only facts of the
// classes it allows are read.
const FactEnvelope* first_meeting(const FactRequirement& q, const TrustedFactList& trusted, const DateTime& now) {
  return trusted.first_of(q.fact_path, q.allowed_source_classes,
                          [&](const FactEnvelope& f) { return meets(f, q, now); });
}

RequirementEvaluation evaluate_requirement(const FactRequirement& q, const TrustedFactList& trusted,
                                           const DateTime& now) {
  RequirementEvaluation e;
  e.requirement = q;
  // When no fact meets the requirement, the first fact on the path is still recorded, so unknown
  // handling can report its source and why it was rejected.
  if (const FactEnvelope* f = first_meeting(q, trusted, now)) {
    e.satisfied = true;
    e.recorded = *f;
  } else if (const FactEnvelope* first = trusted.first(q.fact_path)) {
    e.recorded = *first;  // the fact that failed
  }
  return e;
}

// What a `when` entry on `path` reads, by the rule of the trusted-fact list:
// the first fact there that meets one of the policy's requirements on the
// path (the first of those that each requirement finds), or the first fact
// when none names it.
const FactEnvelope* when_reads(const AuthorityPolicy& p, std::string_view path, const TrustedFactList& trusted,
                               const DateTime& now) {
  bool named = false;
  const FactEnvelope* read = nullptr;
  for (const FactRequirement& q : p.requires_fact) {
    if (q.fact_path != path) continue;
    named = true;
    const FactEnvelope* f = first_meeting(q, trusted, now);
    if (f && (!read || f < read)) read = f;
  }
  // When a requirement names the path but no fact meets it, the result is null (unknown); it does
  // not fall back to the first fact.
  return named ? read : trusted.first(path);
}

// false before unknown before true.
ConditionState evaluate_conditions(const AuthorityPolicy& p, const TrustedFactList& trusted, const DateTime& now) {
  // A policy with no `when` entries holds unconditionally.
  if (!p.when || p.when->entries.empty()) return ConditionState::True;
  bool unknown = false;
  for (const auto& [path, expected] : p.when->entries) {
    const FactEnvelope* fact = when_reads(p, path, trusted, now);
    // A missing or null value marks the result unknown but keeps scanning, so a later failing
    // entry still makes the whole False.
    if (!fact || fact->value.is_null()) {
      unknown = true;
      continue;
    }
    bool holds;
    // An expected object with "__neq" holds when the value differs: {"__neq":"eu"} holds for "us".
    // Any other object is compared by equality.
    const json::Value* neq = expected.is_object() ? expected.find("__neq") : nullptr;
    if (neq) holds = !(fact->value == *neq);
    else holds = fact->value == expected;
    if (!holds) return ConditionState::False;
  }
  return unknown ? ConditionState::Unknown : ConditionState::True;
}

// The reason of the first rejected trust decision on each path.
using Rejections = TextViewMap<const std::string*>;

Rejections first_rejections(const std::vector<FactTrustDecision>& trust_decisions) {
  Rejections out;
  for (const auto& d : trust_decisions)
    if (!d.trusted) out.try_emplace(d.fact_path, &d.reason);
  return out;
}

// The reason comes from the first unsatisfied requirement that yields one: no fact is "missing", a
// caller-supplied fact is "caller_omission", and otherwise it is the path's first trust rejection.
// When all requirements are satisfied but the conditions are unknown, the reason is "unknown".
UnknownDecision unknown_decision(const PolicyEvaluation& ev, FinalDecision def, const Rejections& rejections) {
  UnknownDecision u;
  u.policy_id = ev.policy.policy_id;
  u.unknown_modality = ev.policy.modality;
  u.unknown_default_result = def;
  std::optional<std::string> reason;
  const RequirementEvaluation* first_unsatisfied = nullptr;
  for (const auto& r : ev.requirements) {
    if (r.satisfied) continue;
    if (!first_unsatisfied) first_unsatisfied = &r;
    u.affected_fact_paths.push_back(r.requirement.fact_path);
    if (r.recorded) u.fact_source_ids.push_back(r.recorded->source_id);
    // After a reason is found, paths and source ids are still gathered from the remaining
    // unsatisfied requirements.
    if (reason) continue;
    if (!r.recorded) {
      reason = "missing";
    } else if (r.recorded->source_class == SourceClass::CallerSupplied) {
      reason = "caller_omission";
    } else {
      SearchWork::compare();
      if (auto at = rejections.find(r.requirement.fact_path); at != rejections.end()) reason = *at->second;
    }
  }
  u.unknown_reason = reason.value_or("unknown");
  // The classification looks only at the first unsatisfied requirement, even when the reason came
  // from a later one.
  const bool caller = first_unsatisfied && first_unsatisfied->recorded &&
                      first_unsatisfied->recorded->source_class == SourceClass::CallerSupplied;
  u.availability_classification = caller ? "caller_omission" : "availability_failure";
  return u;
}

PolicyEvaluation evaluate_policy(const AuthorityPolicy& p, const ResolverSettings& settings,
                                 const TrustedFactList& trusted, const Rejections& rejections) {
  PolicyEvaluation ev;
  ev.policy = p;
  // Each policy reads the clock itself, so the policies of one request may be judged at slightly
  // different times.
  const DateTime now = now_utc();
  bool all_satisfied = true;
  for (const auto& q : p.requires_fact) {
    ev.requirements.push_back(evaluate_requirement(q, trusted, now));
    all_satisfied = all_satisfied && ev.requirements.back().satisfied;
  }
  // Conditions are only evaluated when every requirement is met; a False condition returns without
  // unknown handling, which leaves the policy not applicable.
  if (all_satisfied) {
    ev.condition = evaluate_conditions(p, trusted, now);
    if (ev.condition != ConditionState::Unknown) return ev;
  }
  ev.condition = ConditionState::Unknown;
  ev.unknown_handling_applied = true;
  const FinalDecision def = settings.unknown_handling.default_for(p.modality);
  ev.unknown_default = def;
  ev.unknown_decision = unknown_decision(ev, def, rejections);
  return ev;
}

// A higher rank wins the modality step; any other value ranks 0.
int modality_rank(PolicyModality m) {
  switch (m) {
    case PolicyModality::Override: return 5;
    case PolicyModality::Prohibition: return 4;
    case PolicyModality::Obligation: return 3;
    case PolicyModality::Permission: return 2;
  }
  return 0;
}

std::string_view decision_word(FinalDecision d) {
  switch (d) {
    case FinalDecision::Allow: return "Allow";
    case FinalDecision::Deny: return "Deny";
    case FinalDecision::Escalate: return "Escalate";
    case FinalDecision::NotApplicable: return "NotApplicable";
    case FinalDecision::Reject: return "Reject";
  }
  return "";
}

std::string_view outcome_word(FinalDecision d) {
  switch (d) {
    case FinalDecision::Allow: return "allowed";
    case FinalDecision::Deny: return "denied";
    case FinalDecision::Escalate: return "escalated";
    case FinalDecision::NotApplicable: return "not_applicable";
    case FinalDecision::Reject: return "rejected";
  }
  return "";
}

std::string join_ids(const std::vector<const PolicyEvaluation*>& set) {
  std::string s;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i) s += ',';
    s += set[i]->policy.policy_id;
  }
  return s;
}

// Modality, then priority, then specificity; every step recorded.
Expected<void, AuthorityError> resolve_conflicts(const std::vector<const PolicyEvaluation*>& applicable,
                                                 const ResolverSettings& settings, ResolverResult& out) {
  auto settle = [&](std::string step, const PolicyEvaluation* e) {
    out.final_decision = e->decision();
    out.conflict_resolution_steps.push_back(
        {std::move(step), e->policy.policy_id, std::string(decision_word(out.final_decision))});
  };
  if (applicable.size() == 1) {
    settle("single_applicable", applicable[0]);
    return {};
  }
  // Keeps only the policies of the highest modality rank present, e.g. two Prohibitions beside an
  // Obligation leave the two Prohibitions.
  int rank = 0;
  for (const auto* e : applicable) rank = std::max(rank, modality_rank(e->policy.modality));
  std::vector<const PolicyEvaluation*> by_modality;
  for (const auto* e : applicable)
    if (modality_rank(e->policy.modality) == rank) by_modality.push_back(e);
  out.conflict_resolution_steps.push_back(
      {"modality_precedence", join_ids(by_modality), "modality_rank=" + std::to_string(rank)});
  if (by_modality.size() == 1) {
    settle("modality_resolved", by_modality[0]);
    return {};
  }
  // The highest priority wins: priorities 5, 5 and 3 leave the two policies at 5.
  int32_t priority = by_modality[0]->policy.priority;
  for (const auto* e : by_modality) priority = std::max(priority, e->policy.priority);
  std::vector<const PolicyEvaluation*> by_priority;
  for (const auto* e : by_modality)
    if (e->policy.priority == priority) by_priority.push_back(e);
  out.conflict_resolution_steps.push_back(
      {"priority_filter", join_ids(by_priority), "priority=" + std::to_string(priority)});
  if (by_priority.size() == 1) {
    settle("highest_priority", by_priority[0]);
    return {};
  }
  std::vector<const AuthorityPolicy*> tied;
  tied.reserve(by_priority.size());
  for (const auto* e : by_priority) tied.push_back(&e->policy);
  // `tied` was built in the order of `by_priority`, so kept[i] refers to by_priority[i].
  const std::vector<bool> kept = authority::undominated(tied, settings.profile.dimensions);
  std::vector<const PolicyEvaluation*> undominated;
  for (size_t i = 0; i < by_priority.size(); ++i)
    if (kept[i]) undominated.push_back(by_priority[i]);
  if (undominated.size() == 1) {
    settle("specificity_resolved", undominated[0]);
    return {};
  }
  // Strict mode refuses to escalate and names only the first two incomparable policies.
  if (settings.strict_mode)
    return unexpected(AuthorityError::make(AuthorityError::Problem::IncomparableSpecificity,
                                           undominated[0]->policy.policy_id, undominated[1]->policy.policy_id));
  out.conflict_resolution_steps.push_back({"specificity_incomparable", join_ids(undominated), "incomparable"});
  for (const auto* e : undominated) out.incomparable_policies.push_back(e->policy.policy_id);
  out.final_decision = FinalDecision::Escalate;
  return {};
}

}  // namespace

Expected<ResolverResult, AuthorityError> resolve(const ResolverSettings& settings, const AuthorityRequest& request,
                                                 const std::vector<AuthorityPack>& packs,
                                                 const PolicyCandidates& candidates, const TrustedFactList& trusted,
                                                 const std::vector<FactTrustDecision>& trust_decisions) {
  ResolverResult out;
  // Each call gets a fresh identifier, so two resolutions of the same request differ in it.
  out.decision_id = new_uuid_v4().to_string();
  const Rejections rejections = first_rejections(trust_decisions);
  for (const PolicyCandidates::Position at : candidates.of(packs, request)) {
    const AuthorityPolicy& p = packs[at.pack].policies[at.policy];
    out.candidate_policies.push_back(p.policy_id);
    out.policy_evaluations.push_back(evaluate_policy(p, settings, trusted, rejections));
  }
  // No candidate is reported separately from candidates that all turned out inapplicable.
  if (out.candidate_policies.empty()) {
    out.final_decision = FinalDecision::NotApplicable;
    out.reason_code = "no_applicable_policy";
    return out;
  }
  std::vector<const PolicyEvaluation*> applicable;
  for (const auto& e : out.policy_evaluations)
    if (e.applicable()) {
      applicable.push_back(&e);
      out.applicable_policies.push_back(e.policy.policy_id);
      // Obligations are collected from every applicable allowing Obligation policy, even one that
      // conflict resolution later passes over.
      if (e.policy.modality == PolicyModality::Obligation && e.decision() == FinalDecision::Allow &&
          e.policy.obligation_spec)
        out.obligations.push_back(*e.policy.obligation_spec);
    }
  if (applicable.empty()) {
    out.final_decision = FinalDecision::NotApplicable;
    out.reason_code = "no_applicable_policy_after_evaluation";
    return out;
  }
  if (auto st = resolve_conflicts(applicable, settings, out); !st) return unexpected(std::move(st).error());
  // The last step names the winner, or the comma-joined ids after an incomparable tie, giving e.g.
  // "denied_by_p7" or "escalated_by_a,b".
  const std::string who =
      out.conflict_resolution_steps.empty() ? "resolver" : out.conflict_resolution_steps.back().policy_id;
  out.reason_code = std::string(outcome_word(out.final_decision)) + "_by_" + who;
  return out;
}

}  // namespace mq::authority
