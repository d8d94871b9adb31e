// A named rule of a model: an expression over the semantic graph with its
// modality, kind, priority, tags and rationale, plus a normal form computed
// once on first request (safe to request from several threads at once).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/expression.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/policy_enums.h"
#include "policy/severity.h"
#include "policy/policy_error.h"
#include "identity/semantic_version.h"
#include "support/uuid.h"

namespace mq {

struct PolicyFields;

class Policy {
 public:
  // id = concept_id(ns, name); version 1.0.0, Obligation, Constraint,
  // priority 0, no rationale, no tags, empty cache.
  Policy(std::string name, std::string ns, Expression expression);

  // A copy (its expression trees share their nodes with the source until
  // either side changes them); a filled cache is copied filled, an empty one
  // stays empty.
  Policy(const Policy& other);
  Policy& operator=(const Policy& other);
  Policy(Policy&& other) noexcept;
  Policy& operator=(Policy&& other) noexcept;
  ~Policy();

  static Policy make(std::string name, std::string ns, Expression expression) {
    return Policy(std::move(name), std::move(ns), std::move(expression));
  }
  Policy clone() const { return Policy(*this); }

  // Reads policy JSON (object in any member order, or the ten-element array
  // form). The error is the reader's message with its position.
  static PolicyExpected<Policy> from_json(std::string_view text);

  // The normal form of `expression`, computed on the first call and kept.
  // `expression` must not change after this has been called.
  const NormalizedExpression& normalized() const;
  bool has_normalized() const;

  Uuid id;
  std::string name;
  std::string ns;  // "namespace"
  SemanticVersion version{1, 0, 0};
  Expression expression;
  Modality modality = Modality::Obligation;
  PolicyKind kind = PolicyKind::Constraint;
  int32_t priority = 0;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;

 private:
  // The JSON readers keep the id the text gives.
  friend Policy policy_from_fields(PolicyFields&& fields);
  Policy(Uuid id, std::string name, std::string ns, Expression expression);
  struct Cache {
    std::once_flag once;
    std::unique_ptr<NormalizedExpression> value;
    std::atomic<bool> filled{false};
  };
  // Made on the first request for the normal form (or by copying a policy
  // whose form is filled): making, moving and freeing the policies of a
  // large model then allocates nothing for it. Boxed so that the policy
  // stays movable.
  Cache& cache() const;
  mutable std::atomic<Cache*> cache_{nullptr};
};

struct Violation {
  std::string name;
  std::string message;
  Severity severity = Severity::Error;

  Violation(std::string_view name, std::string message, Severity severity)
      : name(name), message(std::move(message)), severity(severity) {}
};

// Info for a Permission policy, Error for Obligation and Prohibition.
inline Severity violation_severity(Modality m) {
  return m == Modality::Permission ? Severity::Info : Severity::Error;
}

}  // namespace mq
