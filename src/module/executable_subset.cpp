/*
 * Walks a precondition expression with an explicit stack and records a reason for every node
 * outside the evaluable subset, not just the first. Bare variables and input.x resolve against the
 * operation's input fields, state.x against the state fields, and role<...> against the resolution
 * context, looked up from the policy module. A role reference is judged by the binary node that
 * contains it, so when one is pushed as an operand its Item carries that parent and the other
 * operand.
 */
#include "module/executable_subset.h"

#include <algorithm>
#include <string_view>

#include "policy/expression_text.h"

namespace mq::modules {

namespace {

bool contains(const TextViewSet& names, std::string_view name) { return names.count(name) != 0; }

// Logic, comparison and arithmetic operators. Any other operator is reported, but its operands are
// still walked.
bool is_executable_operator(BinaryOp op) {
  switch (op) {
    case BinaryOp::And: case BinaryOp::Or: case BinaryOp::Equal: case BinaryOp::NotEqual:
    case BinaryOp::GreaterThan: case BinaryOp::LessThan: case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual: case BinaryOp::Plus: case BinaryOp::Minus: case BinaryOp::Multiply:
    case BinaryOp::Divide:
      return true;
    default:
      return false;
  }
}

// The variable actor or the member access actor.role.
bool is_actor_role(const Expression& e) {
  // A bare actor also counts as the role side of a comparison.
  if (const auto* v = e.as<expr::Variable>()) return v->name == "actor";
  if (const auto* m = e.as<expr::MemberAccess>()) return m->object == "actor" && m->member == "role";
  return false;
}

std::string misplaced_role(const std::string& role) {
  return "role<" + role + "> is legal only opposite actor.role in an equality comparison";
}

// The reference may carry a qualifier; the hit must exist and be of kind "role".
bool resolves_to_role(const ExecutableScope& scope, const std::string& role) {
  auto [qualifier, name] = split_reference(role);
  auto hit = resolve_symbol_reference(scope.ctx, scope.policy_module, qualifier, name);
  return hit && hit->kind == "role";
}

// One step of the walk: a node to examine, or a role reference met as an
// operand of `parent` (with the other operand beside it).
struct Item {
  // parent and other are set only when node is a role reference that is a direct binary operand.
  const Expression* node;
  const expr::Binary* parent = nullptr;
  const Expression* other = nullptr;
};

}  // namespace

std::vector<std::string> check_executable_subset(const Expression& root, const ExecutableScope& scope) {
  std::vector<std::string> reasons;
  // An explicit stack instead of recursion, so deeply nested expressions do not grow the call
  // stack.
  std::vector<Item> stack{{&root}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const Expression& e = *item.node;
    // Only the operand lambda sets a parent, and it does so only for role references, so the cast
    // below is never null.
    if (item.parent) {
      const auto& role = e.as<expr::RoleReference>()->role;
      const bool equality = item.parent->op == BinaryOp::Equal || item.parent->op == BinaryOp::NotEqual;
      // Example: role<admin> == actor.role goes on to resolution; role<admin> < actor.role and
      // role<admin> == input.x are both reported as misplaced.
      if (!equality || !is_actor_role(*item.other))
        reasons.push_back(misplaced_role(role));
      else if (!resolves_to_role(scope, role))
        reasons.push_back("role<" + role + "> does not resolve to a declared role");
      continue;
    }
    switch (e.kind()) {
      case ExprKind::Literal: {
        const json::Value& v = e.as<expr::Literal>()->value;
        // Null, array and object literals are rejected.
        if (!(v.is_bool() || v.is_number() || v.is_string())) reasons.push_back("literal is not a scalar");
        break;
      }
      case ExprKind::QuantityLiteral:
        reasons.push_back("quantity literal with unit '" + e.as<expr::QuantityLiteral>()->unit +
                          "' is not evaluable from the typed context; compare a bare number in the field's "
                          "declared unit");
        break;
      case ExprKind::Variable: {
        const auto& name = e.as<expr::Variable>()->name;
        // A bare actor is accepted here; every other name must be a declared input field.
        if (name != "actor" && !contains(scope.input_fields, name))
          reasons.push_back("'" + name + "' does not resolve to a declared input field");
        break;
      }
      case ExprKind::MemberAccess: {
        const auto& m = *e.as<expr::MemberAccess>();
        if (m.object == "input") {
          if (!contains(scope.input_fields, m.member))
            reasons.push_back("'input." + m.member + "' does not resolve to a declared input field");
        } else if (m.object == "state") {
          // Without resolved state, every state.x is reported.
          if (!scope.state_fields || !contains(*scope.state_fields, m.member))
            reasons.push_back("'state." + m.member + "' does not resolve to a declared state field");
        } else if (!(m.object == "actor" && m.member == "role")) {
          reasons.push_back("member access '" + m.object + "." + m.member + "' is outside the executable subset");
        }
        break;
      }
      // The unary operator itself is not checked; only its operand is walked.
      case ExprKind::Unary: stack.push_back({e.as<expr::Unary>()->operand.get()}); break;
      case ExprKind::Binary: {
        const auto& b = *e.as<expr::Binary>();
        if (!is_executable_operator(b.op))
          reasons.push_back("operator " + std::string(binary_op_text(b.op)) + " is outside the executable subset");
        // Right first on the stack, so the left operand is examined first.
        auto operand = [&](const Expression& x, const Expression& other) {
          if (x.kind() == ExprKind::RoleReference) return Item{&x, &b, &other};
          return Item{&x};
        };
        // The stack is last-in-first-out, so the left operand, pushed second, is popped first;
        // reasons therefore come out left before right.
        stack.push_back(operand(*b.right, *b.left));
        stack.push_back(operand(*b.left, *b.right));
        break;
      }
      // Reached only when a role reference is not a direct binary operand, such as the root or a
      // unary operand, so it is always misplaced.
      case ExprKind::RoleReference: reasons.push_back(misplaced_role(e.as<expr::RoleReference>()->role)); break;
      // Any other node kind, shown by its text form.
      default: reasons.push_back("expression node " + to_text(e) + " is outside the executable subset"); break;
    }
  }
  return reasons;
}

}  // namespace mq::modules
