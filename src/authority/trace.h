// The decision record, the full decision trace, and the evidence sink that
// keeps a copy of every trace of an environment.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authority/enums.h"
#include "authority/fact_resolver.h"
#include "authority/resolver.h"
#include "authority/types/fact.h"
#include "support/time.h"

namespace mq::authority {

struct DecisionRecord {
  std::string decision_id;
  std::string request_id;
  FinalDecision final_decision = FinalDecision::NotApplicable;
  std::string reason_code;
  std::string trace_ref;
  std::optional<std::string> operator_action_hint;

  std::string to_json() const;
};

struct TraceFactEnvelope {
  std::string path;
  SourceClass source_class = SourceClass::UnknownSource;
  std::string source_id;
  bool trusted = false;
};

struct CompatibilityLoweringDecision {
  std::string policy_id;
  std::string original_expression;
  bool lowered = false;
  std::optional<std::string> reason;
};

struct DecisionTrace {
  std::string decision_id;
  std::string request_id;
  std::string ir_hash;
  std::vector<std::string> pack_hashes;
  std::string resolver_version;
  std::string resolver_semantics_version;
  std::string resolver_semantics_hash;
  std::string specificity_profile_id;
  std::string specificity_profile_hash;
  std::string specificity_profile_source = "environment";
  std::vector<std::string> specificity_profile_conflicts;
  std::string unknown_handling_config_hash;
  std::string compatibility_lowering_version;
  std::string action_request_hash;
  std::vector<TraceFactEnvelope> fact_envelopes;
  std::vector<FactTrustDecision> fact_trust_decisions;
  std::vector<DerivedFactLineage> derived_fact_lineage;
  std::vector<std::string> candidate_policies;
  std::vector<std::string> applicable_policies;
  std::vector<std::string> incomparable_policies;
  std::vector<UnknownDecision> unknown_decisions;
  std::vector<CompatibilityLoweringDecision> compatibility_lowering_decisions;
  std::vector<ConflictResolutionStep> conflict_resolution_steps;
  FinalDecision final_decision = FinalDecision::NotApplicable;
  ClaimLevel claim_level = ClaimLevel::AuditBacked;
  std::optional<std::string> validation_suite_ref;
  DateTime created_at;
  std::vector<ObligationSpec> obligations;

  std::string to_json() const;
};

// XXH64 (seed 0) of the text, 16 lower-case hex digits.
std::string xxh64_hex(std::string_view text);

// "{request_id}:{actor.id}:{operation}:{resource}", the resource written as
// {"id", "type", then its attributes by key}.
std::string action_request_text(const AuthorityRequest& request);

// Every trace of one environment, appended under a lock. A trace is kept
// whole as its compact JSON text: the smallest form the evaluation already
// has, and what any reader of it wants.
class EvidenceSink {
 public:
  // False when the trace could not be stored.
  bool append(std::string_view trace_json);
  size_t size() const;
  // The text of the trace appended `index`-th.
  std::string trace_json(size_t index) const;
  // Drops the traces held so far (a caller that reads none of them need not
  // keep them for the environment's whole life).
  void clear();
  // Makes every later append fail (tests of the persistence failure).
  void fail_appends_for_testing(bool fail);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> traces_;
  bool fail_ = false;
};

}  // namespace mq::authority
