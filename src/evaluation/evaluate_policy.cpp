/*
 * Evaluates one policy by checking its expression, running one of two strategies, and wrapping the
 * outcome as a PolicyEvaluation. The traced entry point differs only in handing in the trace's
 * route lists and tallying its work.
 */
#include "evaluation/evaluate_policy.h"

#include <utility>

#include "evaluation/bound_evaluate.h"

namespace mq {

namespace {

PolicyExpected<PolicyEvaluation> evaluate(const Policy& policy, const Graph& graph,
                                          std::vector<std::pair<std::string, std::string>>* routes,
                                          std::vector<Route>* rows) {
  // The check runs before either strategy, so its error is returned before any of the graph is
  // evaluated.
  auto checked = check_boolean_context(policy.expression, true);
  if (!checked) return unexpected(std::move(checked).error());
  // An expression too deep for the item-by-item walk is expanded whole.
  auto outcome = evaluates_with_bindings(policy.expression)
                     ? evaluate_with_bindings(policy, policy.expression, graph, routes, rows)
                     : evaluate_by_expansion(policy, graph);
  if (!outcome) return unexpected(std::move(outcome).error());
  return policy_evaluation(policy, *outcome);
}

}  // namespace

PolicyExpected<PolicyEvaluation> evaluate_policy(const Policy& policy, const Graph& graph) {
  // Null route lists mean nothing is recorded of the plan's choices.
  return evaluate(policy, graph, nullptr, nullptr);
}

PolicyExpected<PolicyEvaluation> evaluate_policy_traced(const Policy& policy, const Graph& graph,
                                                        EvaluationTrace& trace) {
  // Held for the whole call, so that work counted while evaluating is recorded into trace.work.
  EvaluationWork::Tally tally(trace.work);
  return evaluate(policy, graph, &trace.routes, &trace.rows);
}

}  // namespace mq
