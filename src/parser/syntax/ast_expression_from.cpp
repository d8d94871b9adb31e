/*
 * Turns a linked Expression tree into the flat, index-linked AstExpression list. It uses an
 * explicit work stack, so deep chains cannot overflow the call stack. Each child's slot is
 * appended and pushed when its parent is converted. The slot is filled when that entry is popped,
 * so every index is fixed before the child's content exists. Comprehension windows are restated in
 * seconds when the unit's length is known.
 */
#include <type_traits>

#include "parser/syntax/ast_expression.h"
#include "policy/expression.h"
#include "policy/window_unit.h"
#include "support/decimal.h"

namespace mq::ast {

namespace {

// The window in seconds, with the units evaluation reads a window in. Any
// other unit, or a count whose seconds do not fit, keeps the source's count
// and unit: the output never states a duration evaluation would not use.
AstWindow window_in_seconds(const WindowSpec& w) {
  // A factor of 0 is taken as a unit with no known length in seconds. For example, 5 minutes gives
  // factor 60 and 300 seconds.
  uint64_t factor = static_cast<uint64_t>(window_unit_seconds(w.unit));
  uint64_t seconds = 0;
  // On overflow or an unknown unit, the source's count and unit are kept unchanged instead of
  // being stated wrongly.
  if (factor == 0 || __builtin_mul_overflow(w.duration, factor, &seconds)) return AstWindow{w.duration, w.unit};
  return AstWindow{seconds, "seconds"};
}

}  // namespace

AstExpression AstExpression::from_expression(const Expression& root) {
  using E = AstExpression;
  AstExpression out;
  // Each pending entry is a source node and the slot reserved for it.
  struct Pending {
    const Expression* source;
    Index slot;
  };
  std::vector<Pending> stack;
  // The root's slot 0 is reserved before the loop, so nodes[0] is always the root.
  out.nodes.emplace_back();
  stack.push_back({&root, 0});
  // The appended slot holds a default node until its entry is popped. Slots come out in the order
  // they are reserved, but the stack pops the last first. A Binary at 0 gets left 1 and right 2;
  // right is popped first, so its own children take slots 3 and on before any of left's. Readers
  // must follow the indices, not the list order.
  auto reserve = [&](const ExprPtr& child) -> Index {
    Index slot = static_cast<Index>(out.nodes.size());
    out.nodes.emplace_back();
    stack.push_back({child.get(), slot});
    return slot;
  };
  // A null child becomes an absent index instead of a slot.
  auto reserve_optional = [&](const ExprPtr& child) -> std::optional<Index> {
    if (!child) return std::nullopt;
    return reserve(child);
  };
  while (!stack.empty()) {
    // Copied before pop_back, because reserve will push onto the same stack during the visit.
    Pending p = stack.back();
    stack.pop_back();
    // The node is built into a local value and stored only afterwards. reserve appends to
    // out.nodes, which can reallocate, so a reference to out.nodes[p.slot] taken earlier could
    // dangle.
    Node node = std::visit(
        [&](const auto& n) -> Node {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, expr::Literal>) {
            return E::Literal{n.value};
          } else if constexpr (std::is_same_v<T, expr::QuantityLiteral>) {
            return E::QuantityLiteral{n.value.to_string(), n.unit};
          } else if constexpr (std::is_same_v<T, expr::TimeLiteral>) {
            return E::TimeLiteral{n.timestamp};
          } else if constexpr (std::is_same_v<T, expr::IntervalLiteral>) {
            return E::IntervalLiteral{n.start, n.end};
          } else if constexpr (std::is_same_v<T, expr::Variable>) {
            return E::Variable{n.name};
          } else if constexpr (std::is_same_v<T, expr::GroupBy>) {
            // The child indices start at 0 and are overwritten by reserve. Reservation order sets
            // the slot order: collection, filter, key, condition.
            E::GroupBy g{n.variable, 0, std::nullopt, 0, 0};
            g.collection = reserve(n.collection);
            g.filter = reserve_optional(n.filter);
            g.key = reserve(n.key);
            g.condition = reserve(n.condition);
            return g;
          } else if constexpr (std::is_same_v<T, expr::Binary>) {
            E::Binary b{n.op, 0, 0};
            b.left = reserve(n.left);
            b.right = reserve(n.right);
            return b;
          } else if constexpr (std::is_same_v<T, expr::Unary>) {
            E::Unary u{n.op, 0};
            u.operand = reserve(n.operand);
            return u;
          } else if constexpr (std::is_same_v<T, expr::Cast>) {
            E::Cast c{0, n.target_type};
            c.operand = reserve(n.operand);
            return c;
          } else if constexpr (std::is_same_v<T, expr::Quantifier>) {
            E::Quantifier q{n.quantifier, n.variable, 0, 0};
            q.collection = reserve(n.collection);
            q.condition = reserve(n.condition);
            return q;
          } else if constexpr (std::is_same_v<T, expr::MemberAccess>) {
            return E::MemberAccess{n.object, n.member};
          } else if constexpr (std::is_same_v<T, expr::Aggregation>) {
            E::Aggregation a{n.function, 0, n.field, std::nullopt};
            a.collection = reserve(n.collection);
            a.filter = reserve_optional(n.filter);
            return a;
          } else if constexpr (std::is_same_v<T, expr::AggregationComprehension>) {
            E::AggregationComprehension a{n.function, n.variable, 0, std::nullopt, 0, 0, n.target_unit};
            // The window is converted here. Its duration is the only value in the output that
            // differs from the source expression.
            if (n.window) a.window = window_in_seconds(*n.window);
            a.collection = reserve(n.collection);
            a.predicate = reserve(n.predicate);
            a.projection = reserve(n.projection);
            return a;
          } else {
            // This fails to compile if a new expression kind is added and not handled above.
            static_assert(std::is_same_v<T, expr::RoleReference>);
            return E::RoleReference{n.role};
          }
        },
        p.source->node());
    out.nodes[p.slot] = std::move(node);
  }
  return out;
}

}  // namespace mq::ast
