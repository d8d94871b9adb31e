/*
 * Translates a policy expression into Lean source text, tagging each term as a Prop, an Int or a
 * Text so that operators can be checked. translate_to_lean lets walk_spine visit the tree.
 * translate_leaf maps literals and Flow.quantity and rejects every other leaf kind with its own
 * error, while translate_binary and translate_unary check operand kinds and build parenthesized
 * infix text. Numbers become scaled integers through scaled_literal, which ground evaluation
 * shares. references_flow_quantity tells whether an expression reads Flow.quantity.
 */
#include "projection/lean/expr/translate.h"

#include <vector>

#include "policy/expression_text.h"
#include "policy/spine_walk.h"
#include "projection/string_literal.h"
#include "support/json_write.h"

namespace mq::projection::lean {
namespace {

std::string_view quantifier_word(Quantifier q) {
  switch (q) {
    case Quantifier::ForAll: return "forall";
    case Quantifier::Exists: return "exists";
    case Quantifier::ExistsUnique: return "exists-unique";
  }
  // Fallback for a quantifier value outside the enum.
  return "forall";
}

// "(" + prefix + text + ")".
std::string parenthesized(std::string_view prefix, std::string_view text) {
  std::string out = "(";
  out.append(prefix).append(text).append(")");
  return out;
}

std::string string_literal(std::string_view text) {
  std::string out = "\"";
  out.append(escape_string_literal_with_controls(text)).append("\"");
  return out;
}

// Matches only the object Flow with the member quantity, in exact case.
bool is_flow_quantity(const expr::MemberAccess& m) { return m.object == "Flow" && m.member == "quantity"; }

Expected<LeanTerm, LeanError> translate_leaf(const Expression& e, uint32_t scale) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      const json::Value& v = e.as<expr::Literal>()->value;
      // JSON booleans become the propositions True and False, not Bool values.
      if (v.is_bool()) return LeanTerm{v.as_bool() ? "True" : "False", LeanTermKind::Prop};
      if (v.is_number()) {
        Expected<Int128, LeanError> n = scaled_literal(e, scale);
        if (!n) return unexpected(std::move(n).error());
        return LeanTerm{lean_int_literal(*n), LeanTermKind::Int};
      }
      if (v.is_string()) return LeanTerm{string_literal(v.as_string()), LeanTermKind::Text};
      // null, arrays and objects are refused, with their compact JSON in the error.
      return unexpected(LeanError::of(LeanError::Kind::UnsupportedLiteral, json::to_compact(v)));
    }
    case ExprKind::QuantityLiteral: {
      Expected<Int128, LeanError> n = scaled_literal(e, scale);
      if (!n) return unexpected(std::move(n).error());
      return LeanTerm{lean_int_literal(*n), LeanTermKind::Int};
    }
    case ExprKind::TimeLiteral: return unexpected(LeanError::of(LeanError::Kind::TimeLiteral));
    case ExprKind::IntervalLiteral: return unexpected(LeanError::of(LeanError::Kind::IntervalLiteral));
    case ExprKind::Variable:
      return unexpected(LeanError::of(LeanError::Kind::FreeVariable, e.as<expr::Variable>()->name));
    case ExprKind::GroupBy: return unexpected(LeanError::of(LeanError::Kind::GroupBy));
    case ExprKind::Cast: return unexpected(LeanError::of(LeanError::Kind::Cast));
    case ExprKind::Quantifier:
      return unexpected(
          LeanError::of(LeanError::Kind::Quantifier, std::string(quantifier_word(e.as<expr::Quantifier>()->quantifier))));
    case ExprKind::MemberAccess: {
      const auto& m = *e.as<expr::MemberAccess>();
      // Flow.quantity is the only member access accepted; it becomes the Int term f.quantity.
      if (is_flow_quantity(m)) return LeanTerm{"f.quantity", LeanTermKind::Int};
      return unexpected(LeanError::of(LeanError::Kind::MemberAccess, m.object + "." + m.member));
    }
    case ExprKind::Aggregation:
    case ExprKind::AggregationComprehension: return unexpected(LeanError::of(LeanError::Kind::Aggregation));
    case ExprKind::RoleReference:
      return unexpected(LeanError::of(LeanError::Kind::RoleReference));
    case ExprKind::Binary:
    case ExprKind::Unary: break;  // walked by the spine
  }
  return unexpected(LeanError::of(LeanError::Kind::UnsupportedExpression));
}

Expected<LeanTerm, LeanError> translate_binary(const expr::Binary& b, LeanTerm left, LeanTerm right) {
  auto both = [&](LeanTermKind k) { return left.kind == k && right.kind == k; };
  switch (b.op) {
    case BinaryOp::And:
    case BinaryOp::Or:
      // Conjunction and disjunction need two Props and give, for example, (a ∧ b).
      if (!both(LeanTermKind::Prop)) return unexpected(LeanError::of(LeanError::Kind::BooleanOperands));
      return lean_infix_prop(left.text, b.op == BinaryOp::And ? "∧" : "∨", right.text);
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
      // Equality needs two terms of the same kind and refuses Props, so an Int is compared with an
      // Int or a Text with a Text: f.quantity = 150 gives (f.quantity = 150).
      if (left.kind != right.kind || left.kind == LeanTermKind::Prop) {
        return unexpected(LeanError::of(LeanError::Kind::EqualityOperands));
      }
      return lean_infix_prop(left.text, b.op == BinaryOp::Equal ? "=" : "≠", right.text);
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual: {
      // Orderings accept only Ints and always yield a Prop.
      if (!both(LeanTermKind::Int)) return unexpected(LeanError::of(LeanError::Kind::OrderingOperands));
      const char* op = b.op == BinaryOp::GreaterThan        ? ">"
                       : b.op == BinaryOp::LessThan         ? "<"
                       : b.op == BinaryOp::GreaterThanOrEqual ? "≥"
                                                              : "≤";
      return lean_infix_prop(left.text, op, right.text);
    }
    case BinaryOp::Plus:
    case BinaryOp::Minus:
      if (!both(LeanTermKind::Int)) return unexpected(LeanError::of(LeanError::Kind::ArithmeticOperands));
      // Sums and differences stay Ints, e.g. f.quantity plus 150 gives (f.quantity + 150).
      return LeanTerm{parenthesized(left.text, (b.op == BinaryOp::Plus ? " + " : " - ") + right.text),
                      LeanTermKind::Int};
    default: return unexpected(unsupported_operator_reason(b.op));
  }
}

Expected<LeanTerm, LeanError> translate_unary(const expr::Unary& u, LeanTerm operand) {
  // Not wraps a Prop as (¬ p); any other unary operator is numeric negation of an Int, written
  // (-x).
  if (u.op == UnaryOp::Not) {
    if (operand.kind != LeanTermKind::Prop) return unexpected(LeanError::of(LeanError::Kind::NegationOperand));
    return LeanTerm{parenthesized("¬ ", operand.text), LeanTermKind::Prop};
  }
  if (operand.kind != LeanTermKind::Int) return unexpected(LeanError::of(LeanError::Kind::ArithmeticNegationOperand));
  return LeanTerm{parenthesized("-", operand.text), LeanTermKind::Int};
}

}  // namespace

Expected<Int128, LeanError> scaled_literal(const Expression& e, uint32_t scale) {
  // A quantity literal carries its decimal directly; any other expression is taken to be a
  // Literal, so callers pass only numeric literals or quantity literals.
  if (const auto* q = e.as<expr::QuantityLiteral>()) return scale_decimal(q->value, scale);
  const json::Value& v = e.as<expr::Literal>()->value;
  DecimalResult d = literal_number_decimal(v);
  // A JSON number that literal_number_decimal cannot read is refused with its compact JSON and the
  // reason given.
  if (!d) return unexpected(LeanError::of(LeanError::Kind::UnsupportedNumericLiteral, json::to_compact(v), d.error().message()));
  return scale_decimal(*d, scale);
}

Expected<LeanTerm, LeanError> translate_to_lean(const Expression& e, uint32_t scale) {
  return detail::walk_spine<LeanTerm>(
      e, [](const expr::Binary&) { return true; },
      [scale](const Expression& leaf) { return translate_leaf(leaf, scale); }, translate_binary, translate_unary);
}

LeanTerm lean_infix_prop(std::string_view left, std::string_view op, std::string_view right) {
  // Always parenthesized, so nested infix terms never depend on Lean precedence.
  std::string text = "(";
  text.append(left).append(" ").append(op).append(" ").append(right).append(")");
  return LeanTerm{std::move(text), LeanTermKind::Prop};
}

std::string lean_int_literal(Int128 v) {
  // A negative value's text is wrapped in parentheses so it stays one term beside an operator.
  if (v >= 0) return int128_text(v);
  return parenthesized("", int128_text(v));
}

LeanError unsupported_operator_reason(BinaryOp op) {
  // The reason names the operator by binary_op_name.
  return LeanError::of(LeanError::Kind::UnsupportedOperator, std::string(binary_op_name(op)));
}

bool references_flow_quantity(const Expression& root) {
  // Depth-first with an explicit stack: right is pushed before left, so the left side is searched
  // first. Only Binary and Unary nodes are descended into, and the search stops at the first
  // Flow.quantity.
  std::vector<const Expression*> pending{&root};
  while (!pending.empty()) {
    const Expression* e = pending.back();
    pending.pop_back();
    if (const auto* m = e->as<expr::MemberAccess>()) {
      if (is_flow_quantity(*m)) return true;
    } else if (const auto* b = e->as<expr::Binary>()) {
      pending.push_back(b->right.get());
      pending.push_back(b->left.get());
    } else if (const auto* u = e->as<expr::Unary>()) {
      pending.push_back(u->operand.get());
    }
  }
  return false;
}

}  // namespace mq::projection::lean
