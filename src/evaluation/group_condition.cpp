#include "evaluation/group_condition.h"

#include <utility>

#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"

namespace mq {

std::optional<GroupCondition> GroupCondition::compile(const Expression& condition, const Scope& scope) {
  GroupCondition c;
  auto root = c.add(condition, scope);
  if (!root) return std::nullopt;
  c.root_ = *root;
  return c;
}

// The shapes the evaluator's expansion meets in a group's condition, with
// the same order of operands (both operands of And and Or, left first).
std::optional<int> GroupCondition::add(const Expression& e, const Scope& scope) {
  Node n;
  if (const auto* l = e.as<expr::Literal>()) {
    n.value = l->value;
  } else if (const auto* b = e.as<expr::Binary>()) {
    const bool logic = b->op == BinaryOp::And || b->op == BinaryOp::Or;
    auto left = logic ? add(*b->left, scope) : operand(*b->left, scope);
    if (!left) return std::nullopt;
    auto right = logic ? add(*b->right, scope) : operand(*b->right, scope);
    if (!right) return std::nullopt;
    n.kind = logic ? Node::Kind::Logic : Node::Kind::Test;
    n.op = b->op;
    n.left = *left;
    n.right = *right;
  } else if (const auto* u = e.as<expr::Unary>()) {
    auto operand = add(*u->operand, scope);
    if (!operand) return std::nullopt;
    n.kind = Node::Kind::Unary;
    n.left = *operand;
  } else {
    return std::nullopt;
  }
  nodes_.push_back(std::move(n));
  return static_cast<int>(nodes_.size() - 1);
}

// An operand of a test: a literal, a bound variable's value or a folded
// aggregation; anything else the evaluator expands its own way.
std::optional<int> GroupCondition::operand(const Expression& e, const Scope& scope) {
  Node n;
  if (const auto* l = e.as<expr::Literal>()) {
    n.value = l->value;
  } else if (e.kind() == ExprKind::Variable || e.kind() == ExprKind::MemberAccess) {
    if (!scope.bound(e)) return std::nullopt;
    n.kind = Node::Kind::Bound;
    n.use = &e;
  } else if (const auto* a = e.as<expr::Aggregation>()) {
    auto index = scope.folded(*a);
    if (!index) return std::nullopt;
    n.kind = Node::Kind::Folded;
    n.fold = *index;
    n.aggregation = a;
  } else {
    return std::nullopt;
  }
  if (n.value.is_number()) n.number = n.value.to_f64();
  nodes_.push_back(std::move(n));
  return static_cast<int>(nodes_.size() - 1);
}

GroupCondition GroupCondition::with_values(const std::function<json::Value(const Expression&)>& value_of) const {
  GroupCondition c = *this;
  for (Node& n : c.nodes_) {
    if (n.kind != Node::Kind::Bound) continue;
    n.kind = Node::Kind::Value;
    n.value = value_of(*n.use);
    if (n.value.is_number()) n.number = n.value.to_f64();
  }
  return c;
}

bool GroupCondition::number(int index, GroupFolder& folder, size_t group, double& out) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  if (n.kind == Node::Kind::Value) {
    out = n.number;
    return n.value.is_number();
  }
  if (n.kind != Node::Kind::Folded) return false;
  return folder.number(group, n.fold, out);
}

// Folding's answers where both operands of an ordering test are numbers
// (fold_ordering compares their doubles) and And and Or over truth values.
int GroupCondition::truth(int index, GroupFolder& folder, size_t group) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  switch (n.kind) {
    case Node::Kind::Value: return n.value.is_bool() ? n.value.as_bool() : -1;
    case Node::Kind::Logic: {
      const int l = truth(n.left, folder, group);
      if (l < 0) return -1;
      const int r = truth(n.right, folder, group);
      if (r < 0) return -1;
      return n.op == BinaryOp::And ? (l & r) : (l | r);
    }
    case Node::Kind::Test: {
      double l, r;
      if (!is_ordering(n.op) || !number(n.left, folder, group, l) || !number(n.right, folder, group, r)) return -1;
      return compares(n.op, l, r) ? 1 : 0;
    }
    default: return -1;
  }
}

bool GroupCondition::value_of(int index, GroupFolder& folder, size_t group, json::Value& out,
                              std::optional<PolicyError>& error, bool& literal) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  literal = true;
  switch (n.kind) {
    case Node::Kind::Value: out = n.value; return true;
    case Node::Kind::Folded: {
      auto v = folder.result(group, n.fold);
      if (!v) {
        error = std::move(v).error();
        return false;
      }
      out = std::move(*v);
      return true;
    }
    case Node::Kind::Unary: {
      // Never folded: the operand's error, else no literal.
      json::Value operand;
      if (!value_of(n.left, folder, group, operand, error, literal)) return false;
      literal = false;
      return true;
    }
    default: break;
  }
  json::Value l, r;
  bool left_literal, right_literal;
  if (!value_of(n.left, folder, group, l, error, left_literal)) return false;
  if (!value_of(n.right, folder, group, r, error, right_literal)) return false;
  if (!left_literal || !right_literal) {
    literal = false;
    return true;
  }
  // A test of two literals none of which is null that does not fold is
  // left to the evaluator: no literal.
  if (n.kind == Node::Kind::Test && !l.is_null() && !r.is_null() && !folds_literal_operands(n.op)) {
    literal = false;
    return true;
  }
  auto folded = fold_literals_or_null(n.op, l, r);
  if (!folded) {
    error = std::move(folded).error();
    return false;
  }
  out = std::move(*folded);
  return true;
}

PolicyExpected<std::optional<json::Value>> GroupCondition::expand(GroupFolder& folder, size_t group) const {
  json::Value out;
  std::optional<PolicyError> error;
  bool literal;
  if (!value_of(root_, folder, group, out, error, literal)) return unexpected(std::move(*error));
  if (!literal) return std::optional<json::Value>();
  return std::optional(std::move(out));
}

PolicyExpected<bool> GroupCondition::every_group(GroupFolder& folder, size_t groups) const {
  for (size_t i = 0; i < groups; ++i) {
    if (const int t = truth(folder, i); t >= 0) {
      if (t == 0) return false;
      continue;
    }
    auto c = expand(folder, i);
    if (!c) return unexpected(std::move(c).error());
    if (!(*c && (*c)->is_bool() && (*c)->as_bool())) return false;
  }
  return true;
}

}  // namespace mq
