// Number readings shared by expansion, aggregation and run-time values:
// binary floating point seen through its shortest decimal text.
#pragma once

#include <string>

#include "support/decimal.h"
#include "support/expected.h"
#include "support/json_value.h"
#include "support/plain_double.h"

namespace mq {

// A JSON number of any kind, converted to binary floating point and read
// back through plain_double_text (integers above 2^53 lose precision). The
// decimal parser's message when the text does not fit a decimal.
Expected<Decimal> decimal_via_double(const json::Value& number);

// A JSON number: integers exactly, floats through plain_double_text.
Expected<Decimal> decimal_exact_or_via_double(const json::Value& number);

// The JSON number of a decimal result (binary floating point).
inline json::Value decimal_to_json_number(const Decimal& d) { return json::Value(d.to_f64()); }

}  // namespace mq
