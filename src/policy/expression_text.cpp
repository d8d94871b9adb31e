/*
 * Renders expressions as their surface text and as a debug form that spells out each variant's
 * fields. Both go through the iterative render driver: each expander emits fixed text around child
 * nodes, and the driver expands those children later. The file also maps the operator enumerations
 * to their surface words and names through words_of. It writes JSON values and windows in the
 * debug style as well.
 */
#include "policy/expression_text.h"

#include "policy/expression_render.h"
#include "policy/normalize/normalized_expression.h"
#include "support/debug_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

using detail::Pieces;

// Surface syntax for one node. Binary nodes are always wrapped in parentheses, as in (a + b), so
// the grouping in the text follows the tree.
void expand_text(const Expression& e, Pieces& p) {
  switch (e.kind()) {
    // A literal is written as its compact JSON text.
    case ExprKind::Literal: p << json::to_compact(e.as<expr::Literal>()->value); break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      // A quantity is the decimal's text, a space, then the unit.
      p << n.value.to_string() << " " << n.unit;
      break;
    }
    case ExprKind::TimeLiteral: p << "\"" << e.as<expr::TimeLiteral>()->timestamp << "\""; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "interval(\"" << n.start << "\", \"" << n.end << "\")";
      break;
    }
    case ExprKind::Variable: p << e.as<expr::Variable>()->name; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "group_by(" << n.variable << " in " << *n.collection;
      // The filter clause appears only when a filter is present.
      if (n.filter) p << " WHERE " << *n.filter;
      p << ": " << *n.key << ") { " << *n.condition << " }";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      p << "(" << *n.left << " " << binary_op_text(n.op) << " " << *n.right << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      // A unary node writes its operator word and a space before the operand, with no parentheses.
      p << unary_op_text(n.op) << " " << *n.operand;
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << *n.operand << " as \"" << n.target_type << "\"";
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << quantifier_text(n.quantifier) << "(" << n.variable << " in " << *n.collection << ": " << *n.condition
        << ")";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << n.object << "." << n.member;
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << aggregate_function_text(n.function) << "(" << *n.collection;
      // The field, when present, follows the collection after a dot.
      if (n.field) p << "." << *n.field;
      if (n.filter) p << " WHERE " << *n.filter;
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << aggregate_function_text(n.function) << "(" << n.variable << " in " << *n.collection;
      // A window adds OVER LAST with its duration and quoted unit, as in OVER LAST 7 "days".
      if (n.window) p << " OVER LAST " << std::to_string(n.window->duration) << " \"" << n.window->unit << "\"";
      // When the predicate is the true literal, the WHERE clause is left out and only the
      // projection follows the colon.
      if (is_true_literal(*n.predicate)) p << ": " << *n.projection;
      else p << " WHERE " << *n.predicate << ": " << *n.projection;
      if (n.target_unit) p << " AS \"" << *n.target_unit << "\"";
      p << ")";
      break;
    }
    case ExprKind::RoleReference: p << "role<" << e.as<expr::RoleReference>()->role << ">"; break;
  }
}

std::string json_debug(const json::Value& v) {
  std::string s;
  write_json_debug_text(v, s);
  return s;
}

// Debug form that names every field in declaration order. Optional children and strings print as
// Some(...) or None, strings go through debug_quote, and operators appear by their variant names
// rather than their surface words.
void expand_debug(const Expression& e, Pieces& p) {
  auto opt_child = [&p](const ExprPtr& c) {
    if (c) p << "Some(" << *c << ")";
    else p << "None";
  };
  auto opt_text = [&p](const std::optional<std::string>& t) {
    if (t) p << "Some(" << debug_quote(*t) << ")";
    else p << "None";
  };
  switch (e.kind()) {
    case ExprKind::Literal: p << "Literal(" << json_debug(e.as<expr::Literal>()->value) << ")"; break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << "QuantityLiteral { value: " << n.value.to_string() << ", unit: " << debug_quote(n.unit) << " }";
      break;
    }
    case ExprKind::TimeLiteral: p << "TimeLiteral(" << debug_quote(e.as<expr::TimeLiteral>()->timestamp) << ")"; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "IntervalLiteral { start: " << debug_quote(n.start) << ", end: " << debug_quote(n.end) << " }";
      break;
    }
    case ExprKind::Variable: p << "Variable(" << debug_quote(e.as<expr::Variable>()->name) << ")"; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "GroupBy { variable: " << debug_quote(n.variable) << ", collection: " << *n.collection << ", filter: ";
      opt_child(n.filter);
      p << ", key: " << *n.key << ", condition: " << *n.condition << " }";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      p << "Binary { op: " << binary_op_name(n.op) << ", left: " << *n.left << ", right: " << *n.right << " }";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << "Unary { op: " << unary_op_name(n.op) << ", operand: " << *n.operand << " }";
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << "Cast { operand: " << *n.operand << ", target_type: " << debug_quote(n.target_type) << " }";
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << "Quantifier { quantifier: " << quantifier_name(n.quantifier) << ", variable: " << debug_quote(n.variable)
        << ", collection: " << *n.collection << ", condition: " << *n.condition << " }";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << "MemberAccess { object: " << debug_quote(n.object) << ", member: " << debug_quote(n.member) << " }";
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << "Aggregation { function: " << aggregate_function_name(n.function) << ", collection: " << *n.collection
        << ", field: ";
      opt_text(n.field);
      p << ", filter: ";
      opt_child(n.filter);
      p << " }";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << "AggregationComprehension { function: " << aggregate_function_name(n.function)
        << ", variable: " << debug_quote(n.variable) << ", collection: " << *n.collection << ", window: ";
      // A window is not a node, so window_debug_text builds its text whole instead of it going
      // through the pieces.
      if (n.window) p << "Some(" << window_debug_text(*n.window) << ")";
      else p << "None";
      p << ", predicate: " << *n.predicate << ", projection: " << *n.projection << ", target_unit: ";
      opt_text(n.target_unit);
      p << " }";
      break;
    }
    case ExprKind::RoleReference:
      p << "RoleReference { role: " << debug_quote(e.as<expr::RoleReference>()->role) << " }";
      break;
  }
}

}  // namespace

// Appends to out rather than replacing it.
void write_text(const Expression& e, std::string& out) {
  detail::render(e, expand_text, [&out](std::string_view s) { out.append(s); });
}

std::string to_text(const Expression& e) { return detail::render_to_string(e, expand_text); }

std::string to_debug_text(const Expression& e) { return detail::render_to_string(e, expand_debug); }

// The surface words of each operator, taken from the same words_of entry whose name field the
// *_name functions read.
std::string_view binary_op_text(BinaryOp op) { return words_of(op).text; }
std::string_view unary_op_text(UnaryOp op) { return words_of(op).text; }
std::string_view quantifier_text(Quantifier q) { return words_of(q).text; }
std::string_view aggregate_function_text(AggregateFunction f) { return words_of(f).text; }

std::string_view binary_op_name(BinaryOp op) { return words_of(op).name; }
std::string_view unary_op_name(UnaryOp op) { return words_of(op).name; }
std::string_view quantifier_name(Quantifier q) { return words_of(q).name; }
std::string_view aggregate_function_name(AggregateFunction f) { return words_of(f).name; }

// The name tables that the JSON writer also uses through json_enum_names.
std::span<const std::string_view> binary_op_names() { return kBinaryOpNames; }
std::span<const std::string_view> unary_op_names() { return kUnaryOpNames; }
std::span<const std::string_view> quantifier_names() { return kQuantifierNames; }
std::span<const std::string_view> aggregate_function_names() { return kAggregateFunctionNames; }

std::string window_debug_text(const WindowSpec& w) {
  return "WindowSpec { duration: " + std::to_string(w.duration) + ", unit: " + debug_quote(w.unit) + " }";
}

// Recursive, unlike the expression renders, so its depth follows the JSON value's nesting.
// Integers and floats share the Number(...) form with their compact JSON text. Array elements and
// object entries are separated by ", ", with object keys quoted. For example, [1,true,null]
// becomes Array [Number(1), Bool(true), Null].
void write_json_debug_text(const json::Value& v, std::string& out) {
  switch (v.kind()) {
    case json::Kind::Null: out += "Null"; break;
    case json::Kind::Bool: out += v.as_bool() ? "Bool(true)" : "Bool(false)"; break;
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::F64: out += "Number(" + json::to_compact(v) + ")"; break;
    case json::Kind::String: out += "String(" + debug_quote(v.as_string()) + ")"; break;
    case json::Kind::Array: {
      out += "Array [";
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        write_json_debug_text(e, out);
      }
      out += "]";
      break;
    }
    case json::Kind::Object: {
      out += "Object {";
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += debug_quote(k) + ": ";
        write_json_debug_text(e, out);
      }
      out += "}";
      break;
    }
  }
}

}  // namespace mq
