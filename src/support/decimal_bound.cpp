#include "support/decimal_bound.h"

namespace mq {

DecimalBound::DecimalBound(const Decimal& bound) : bound_(bound), negative_(bound.is_negative()) {
  using u128 = unsigned __int128;
  constexpr u128 kPast = u128(1) << 96;  // above every mantissa
  const uint32_t own = bound.scale();
  for (uint32_t s = 0; s <= Decimal::kMaxScale; ++s) {
    u128 m = bound.mantissa();
    bool below = false;
    if (s >= own) {
      // Whole units of 10^-s: the mantissa gains a digit per step, and
      // stops at 2^96, past which every mantissa is smaller.
      for (uint32_t k = own; k < s && m < kPast; ++k) m = m * 10 < kPast ? m * 10 : kPast;
    } else {
      for (uint32_t k = s; k < own; ++k) {
        below = below || m % 10 != 0;
        m /= 10;
      }
    }
    at_scale_[s] = m;
    below_[s] = below;
  }
}

}  // namespace mq
