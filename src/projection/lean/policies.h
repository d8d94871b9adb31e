// Each policy as a machine-checked proposition with its theorem, or as a
// documented proof obligation, and the two Lean bodies that hold them.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "policy/policy.h"
#include "projection/lean/scale.h"

namespace mq::projection::lean {

struct CheckedPolicy {
  std::string name;  // "policy_" + identifier
  std::string doc;
  std::string prop;
  bool holds = false;
};

struct ObligationPolicy {
  std::string name;  // "obligation_" + identifier
  std::string doc;
};

using LeanPolicy = std::variant<CheckedPolicy, ObligationPolicy>;

// "Policy `{}` ({} · {}/{}, priority {})" with the rationale and tags lines.
std::string policy_doc_text(const Policy& policy);

// Translates and evaluates one policy. `flow_quantities` is absent when the
// model declares no entity or resource domain.
LeanPolicy decide_lean_policy(const Policy& policy, const std::string& identifier, uint32_t scale,
                              const std::optional<std::vector<Int128>>& flow_quantities);

// The body of Marrowquill/Policies.lean between its header and the closing
// "end Marrowquill".
std::string checked_policies_body(const std::vector<LeanPolicy>& policies);

// The body of Obligations/Stubs.lean.
std::string obligation_stubs_body(const std::vector<LeanPolicy>& policies);

}  // namespace mq::projection::lean
