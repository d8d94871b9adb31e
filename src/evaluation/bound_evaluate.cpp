/*
 * Decides whether an expression is shallow enough for the bound evaluator, then runs it: the
 * expression is expanded once under a nesting guard, the plan's routes are copied out on request,
 * and the expansion is evaluated.
 */
#include "evaluation/bound_evaluate.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/bound_evaluator.h"
#include "evaluation/nesting_guard.h"
#include "policy/expression_children.h"

namespace mq {
namespace {

// Deeper expressions take the expanding path, whose walks need no native
// stack per level.
constexpr size_t kMaxBoundDepth = 64;

}  // namespace

// An explicit stack keeps this check from recursing. The root is depth 1, so nodes down to depth
// 64 pass and any node at 65 fails; empty child slots are skipped.
bool evaluates_with_bindings(const Expression& expression) {
  std::vector<std::pair<const Expression*, size_t>> stack{{&expression, 1}};
  while (!stack.empty()) {
    auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxBoundDepth) return false;
    for (const ExprPtr* child : detail::child_slots(*e))
      if (*child) stack.emplace_back(child->get(), depth + 1);
  }
  return true;
}

PolicyExpected<TriState> evaluate_with_bindings(const Policy& policy, const Expression& expression,
                                                const Graph& graph,
                                                std::vector<std::pair<std::string, std::string>>* routes,
                                                std::vector<Route>* rows) {
  bound_walk::BoundEvaluator evaluator(policy, graph);
  if (routes) evaluator.plan().trace();
  std::optional<PolicyExpected<bound_walk::Node>> expanded;
  {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    expanded.emplace(evaluator.expand(expression));
  }
  // Routes and rows are copied before the expansion's error is checked, so ways chosen before a
  // failure are still reported. Rows are filled only when routes are also requested.
  if (routes)
    for (const auto& [node, way] : evaluator.plan().routes()) routes->emplace_back(node, way);
  if (routes && rows) rows->insert(rows->end(), evaluator.plan().rows().begin(), evaluator.plan().rows().end());
  if (!*expanded) return unexpected(std::move(*expanded).error());
  return evaluator.evaluate(**expanded);
}

}  // namespace mq
