// One decimal compared with many: its magnitude is brought to each scale a
// decimal may have once, so each comparison is one mantissa comparison
// instead of two operands aligned in wide arithmetic.
#pragma once

#include <compare>
#include <cstdint>

#include "support/decimal.h"

namespace mq {

class DecimalBound {
 public:
  explicit DecimalBound(const Decimal& bound);

  // value <=> bound, as Decimal orders them.
  std::strong_ordering order(const Decimal& value) const {
    const bool negative = value.is_negative();
    if (negative != negative_) return negative ? std::strong_ordering::less : std::strong_ordering::greater;
    const uint32_t s = value.scale();
    if (s > Decimal::kMaxScale) return value <=> bound_;
    const unsigned __int128 m = value.mantissa(), at = at_scale_[s];
    std::strong_ordering magnitude = m < at   ? std::strong_ordering::less
                                     : m > at ? std::strong_ordering::greater
                                     : below_[s] ? std::strong_ordering::less
                                                 : std::strong_ordering::equal;
    return negative ? 0 <=> magnitude : magnitude;
  }

 private:
  Decimal bound_;
  bool negative_;
  // At scale s the bound's magnitude is at_scale_[s] units of 10^-s, plus
  // a part below one unit when below_[s]; a magnitude past every mantissa
  // is held as 2^96.
  unsigned __int128 at_scale_[Decimal::kMaxScale + 1];
  bool below_[Decimal::kMaxScale + 1];
};

}  // namespace mq
