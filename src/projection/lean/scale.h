// The shared scale of a Lean package: every decimal quantity becomes the
// signed 128-bit integer q × 10^scale, exactly or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "policy/expression.h"
#include "projection/lean/lean_error.h"
#include "support/decimal.h"
#include "support/expected.h"

namespace mq::projection::lean {

using Int128 = __int128;

// Fractional digits once trailing fractional zeros are removed; 0 for zero.
uint32_t decimal_scale(const Decimal& d);

// d × 10^scale. Messages: "decimal {} exceeds shared scale {}", "scale {} too
// large", "scaled value of {} overflows" (the reduced value of d).
Expected<Int128, LeanError> scale_decimal(const Decimal& d, uint32_t scale);

// Appends the decimals of the expression's numeric literals: number
// literals that read as decimals and quantity values, walking binary
// (left, then right), unary, cast and quantifier (collection, then
// condition) nodes only.
void collect_numeric_literals(const Expression& e, std::vector<Decimal>& out);

// The decimal of a JSON number literal: its JSON text read as a decimal.
// The error is the decimal reader's message.
DecimalResult literal_number_decimal(const json::Value& number);

// Signed decimal digits.
std::string int128_text(Int128 v);

}  // namespace mq::projection::lean
