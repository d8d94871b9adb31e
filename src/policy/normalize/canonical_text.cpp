// The canonical text: a sort key for the operands of commutative operators.
#include "policy/expression_render.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "support/debug_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

using detail::Pieces;

void opt_child(Pieces& p, const ExprPtr& c) {
  if (c) p << *c;
  else p << "None";
}

void expand_canonical(const Expression& e, Pieces& p) {
  switch (e.kind()) {
    case ExprKind::Literal: p << "Lit(" << json::to_compact(e.as<expr::Literal>()->value) << ")"; break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << "Quant(" << n.value.to_string() << ", " << debug_quote(n.unit) << ")";
      break;
    }
    case ExprKind::TimeLiteral: p << "Time(" << e.as<expr::TimeLiteral>()->timestamp << ")"; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "Int(" << n.start << ", " << n.end << ")";
      break;
    }
    case ExprKind::Variable: p << "Var(" << e.as<expr::Variable>()->name << ")"; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "Group(" << n.variable << ", " << *n.collection << ", ";
      opt_child(p, n.filter);
      p << ", " << *n.key << ", " << *n.condition << ")";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      p << "Bin(" << binary_op_name(n.op) << ", " << *n.left << ", " << *n.right << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << "Un(" << unary_op_name(n.op) << ", " << *n.operand << ")";
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << "Cast(" << *n.operand << ", " << debug_quote(n.target_type) << ")";
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << "Quant(" << quantifier_name(n.quantifier) << ", " << n.variable << ", " << *n.collection << ", "
        << *n.condition << ")";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << "Mem(" << n.object << ", " << n.member << ")";
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << "Agg(" << aggregate_function_name(n.function) << ", " << *n.collection << ", "
        << (n.field ? std::string_view(*n.field) : std::string_view("None")) << ", ";
      opt_child(p, n.filter);
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << "AggComp(" << aggregate_function_name(n.function) << ", " << n.variable << ", " << *n.collection << ", "
        << (n.window ? window_debug_text(*n.window) : std::string("None")) << ", " << *n.predicate << ", "
        << *n.projection << ", " << (n.target_unit ? std::string_view(*n.target_unit) : std::string_view("None"))
        << ")";
      break;
    }
    case ExprKind::RoleReference: p << "RoleRef(" << e.as<expr::RoleReference>()->role << ")"; break;
  }
}

}  // namespace

std::string canonical_text(const Expression& e) { return detail::render_to_string(e, expand_canonical); }

int compare_canonical_text(const Expression& a, const Expression& b) {
  return canonical_text(a).compare(canonical_text(b));
}

}  // namespace mq
