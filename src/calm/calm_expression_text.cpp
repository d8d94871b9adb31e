/*
 * Renders a policy expression as the text CALM documents carry, by handing `expand` to
 * detail::render_to_string. `expand` writes one expression node's text into Pieces, pushing child
 * expressions as they are. Operators and functions are written as their grammar words. Units,
 * timestamps and type names pass through the language's string-literal escaper, so the import's
 * parser can read the text back.
 */
#include "calm/calm_expression_text.h"

#include <string_view>

#include "formatter/source_text.h"
#include "policy/expression_collection.h"
#include "policy/expression_render.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/operators.h"
#include "support/json_write.h"

namespace mq::calm {
namespace {

using detail::Pieces;

// Units, times and type names in the language's string escapes, so that the
// import reads back the text that was written.
std::string quoted(std::string_view text) {
  std::string out;
  formatter::append_string_literal(out, text);
  return out;
}

// CALM writes the grammar's own words.
template <class Op>
std::string_view word(Op op) {
  return words_of(op).word;
}

// The typed collection as the grammar reads it, its type quoted.
void collection(Pieces& p, const Expression& c) {
  if (auto type = entity_instances_type(c)) p << "entity_instances of " << quoted(*type);
  else p << c;
}

void expand(const Expression& e, Pieces& p) {
  switch (e.kind()) {
    // Plain literals are written as compact JSON, so a string literal gets JSON quoting rather
    // than the escapes that quoted() applies.
    case ExprKind::Literal: p << json::to_compact(e.as<expr::Literal>()->value); break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << n.value.to_string() << " " << quoted(n.unit);
      break;
    }
    case ExprKind::TimeLiteral: p << quoted(e.as<expr::TimeLiteral>()->timestamp); break;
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
      if (n.filter) p << " where " << *n.filter;
      p << ": " << *n.key << ") { " << *n.condition << " }";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      // Every binary node is parenthesized whatever its precedence, so reading it back needs no
      // precedence rules. A left-nested pair such as Binary(Binary(a, op1, b), op2, c) becomes
      // "((a op1 b) op2 c)".
      p << "(" << *n.left << " " << word(n.op) << " " << *n.right << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      // The operand is not wrapped here; a binary operand brings its own parentheses.
      p << word(n.op) << " " << *n.operand;
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << *n.operand << " as " << quoted(n.target_type);
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << word(n.quantifier) << " " << n.variable << " in ";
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
      p << word(n.function) << "(";
      collection(p, *n.collection);
      // A field without a filter keeps the space before the parenthesis.
      if (n.field) p << "." << *n.field << " ";
      // With a field, the trailing space is already written, so "where" follows directly. Without
      // one, it gets its own leading space. This gives "F(xs.f where c)" or "F(xs where c)", where
      // F is the function's word.
      if (n.filter) p << (n.field ? "where " : " where ") << *n.filter;
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << word(n.function) << "(" << n.variable << " in ";
      collection(p, *n.collection);
      if (n.window) p << " over last " << std::to_string(n.window->duration) << " " << quoted(n.window->unit);
      // A predicate that is the true literal is left out, so a comprehension without a filter
      // reads back without gaining one. This keyword alone is written upper-case.
      if (!is_true_literal(*n.predicate)) p << " WHERE " << *n.predicate;
      p << ": " << *n.projection;
      if (n.target_unit) p << " as " << quoted(*n.target_unit);
      p << ")";
      break;
    }
    case ExprKind::RoleReference: p << "role<" << e.as<expr::RoleReference>()->role << ">"; break;
  }
}

}  // namespace

std::string calm_expression_text(const Expression& e) { return detail::render_to_string(e, expand); }

}  // namespace mq::calm
