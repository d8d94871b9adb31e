/*
 * Evaluates a policy expression that translation already accepted to one integer, text or boolean.
 * evaluate_ground lets walk_spine drive the tree: ground_leaf gives the leaf values, and
 * ground_binary and ground_unary combine them. Numbers become scaled integers through
 * scaled_literal, and Flow.quantity takes whatever value the caller binds.
 */
#include "projection/lean/expr/evaluate_ground.h"

#include "policy/expression_text.h"
#include "policy/spine_walk.h"
#include "projection/lean/expr/translate.h"
#include "support/json_write.h"

namespace mq::projection::lean {
namespace {

Expected<GroundValue, LeanError> ground_leaf(const Expression& e, uint32_t scale, std::optional<Int128> flow_quantity) {
  if (const auto* lit = e.as<expr::Literal>()) {
    const json::Value& v = lit->value;
    if (v.is_bool()) return GroundValue(v.as_bool());
    if (v.is_number()) {
      Expected<Int128, LeanError> n = scaled_literal(e, scale);
      if (!n) return unexpected(std::move(n).error());
      return GroundValue(*n);
    }
    if (v.is_string()) return GroundValue(v.as_string());
    // null, arrays and objects have no ground value.
    return unexpected(LeanError::of(LeanError::Kind::GroundLiteral, json::to_compact(v)));
  }
  if (e.as<expr::QuantityLiteral>()) {
    Expected<Int128, LeanError> n = scaled_literal(e, scale);
    if (!n) return unexpected(std::move(n).error());
    return GroundValue(*n);
  }
  if (e.as<expr::MemberAccess>()) {
    // Any member access reads the bound quantity, since translate_to_lean lets only Flow.quantity
    // through; without a binding the evaluation fails with NoFlowBound.
    if (!flow_quantity) return unexpected(LeanError::of(LeanError::Kind::NoFlowBound));
    return GroundValue(*flow_quantity);
  }
  return unexpected(LeanError::of(LeanError::Kind::GroundExpression, to_debug_text(e)));
}

Expected<GroundValue, LeanError> ground_binary(const expr::Binary& b, GroundValue left, GroundValue right) {
  const auto* li = std::get_if<Int128>(&left);
  const auto* ri = std::get_if<Int128>(&right);
  const auto* lb = std::get_if<bool>(&left);
  const auto* rb = std::get_if<bool>(&right);
  switch (b.op) {
    case BinaryOp::And:
    case BinaryOp::Or:
      // A type mismatch breaks out of the switch and is reported as an unsupported operator.
      if (!lb || !rb) break;
      return GroundValue(b.op == BinaryOp::And ? (*lb && *rb) : (*lb || *rb));
    // Equality compares the whole variant, so values of different kinds are unequal: Int 5 against
    // Text "5" gives false.
    case BinaryOp::Equal: return GroundValue(left == right);
    case BinaryOp::NotEqual: return GroundValue(left != right);
    case BinaryOp::GreaterThan:
      if (!li || !ri) break;
      return GroundValue(*li > *ri);
    case BinaryOp::LessThan:
      if (!li || !ri) break;
      return GroundValue(*li < *ri);
    case BinaryOp::GreaterThanOrEqual:
      if (!li || !ri) break;
      return GroundValue(*li >= *ri);
    case BinaryOp::LessThanOrEqual:
      if (!li || !ri) break;
      return GroundValue(*li <= *ri);
    case BinaryOp::Plus:
    case BinaryOp::Minus: {
      if (!li || !ri) break;
      Int128 result = 0;
      // Example: adding 1 to the largest Int128 sets the overflow flag and yields
      // ArithmeticOverflow instead of a wrapped value.
      const bool overflow = b.op == BinaryOp::Plus ? __builtin_add_overflow(*li, *ri, &result)
                                                   : __builtin_sub_overflow(*li, *ri, &result);
      if (overflow) return unexpected(LeanError::of(LeanError::Kind::ArithmeticOverflow));
      return GroundValue(result);
    }
    default: break;
  }
  return unexpected(unsupported_operator_reason(b.op));
}

Expected<GroundValue, LeanError> ground_unary(const expr::Unary& u, GroundValue operand) {
  if (u.op == UnaryOp::Not) {
    if (const auto* v = std::get_if<bool>(&operand)) return GroundValue(!*v);
  } else if (const auto* v = std::get_if<Int128>(&operand)) {
    Int128 result = 0;
    if (__builtin_sub_overflow(static_cast<Int128>(0), *v, &result)) {
      return unexpected(LeanError::of(LeanError::Kind::ArithmeticOverflow));
    }
    return GroundValue(result);
  }
  return unexpected(LeanError::of(LeanError::Kind::UnaryTypeError));
}

}  // namespace

Expected<GroundValue, LeanError> evaluate_ground(const Expression& e, uint32_t scale, std::optional<Int128> flow_quantity) {
  return detail::walk_spine<GroundValue>(
      e, [](const expr::Binary&) { return true; },
      [scale, flow_quantity](const Expression& leaf) { return ground_leaf(leaf, scale, flow_quantity); },
      ground_binary, ground_unary);
}

}  // namespace mq::projection::lean
