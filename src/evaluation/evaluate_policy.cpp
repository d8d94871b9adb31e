#include "evaluation/evaluate_policy.h"

#include <utility>

#include "evaluation/bound_evaluate.h"

namespace mq {

PolicyExpected<PolicyEvaluation> evaluate_policy(const Policy& policy, const Graph& graph) {
  auto checked = check_boolean_context(policy.expression, true);
  if (!checked) return unexpected(std::move(checked).error());
  // An expression too deep for the item-by-item walk is expanded whole.
  auto outcome = evaluates_with_bindings(policy.expression) ? evaluate_with_bindings(policy, policy.expression, graph)
                                                            : evaluate_by_expansion(policy, graph);
  if (!outcome) return unexpected(std::move(outcome).error());
  return policy_evaluation(policy, *outcome);
}

}  // namespace mq
