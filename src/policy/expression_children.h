// The child slots of an expression node in declared field order, so that the
// iterative walks (destruction, equality, text, hashing) share one
// description of the tree's shape.
#pragma once

#include <array>

#include "policy/expression.h"

namespace mq::detail {

template <class Ptr>
struct ChildSlotsT {
  std::array<Ptr*, 5> slot{};
  int count = 0;
  Ptr** begin() { return slot.data(); }
  Ptr** end() { return slot.data() + count; }
};

template <class Ptr, class NodeT>
ChildSlotsT<Ptr> child_slots_of(NodeT& node) {
  ChildSlotsT<Ptr> s;
  auto add = [&](Ptr& p) { s.slot[s.count++] = &p; };
  switch (static_cast<ExprKind>(node.index())) {
    case ExprKind::GroupBy: {
      auto& n = std::get<expr::GroupBy>(node);
      add(n.collection); add(n.filter); add(n.key); add(n.condition);
      break;
    }
    case ExprKind::Binary: {
      auto& n = std::get<expr::Binary>(node);
      add(n.left); add(n.right);
      break;
    }
    case ExprKind::Unary: add(std::get<expr::Unary>(node).operand); break;
    case ExprKind::Cast: add(std::get<expr::Cast>(node).operand); break;
    case ExprKind::Quantifier: {
      auto& n = std::get<expr::Quantifier>(node);
      add(n.collection); add(n.condition);
      break;
    }
    case ExprKind::Aggregation: {
      auto& n = std::get<expr::Aggregation>(node);
      add(n.collection); add(n.filter);
      break;
    }
    case ExprKind::AggregationComprehension: {
      auto& n = std::get<expr::AggregationComprehension>(node);
      add(n.collection); add(n.predicate); add(n.projection);
      break;
    }
    default: break;
  }
  return s;
}

// Mutable slots (null entries are absent optional children).
inline ChildSlotsT<ExprPtr> child_slots(Expression& e) { return child_slots_of<ExprPtr>(e.node()); }
inline ChildSlotsT<const ExprPtr> child_slots(const Expression& e) {
  return child_slots_of<const ExprPtr>(e.node());
}

// Copies every field of a node except its children, which are left empty.
Expression::Node shallow_copy(const Expression::Node& node);

}  // namespace mq::detail
