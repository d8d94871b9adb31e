// Ground evaluation of a translated policy expression against the declared
// model: integers at the shared scale, texts and booleans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "policy/expression.h"
#include "projection/lean/lean_error.h"
#include "projection/lean/scale.h"
#include "support/expected.h"

namespace mq::projection::lean {

// Int, Text or Bool, in that order.
using GroundValue = std::variant<Int128, std::string, bool>;

// The value of an expression that translate_to_lean accepted, with
// `flow_quantity` bound to Flow.quantity; a reason otherwise ("no flow
// bound", "arithmetic overflow", "type error in unary operator", ...).
Expected<GroundValue, LeanError> evaluate_ground(const Expression& e, uint32_t scale, std::optional<Int128> flow_quantity);

}  // namespace mq::projection::lean
