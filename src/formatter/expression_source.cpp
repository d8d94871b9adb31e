#include "formatter/expression_source.h"

#include "formatter/source_text.h"
#include "policy/expression_render.h"
#include "policy/expression_text.h"

namespace mq::formatter {
namespace {

using detail::Pieces;

constexpr std::string_view kEntityInstancesOf = "entity_instances:";

bool is_true_literal(const Expression& e) {
  const auto* lit = e.as<expr::Literal>();
  return lit && lit->value.is_bool() && lit->value.as_bool();
}

bool is_not(const Expression& e) {
  const auto* u = e.as<expr::Unary>();
  return u && u->op == UnaryOp::Not;
}

std::string quoted(std::string_view text) {
  std::string out;
  append_string_literal(out, text);
  return out;
}

// The text form's "==", STARTS_WITH and ENDS_WITH are not words of the
// grammar; everything else reads back as written.
std::string_view operator_source(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal: return "=";
    case BinaryOp::StartsWith: return "STARTSWITH";
    case BinaryOp::EndsWith: return "ENDSWITH";
    default: return binary_op_text(op);
  }
}

std::string_view quantifier_source(Quantifier q) {
  return q == Quantifier::ExistsUnique ? "Exists_Unique" : quantifier_text(q);
}

void wrapped(Pieces& p, const Expression& child, bool wrap) {
  if (wrap) p << "(" << child << ")";
  else p << child;
}

// A collection is held as a variable named after it; the typed form comes
// back to source as `entity_instances of "Type"`.
void collection(Pieces& p, const Expression& c) {
  const auto* v = c.as<expr::Variable>();
  if (v && v->name.starts_with(kEntityInstancesOf)) {
    p << "entity_instances of " << quoted(std::string_view(v->name).substr(kEntityInstancesOf.size()));
  } else {
    p << c;
  }
}

void expand_source(const Expression& e, Pieces& p) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      std::string text;
      append_literal_value(text, e.as<expr::Literal>()->value);
      p << text;
      break;
    }
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << n.value.to_string() << " " << quoted(n.unit);
      break;
    }
    case ExprKind::TimeLiteral: p << "\"" << e.as<expr::TimeLiteral>()->timestamp << "\""; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "interval(" << quoted(n.start) << ", " << quoted(n.end) << ")";
      break;
    }
    case ExprKind::Variable: p << e.as<expr::Variable>()->name; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "group_by(" << n.variable << " in ";
      collection(p, *n.collection);
      if (n.filter) p << " WHERE " << *n.filter;
      p << ": " << *n.key << ") { " << *n.condition << " }";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      // NOT takes a whole comparison, so a negated operand of anything but
      // AND and OR needs its own parentheses.
      bool logical = n.op == BinaryOp::And || n.op == BinaryOp::Or;
      p << "(";
      wrapped(p, *n.left, !logical && is_not(*n.left));
      p << " " << operator_source(n.op) << " ";
      wrapped(p, *n.right, !logical && is_not(*n.right));
      p << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << unary_op_text(n.op) << " ";
      wrapped(p, *n.operand, n.op == UnaryOp::Negate && is_not(*n.operand));
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      // A cast binds tighter than a prefix and takes one unit only.
      bool wrap = n.operand->kind() == ExprKind::Unary || n.operand->kind() == ExprKind::Cast;
      wrapped(p, *n.operand, wrap);
      p << " as " << quoted(n.target_type);
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << quantifier_source(n.quantifier) << " " << n.variable << " in ";
      collection(p, *n.collection);
      p << ": (" << *n.condition << ")";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << n.object << "." << n.member;
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << aggregate_function_text(n.function) << "(";
      collection(p, *n.collection);
      if (n.field) p << "." << *n.field;
      if (n.filter) p << " WHERE " << *n.filter;
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << aggregate_function_text(n.function) << "(" << n.variable << " in ";
      collection(p, *n.collection);
      if (n.window) p << " OVER LAST " << std::to_string(n.window->duration) << " " << quoted(n.window->unit);
      if (is_true_literal(*n.predicate)) p << ": " << *n.projection;
      else p << " WHERE " << *n.predicate << ": " << *n.projection;
      if (n.target_unit) p << " AS " << quoted(*n.target_unit);
      p << ")";
      break;
    }
    case ExprKind::RoleReference: p << "role<" << e.as<expr::RoleReference>()->role << ">"; break;
  }
}

}  // namespace

void append_expression(std::string& out, const Expression& e) {
  detail::render(e, &expand_source, [&out](std::string_view s) { out.append(s); });
}

std::string expression_source(const Expression& e) {
  std::string out;
  append_expression(out, e);
  return out;
}

}  // namespace mq::formatter
