/*
 * Evaluates a policy expression after expansion and turns the outcome into a policy evaluation.
 * evaluate_policy_by_expansion first checks that no aggregation stands where a truth value is
 * needed. It then has expand_expression replace quantifiers, groupings and aggregations with
 * literals. Finally it picks two- or three-valued logic from the graph's flag. Both evaluators
 * give detail::walk_spine the is_logical test, a leaf evaluator and combiners for Binary and Unary
 * nodes. Comparison and other non-logical binaries are passed to evaluate_binary_leaf with the
 * chosen Logic. The two-valued leaves turn almost every non-boolean into an error, while the
 * three-valued leaves map most of them to Unknown.
 */
#include "evaluation/reference/evaluate.h"

#include <string>
#include <utility>

#include "graph/graph.h"
#include "evaluation/reference/expand.h"
#include "policy/expression_text.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/operator_truth.h"
#include "evaluation/runtime_value.h"
#include "policy/spine_walk.h"
#include "support/json_write.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

// These helpers build the error for a refused leaf, and the subject text names the construct that
// was met so the message can say which kind of node it was.
Unexpected<PolicyError> fail(Kind kind) { return unexpected(PolicyError{kind}); }
Unexpected<PolicyError> with_subject(Kind kind, std::string subject) {
  return unexpected(PolicyError{.kind = kind, .subject = std::move(subject)});
}
Unexpected<PolicyError> literal_in_boolean_context(const char* what) {
  return with_subject(Kind::LiteralInBooleanContext, what);
}
Unexpected<PolicyError> temporal_to_boolean(const char* what) { return with_subject(Kind::TemporalToBoolean, what); }
Unexpected<PolicyError> not_expanded(const char* what) { return with_subject(Kind::NotExpanded, what); }
Unexpected<PolicyError> unexpanded_variable(const Expression& e) {
  return with_subject(Kind::UnexpandedVariable, e.as<expr::Variable>()->name);
}

// ------------------------------------------------------- two-valued leaves

// Binary leaves take their meaning from the operator table.
PolicyExpected<bool> binary_two_valued(const Policy& policy, const expr::Binary& b, const Graph& graph) {
  // Only True maps to true, so anything else the operator table returns counts as false here, not
  // as an error.
  auto r = evaluate_binary_leaf(Logic::TwoValued, policy, b, graph);
  if (!r) return unexpected(std::move(r).error());
  return *r == TriState::True;
}

// In two-valued logic every leaf must yield a boolean, and the single exception is a member access
// that resolves to null. Quantifiers, groupings and aggregations are reported as not expanded,
// because expansion is expected to have replaced them with literals already.
PolicyExpected<bool> leaf_two_valued(const Policy& policy, const Expression& e, const Graph& graph) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      const json::Value& v = e.as<expr::Literal>()->value;
      if (v.is_bool()) return v.as_bool();
      return unexpected(PolicyError{.kind = Kind::ExpectedBooleanLiteral, .value = json::to_compact(v)});
    }
    case ExprKind::QuantityLiteral: return literal_in_boolean_context("quantity");
    case ExprKind::TimeLiteral: return literal_in_boolean_context("time");
    case ExprKind::IntervalLiteral: return literal_in_boolean_context("interval");
    case ExprKind::Variable: return unexpanded_variable(e);
    case ExprKind::GroupBy: return not_expanded("group_by");
    case ExprKind::Quantifier: return not_expanded("quantifier");
    case ExprKind::Aggregation: return not_expanded("aggregation");
    case ExprKind::AggregationComprehension: return not_expanded("aggregation comprehension");
    case ExprKind::RoleReference: return fail(Kind::RoleReferenceOutsideApplication);
    case ExprKind::Cast: {
      // A cast is resolved at run time and must give a boolean, and the message quotes the cast's
      // result rather than its source.
      auto v = resolve_runtime_value(e, graph);
      if (!v) return unexpected(std::move(v).error());
      if (v->is_bool()) return v->as_bool();
      return unexpected(PolicyError{.kind = Kind::ExpectedBooleanFromCast, .value = json::to_compact(*v)});
    }
    case ExprKind::MemberAccess: {
      auto v = resolve_runtime_value(e, graph);
      if (!v) return unexpected(std::move(v).error());
      // A null member reads as false, whereas a null literal above is an error.
      if (v->is_null()) return false;
      if (v->is_bool()) return v->as_bool();
      const auto* m = e.as<expr::MemberAccess>();
      // The subject names the access as object.member, for example "flow.active", and the
      // offending value is written with the debug writer.
      PolicyError error{.kind = Kind::ExpectedBooleanMember, .subject = m->object + "." + m->member};
      write_json_debug_text(*v, error.value);
      return unexpected(std::move(error));
    }
    // This cast to Binary relies on the spine walk having already combined And, Or and Unary
    // nodes, so only non-logical binaries arrive here as leaves.
    default: return binary_two_valued(policy, *e.as<expr::Binary>(), graph);
  }
}

// ----------------------------------------------------- three-valued leaves

TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

// The operator table's TriState passes through unchanged, so an incomparable operand stays Unknown
// instead of collapsing to false as it does in binary_two_valued.
PolicyExpected<TriState> binary_three_valued(const Policy& policy, const expr::Binary& b, const Graph& graph) {
  return evaluate_binary_leaf(Logic::ThreeValued, policy, b, graph);
}

// Non-boolean plain literals, casts and member accesses become Unknown instead of errors.
// Quantity, time and interval literals, aggregations and unexpanded nodes still fail.
PolicyExpected<TriState> leaf_three_valued(const Policy& policy, const Expression& e, const Graph& graph) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      const json::Value& v = e.as<expr::Literal>()->value;
      return v.is_bool() ? from_bool(v.as_bool()) : TriState::Unknown;
    }
    case ExprKind::QuantityLiteral: return fail(Kind::QuantityToBoolean);
    case ExprKind::TimeLiteral: return temporal_to_boolean("time");
    case ExprKind::IntervalLiteral: return temporal_to_boolean("interval");
    case ExprKind::Variable: return unexpanded_variable(e);
    case ExprKind::GroupBy: return not_expanded("group_by");
    case ExprKind::Quantifier: return not_expanded("quantifier");
    // Unlike the two-valued path, an aggregation here is reported as misuse in a boolean context
    // rather than as not expanded.
    case ExprKind::Aggregation:
    case ExprKind::AggregationComprehension: return fail(Kind::AggregationInBooleanContext);
    case ExprKind::RoleReference: return fail(Kind::RoleReferenceOutsideApplication);
    case ExprKind::Cast:
    case ExprKind::MemberAccess: {
      auto v = resolve_runtime_value(e, graph);
      if (!v) return unexpected(std::move(v).error());
      return v->is_bool() ? from_bool(v->as_bool()) : TriState::Unknown;
    }
    default: return binary_three_valued(policy, *e.as<expr::Binary>(), graph);
  }
}

// Both evaluators walk And, Or and Not; every other binary is a leaf.
bool is_logical(const expr::Binary& b) { return b.op == BinaryOp::And || b.op == BinaryOp::Or; }

// Negate is refused in a boolean position, and any other unary operator is applied through
// `negate`, which is the logic's own negation.
template <class V, class Not>
PolicyExpected<V> logical_not(const expr::Unary& n, V operand, Not&& negate) {
  if (n.op == UnaryOp::Negate) return fail(Kind::NegateInBooleanContext);
  return negate(operand);
}

}  // namespace

// False dominates Unknown: False AND Unknown gives False, while True AND Unknown gives Unknown.
TriState kleene_and(TriState a, TriState b) {
  if (a == TriState::False || b == TriState::False) return TriState::False;
  if (a == TriState::Unknown || b == TriState::Unknown) return TriState::Unknown;
  return TriState::True;
}
// True dominates Unknown: True OR Unknown gives True, while False OR Unknown gives Unknown.
TriState kleene_or(TriState a, TriState b) {
  if (a == TriState::True || b == TriState::True) return TriState::True;
  if (a == TriState::Unknown || b == TriState::Unknown) return TriState::Unknown;
  return TriState::False;
}
// True and False swap, and Unknown stays Unknown.
TriState kleene_not(TriState a) {
  return a == TriState::True ? TriState::False : a == TriState::False ? TriState::True : TriState::Unknown;
}

// The walk is depth-first with an explicit stack, and each entry carries whether its node sits
// where a truth value is needed. That flag is set for operands of And and Or, the operand of Not,
// conditions and filters. Collections, keys and operands of other operators are checked with the
// flag cleared, so an aggregation is allowed there.
PolicyStatus check_boolean_context(const Expression& expression, bool in_boolean_context) {
  std::vector<std::pair<const Expression*, bool>> stack{{&expression, in_boolean_context}};
  // Children are pushed in reverse so that they are checked in order.
  auto push = [&stack](const ExprPtr& child, bool b) {
    // Absent children, such as a group-by without a filter, are skipped.
    if (child) stack.emplace_back(child.get(), b);
  };
  while (!stack.empty()) {
    auto [e, b] = stack.back();
    stack.pop_back();
    switch (e->kind()) {
      case ExprKind::Aggregation:
      case ExprKind::AggregationComprehension:
        if (b) return fail(Kind::AggregationInBooleanContext);
        break;
      case ExprKind::Binary: {
        const auto* n = e->as<expr::Binary>();
        // Operands of any other binary operator are value positions, so SUM(...) > 3 passes while
        // SUM(...) AND x fails.
        bool logical = n->op == BinaryOp::And || n->op == BinaryOp::Or;
        push(n->right, logical);
        push(n->left, logical);
        break;
      }
      case ExprKind::Unary: {
        const auto* n = e->as<expr::Unary>();
        // Only Not makes its operand a boolean position, and Negate's operand is a value.
        push(n->operand, n->op == UnaryOp::Not);
        break;
      }
      case ExprKind::Quantifier: {
        const auto* n = e->as<expr::Quantifier>();
        push(n->condition, true);
        push(n->collection, false);
        break;
      }
      case ExprKind::GroupBy: {
        const auto* n = e->as<expr::GroupBy>();
        push(n->condition, true);
        push(n->key, false);
        // These are pushed in reverse, so the collection, filter, key and condition are checked in
        // that order, which matches the order expansion reads them in.
        push(n->filter, true);
        push(n->collection, false);
        break;
      }
      // Aggregations, casts and leaves are not descended into, so nothing beneath them is checked
      // by this walk.
      default: break;
    }
  }
  return {};
}

PolicyExpected<bool> evaluate_two_valued(const Policy& policy, const Expression& expression, const Graph& graph) {
  return detail::walk_spine<bool>(
      expression, is_logical, [&](const Expression& e) { return leaf_two_valued(policy, e, graph); },
      [](const expr::Binary& n, bool a, bool b) -> PolicyExpected<bool> {
        // The combiner receives both sides already evaluated, so an error on either side ends the
        // walk even when the other side alone would decide the result.
        return n.op == BinaryOp::And ? a && b : a || b;
      },
      [](const expr::Unary& n, bool a) { return logical_not<bool>(n, a, [](bool v) { return !v; }); });
}

PolicyExpected<TriState> evaluate_three_valued(const Policy& policy, const Expression& expression, const Graph& graph) {
  NestingGuard guard;
  // A refused guard ends evaluation with NestingGuard's own error before any of the expression is
  // walked.
  if (!guard) return unexpected(NestingGuard::error());
  return detail::walk_spine<TriState>(
      expression, is_logical, [&](const Expression& e) { return leaf_three_valued(policy, e, graph); },
      [](const expr::Binary& n, TriState a, TriState b) -> PolicyExpected<TriState> {
        return n.op == BinaryOp::And ? kleene_and(a, b) : kleene_or(a, b);
      },
      [](const expr::Unary& n, TriState a) { return logical_not<TriState>(n, a, kleene_not); });
}

// The whole expression is expanded first, and the graph's flag then picks the logic. A two-valued
// result is lifted to True or False and is never Unknown.
PolicyExpected<TriState> evaluate_by_expansion(const Policy& policy, const Graph& graph) {
  auto expanded = expand_expression(policy.expression, graph);
  if (!expanded) return unexpected(std::move(expanded).error());
  if (graph.use_three_valued_logic()) return evaluate_three_valued(policy, *expanded, graph);
  auto r = evaluate_two_valued(policy, *expanded, graph);
  if (!r) return unexpected(std::move(r).error());
  return from_bool(*r);
}

// True sets both satisfaction flags. False records a violation and sets the tristate flag to
// false. Unknown records a violation and leaves the tristate flag empty. is_satisfied stays false
// for both False and Unknown, and each violation carries the severity given by the policy's
// modality.
PolicyEvaluation policy_evaluation(const Policy& policy, TriState outcome) {
  PolicyEvaluation result;
  Severity severity = violation_severity(policy.modality);
  switch (outcome) {
    case TriState::True:
      result.is_satisfied = true;
      result.is_satisfied_tristate = true;
      break;
    case TriState::False:
      result.is_satisfied_tristate = false;
      result.violations.emplace_back(policy.name, "Policy '" + policy.name + "' was violated", severity);
      break;
    case TriState::Unknown:
      result.violations.emplace_back(policy.name, "Policy '" + policy.name + "' evaluation is UNKNOWN (NULL)",
                                     severity);
      break;
  }
  return result;
}

PolicyExpected<PolicyEvaluation> evaluate_policy_by_expansion(const Policy& policy, const Graph& graph) {
  // The whole expression is treated as a boolean position, so an aggregation at the root fails
  // before expansion reads the graph at all.
  auto checked = check_boolean_context(policy.expression, true);
  if (!checked) return unexpected(std::move(checked).error());
  auto outcome = evaluate_by_expansion(policy, graph);
  if (!outcome) return unexpected(std::move(outcome).error());
  return policy_evaluation(policy, *outcome);
}

}  // namespace mq
