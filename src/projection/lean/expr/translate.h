// Policy expressions as closed Lean terms over scaled integers, texts and
// the flow quantity, or the reason why one cannot be.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "policy/expression.h"
#include "projection/lean/lean_error.h"
#include "projection/lean/scale.h"
#include "support/expected.h"

namespace mq::projection::lean {

enum class LeanTermKind : uint8_t { Int, Text, Prop };

struct LeanTerm {
  std::string text;
  LeanTermKind kind = LeanTermKind::Prop;
};

// The Lean term, or the reason it is not auto-groundable. Operands are
// translated left first, then right; the first reason wins.
Expected<LeanTerm, LeanError> translate_to_lean(const Expression& e, uint32_t scale);

// "({} {} {})", a proposition.
LeanTerm lean_infix_prop(std::string_view left, std::string_view op, std::string_view right);

// The digits for zero or more, "(-5)" for a negative value.
std::string lean_int_literal(Int128 v);

// "uses operator {} (not auto-groundable in v1)".
LeanError unsupported_operator_reason(BinaryOp op);

// Whether the expression reaches the member access Flow.quantity through
// binary and unary nodes only.
bool references_flow_quantity(const Expression& e);

// A number literal or a quantity value at the shared scale; the reasons
// "unsupported numeric literal {}: {}" or the scaling message.
Expected<Int128, LeanError> scaled_literal(const Expression& e, uint32_t scale);

}  // namespace mq::projection::lean
