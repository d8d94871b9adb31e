// One policy over a graph: its expression checked, then evaluated item by
// item through the strategies the plan picks for each node (bound_evaluate.h)
// rather than by materialising the whole expansion; the outcome and errors
// are those of the reference (reference/evaluate.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/route_table.h"
#include "evaluation/reference/evaluate.h"
#include "policy/policy.h"
#include "policy/policy_error.h"

namespace mq {

class Graph;

// Check and evaluate the policy's expression over the graph in the logic
// the graph's flag selects. The graph is only read.
PolicyExpected<PolicyEvaluation> evaluate_policy(const Policy& policy, const Graph& graph);

// What one evaluation did: each way its plan chose (the node, as
// "Quantifier x" or "Aggregation", and the way's name) in the order
// chosen, none when the expression was expanded whole, and its work.
struct EvaluationTrace {
  std::vector<std::pair<std::string, std::string>> routes;
  std::vector<Route> rows;  // each route's row in the route table, as routes
  EvaluationWork work;
};

// evaluate_policy, recording what it did into `trace`.
PolicyExpected<PolicyEvaluation> evaluate_policy_traced(const Policy& policy, const Graph& graph,
                                                        EvaluationTrace& trace);

}  // namespace mq
