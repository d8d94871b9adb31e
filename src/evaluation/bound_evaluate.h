// Evaluation of a policy expression with each quantifier's variable bound
// in an environment: every item is visited once and its condition is
// expanded and evaluated on its own, so no chain of per-item copies is
// built. The outcome and every error text equal those of expanding the
// whole expression and evaluating the expansion: an expansion error
// anywhere wins over any evaluation error, and of each kind the first in
// walk order is reported.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "evaluation/reference/evaluate.h"
#include "evaluation/route_table.h"
#include "policy/expression.h"
#include "policy/policy.h"
#include "policy/policy_error.h"

namespace mq {

class Graph;

// Whether the expression is shallow enough for the bound evaluator, whose
// walk over the operator spine recurses.
bool evaluates_with_bindings(const Expression& expression);

// The expression's outcome in the graph's logic (two-valued outcomes are
// True or False). `routes`, when given, receives each way the plan chose
// (the node and the way's name), in the order chosen; `rows`, when given,
// each one's row of the route table.
PolicyExpected<TriState> evaluate_with_bindings(const Policy& policy, const Expression& expression,
                                                const Graph& graph,
                                                std::vector<std::pair<std::string, std::string>>* routes = nullptr,
                                                std::vector<Route>* rows = nullptr);

}  // namespace mq
