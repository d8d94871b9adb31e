// The reference policy evaluation: the check against aggregations used as
// conditions, the two-valued evaluator (every anomaly an error), the
// three-valued Kleene evaluator (missing and incomparable values are
// Unknown) over a whole expansion, and the outcome of one policy over a
// graph with its violations.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "policy/expression.h"
#include "policy/policy.h"
#include "policy/policy_error.h"

namespace mq {

class Graph;

enum class TriState : uint8_t { True, False, Unknown };

// Kleene's connectives; on True and False they are the two-valued ones.
TriState kleene_and(TriState a, TriState b);
TriState kleene_or(TriState a, TriState b);
TriState kleene_not(TriState a);

// Fails when an aggregation stands where a truth value is needed
// (the expression as a whole, an operand of AND, OR or NOT, a condition).
PolicyStatus check_boolean_context(const Expression& expression, bool in_boolean_context);

// Evaluate an expanded expression. Only the policy's namespace is read (for
// pattern lookup). And/Or never short-circuit: both sides are evaluated and
// the left error is reported first.
PolicyExpected<bool> evaluate_two_valued(const Policy& policy, const Expression& expression, const Graph& graph);
PolicyExpected<TriState> evaluate_three_valued(const Policy& policy, const Expression& expression, const Graph& graph);

struct PolicyEvaluation {
  bool is_satisfied = false;
  std::optional<bool> is_satisfied_tristate;  // none: Unknown
  std::vector<Violation> violations;
};

// The violations of one policy whose expression came out as `outcome`.
PolicyEvaluation policy_evaluation(const Policy& policy, TriState outcome);

// The policy's expression, already checked, expanded whole and evaluated
// in the logic the graph's flag selects.
PolicyExpected<TriState> evaluate_by_expansion(const Policy& policy, const Graph& graph);

// Check, expand and evaluate the policy's expression over the graph in the
// logic the graph's flag selects, by expanding the whole expression first
// and evaluating the expansion: the reference every faster way of
// evaluating a policy is tested against.
PolicyExpected<PolicyEvaluation> evaluate_policy_by_expansion(const Policy& policy, const Graph& graph);

}  // namespace mq
