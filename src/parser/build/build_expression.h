// Builds policy expressions from expression tokens, and the small readers
// that declarations share with it: literals, collections, symbol references
// and durations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "parser/build/build_context.h"
#include "policy/expression.h"

namespace mq::ast {

// Nested expressions, negations, NOTs and array literals allowed inside one
// another, as many as the grammar allows; deeper trees fail in order
// instead of exhausting the stack.
inline constexpr int kMaxExpressionNesting = 256;  // as the grammar's own bound

// Any expression level: expression, or_expr, ..., cast_expr, primary_expr.
Result<Expression> build_expression(const Token& t);
Result<Expression> build_literal(const Token& t);
Result<std::string> build_collection(const Token& t);
// The first identifier and, when present, the second.
Result<std::pair<std::string, std::optional<std::string>>> build_symbol_ref(const Token& t);
Result<std::string> build_qualified_name(const Token& t);
// `count` of `unit` in whole seconds; `at` gives the position for messages.
Result<int64_t> parse_duration_unit(int64_t count, std::string_view unit, const Token& at);

}  // namespace mq::ast
