// The one-line text form of an expression (what users see) and its debug
// text (the node structure, field by field), with the operator texts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "policy/expression.h"
#include "policy/operators.h"
#include "support/json_value.h"

namespace mq {

// Appends the text form, e.g. "(a AND b)", "SUM(flows.quantity)".
void write_text(const Expression& e, std::string& out);
std::string to_text(const Expression& e);

// The debug text, e.g. `Unary { op: Not, operand: Variable("x") }`.
std::string to_debug_text(const Expression& e);

// Operator texts as the text form writes them ("AND", ">=", "NOT", "-",
// "COUNT", "ExistsUnique").
std::string_view binary_op_text(BinaryOp op);
std::string_view unary_op_text(UnaryOp op);
std::string_view quantifier_text(Quantifier q);
std::string_view aggregate_function_text(AggregateFunction f);

// Variant names, used by debug text, JSON and canonical text
// ("GreaterThanOrEqual", "Negate", "ExistsUnique", "Avg").
std::string_view binary_op_name(BinaryOp op);
std::string_view unary_op_name(UnaryOp op);
std::string_view quantifier_name(Quantifier q);
std::string_view aggregate_function_name(AggregateFunction f);
// Every variant name, in enum order.
std::span<const std::string_view> binary_op_names();
std::span<const std::string_view> unary_op_names();
std::span<const std::string_view> quantifier_names();
std::span<const std::string_view> aggregate_function_names();

// `WindowSpec { duration: 5, unit: "minutes" }`
std::string window_debug_text(const WindowSpec& w);
// Debug text of a JSON value: Null, Bool(true), Number(1.5), String("x"),
// Array [..], Object {"k": ..}.
void write_json_debug_text(const json::Value& v, std::string& out);

}  // namespace mq
