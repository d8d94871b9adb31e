/*
 * Turns JSON numbers into decimals: integer kinds exactly, every other kind through the shortest
 * decimal text of its double.
 */
#include "policy/eval_numbers.h"

namespace mq {

Expected<Decimal> decimal_via_double(const json::Value& number) {
  return Decimal::parse(plain_double_text(number.to_f64()));
}

Expected<Decimal> decimal_exact_or_via_double(const json::Value& number) {
  switch (number.kind()) {
    case json::Kind::U64: return Decimal::from_u64(number.as_u64());
    case json::Kind::I64: return Decimal::from_i64(number.as_i64());
    default: return Decimal::parse(plain_double_text(number.to_f64()));
  }
}

}  // namespace mq
