/*
 * Turns JSON numbers, or number texts, into decimals, reporting a failed parse as an
 * InvalidDecimal policy error. Only U64 and I64 values skip the trip through binary floating point
 * and its text.
 */
#include "evaluation/eval_numbers.h"

namespace mq {
namespace {

// The parser's own message is moved into the policy error; a parsed decimal is returned as it is.
PolicyExpected<Decimal> parsed(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) return policy_failure(PolicyError::Kind::InvalidDecimal, std::move(d).error().message());
  return *d;
}

}  // namespace

PolicyExpected<Decimal> decimal_via_double(const json::Value& number) {
  return parsed(plain_double_text(number.to_f64()));
}

PolicyExpected<Decimal> decimal_via_double_or_text(const json::Value& number_or_text) {
  if (number_or_text.is_number()) return decimal_via_double(number_or_text);
  return parsed(number_or_text.as_string());
}

PolicyExpected<Decimal> decimal_exact_or_via_double(const json::Value& number) {
  switch (number.kind()) {
    case json::Kind::U64: return Decimal::from_u64(number.as_u64());
    case json::Kind::I64: return Decimal::from_i64(number.as_i64());
    default: return decimal_via_double(number);
  }
}

}  // namespace mq
