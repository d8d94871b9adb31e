// Number readings shared by expansion, aggregation and run-time values:
// binary floating point seen through its shortest decimal text.
#pragma once

#include <string>

#include "policy/policy_error.h"
#include "support/decimal.h"
#include "support/json_value.h"
#include "support/plain_double.h"

namespace mq {

// A JSON number of any kind, converted to binary floating point and read
// back through plain_double_text (integers above 2^53 lose precision). The
// decimal parser's message when the text does not fit a decimal.
PolicyExpected<Decimal> decimal_via_double(const json::Value& number);

// A JSON number through decimal_via_double, or any other value's text read
// as a plain decimal (the caller passes numbers and texts only).
PolicyExpected<Decimal> decimal_via_double_or_text(const json::Value& number_or_text);

// A JSON number: integers exactly, floats through plain_double_text.
PolicyExpected<Decimal> decimal_exact_or_via_double(const json::Value& number);

// The JSON number of a decimal result (binary floating point).
inline json::Value decimal_to_json_number(const Decimal& d) { return json::Value(d.to_f64()); }

}  // namespace mq
