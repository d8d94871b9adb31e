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

bool is_flow_quantity(const expr::MemberAccess& m) { return m.object == "Flow" && m.member == "quantity"; }

Expected<LeanTerm> translate_leaf(const Expression& e, uint32_t scale) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      const json::Value& v = e.as<expr::Literal>()->value;
      if (v.is_bool()) return LeanTerm{v.as_bool() ? "True" : "False", LeanTermKind::Prop};
      if (v.is_number()) {
        Expected<Int128> n = scaled_literal(e, scale);
        if (!n) return unexpected(std::move(n).error());
        return LeanTerm{lean_int_literal(*n), LeanTermKind::Int};
      }
      if (v.is_string()) return LeanTerm{string_literal(v.as_string()), LeanTermKind::Text};
      return unexpected("unsupported literal " + json::to_compact(v) + " (not auto-groundable)");
    }
    case ExprKind::QuantityLiteral: {
      Expected<Int128> n = scaled_literal(e, scale);
      if (!n) return unexpected(std::move(n).error());
      return LeanTerm{lean_int_literal(*n), LeanTermKind::Int};
    }
    case ExprKind::TimeLiteral: return unexpected(std::string("uses a time literal (not auto-groundable)"));
    case ExprKind::IntervalLiteral: return unexpected(std::string("uses an interval literal (not auto-groundable)"));
    case ExprKind::Variable:
      return unexpected("uses free variable `" + e.as<expr::Variable>()->name + "` (not auto-groundable)");
    case ExprKind::GroupBy: return unexpected(std::string("uses group-by (not auto-groundable)"));
    case ExprKind::Cast: return unexpected(std::string("uses a cast (not auto-groundable)"));
    case ExprKind::Quantifier:
      return unexpected("uses quantifier " + std::string(quantifier_word(e.as<expr::Quantifier>()->quantifier)) +
                        " (not auto-groundable in v1)");
    case ExprKind::MemberAccess: {
      const auto& m = *e.as<expr::MemberAccess>();
      if (is_flow_quantity(m)) return LeanTerm{"f.quantity", LeanTermKind::Int};
      return unexpected("references " + m.object + "." + m.member +
                        " (only Flow.quantity is auto-groundable in v1)");
    }
    case ExprKind::Aggregation:
    case ExprKind::AggregationComprehension: return unexpected(std::string("uses aggregation (not auto-groundable)"));
    case ExprKind::RoleReference:
      return unexpected(std::string("uses role reference (not auto-groundable outside application policy)"));
    case ExprKind::Binary:
    case ExprKind::Unary: break;  // walked by the spine
  }
  return unexpected(std::string("unsupported expression"));
}

Expected<LeanTerm> translate_binary(const expr::Binary& b, LeanTerm left, LeanTerm right) {
  auto both = [&](LeanTermKind k) { return left.kind == k && right.kind == k; };
  switch (b.op) {
    case BinaryOp::And:
    case BinaryOp::Or:
      if (!both(LeanTermKind::Prop)) return unexpected(std::string("boolean operator applied to non-propositions"));
      return lean_infix_prop(left.text, b.op == BinaryOp::And ? "∧" : "∨", right.text);
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
      if (left.kind != right.kind || left.kind == LeanTermKind::Prop) {
        return unexpected(std::string("equality on mismatched or non-comparable operands"));
      }
      return lean_infix_prop(left.text, b.op == BinaryOp::Equal ? "=" : "≠", right.text);
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual: {
      if (!both(LeanTermKind::Int)) return unexpected(std::string("ordering comparison on non-numeric operands"));
      const char* op = b.op == BinaryOp::GreaterThan        ? ">"
                       : b.op == BinaryOp::LessThan         ? "<"
                       : b.op == BinaryOp::GreaterThanOrEqual ? "≥"
                                                              : "≤";
      return lean_infix_prop(left.text, op, right.text);
    }
    case BinaryOp::Plus:
    case BinaryOp::Minus:
      if (!both(LeanTermKind::Int)) return unexpected(std::string("arithmetic on non-numeric operands"));
      return LeanTerm{parenthesized(left.text, (b.op == BinaryOp::Plus ? " + " : " - ") + right.text),
                      LeanTermKind::Int};
    default: return unexpected(unsupported_operator_reason(b.op));
  }
}

Expected<LeanTerm> translate_unary(const expr::Unary& u, LeanTerm operand) {
  if (u.op == UnaryOp::Not) {
    if (operand.kind != LeanTermKind::Prop) return unexpected(std::string("negation of a non-proposition"));
    return LeanTerm{parenthesized("¬ ", operand.text), LeanTermKind::Prop};
  }
  if (operand.kind != LeanTermKind::Int) return unexpected(std::string("arithmetic negation of a non-number"));
  return LeanTerm{parenthesized("-", operand.text), LeanTermKind::Int};
}

}  // namespace

Expected<Int128> scaled_literal(const Expression& e, uint32_t scale) {
  if (const auto* q = e.as<expr::QuantityLiteral>()) return scale_decimal(q->value, scale);
  const json::Value& v = e.as<expr::Literal>()->value;
  Expected<Decimal> d = literal_number_decimal(v);
  if (!d) return unexpected("unsupported numeric literal " + json::to_compact(v) + ": " + d.error());
  return scale_decimal(*d, scale);
}

Expected<LeanTerm> translate_to_lean(const Expression& e, uint32_t scale) {
  return detail::walk_spine<LeanTerm>(
      e, [](const expr::Binary&) { return true; },
      [scale](const Expression& leaf) { return translate_leaf(leaf, scale); }, translate_binary, translate_unary);
}

LeanTerm lean_infix_prop(std::string_view left, std::string_view op, std::string_view right) {
  std::string text = "(";
  text.append(left).append(" ").append(op).append(" ").append(right).append(")");
  return LeanTerm{std::move(text), LeanTermKind::Prop};
}

std::string lean_int_literal(Int128 v) {
  if (v >= 0) return int128_text(v);
  return parenthesized("", int128_text(v));
}

std::string unsupported_operator_reason(BinaryOp op) {
  return "uses operator " + std::string(binary_op_name(op)) + " (not auto-groundable in v1)";
}

bool references_flow_quantity(const Expression& root) {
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
