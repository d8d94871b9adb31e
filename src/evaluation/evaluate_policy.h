// One policy over a graph: its expression checked, then evaluated item by
// item through the strategies the plan picks for each node (bound_evaluate.h)
// rather than by materialising the whole expansion; the outcome and errors
// are those of the reference (reference/evaluate.h).
#pragma once

#include "evaluation/reference/evaluate.h"
#include "policy/policy.h"
#include "policy/policy_error.h"

namespace mq {

class Graph;

// Check and evaluate the policy's expression over the graph in the logic
// the graph's flag selects. The graph is only read.
PolicyExpected<PolicyEvaluation> evaluate_policy(const Policy& policy, const Graph& graph);

}  // namespace mq
