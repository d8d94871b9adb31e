#include "units/exact_conversion.h"

#include "units/convert.h"

namespace mq {

std::optional<ExactConversion> ExactConversion::between(const Unit& from, const Unit& to) {
  using u128 = unsigned __int128;
  const Decimal& times = from.base_factor;
  const Decimal& per = to.base_factor;
  if (conversion_refused(from, to) || times.is_zero() || times.is_negative() || per.is_negative()) return std::nullopt;
  // The divisor's mantissa as a power of ten: dividing by it then only
  // moves the point.
  int per_digits = 0;
  u128 p = per.mantissa();
  for (; p % 10 == 0; p /= 10) ++per_digits;
  if (p != 1) return std::nullopt;

  constexpr u128 kMost = (u128(1) << 96) - 1;
  constexpr int kMaxScale = static_cast<int>(Decimal::kMaxScale);
  ExactConversion c;
  for (int s = 0; s <= kMaxScale; ++s) {
    // The product value * from keeps the mantissas' product at the sum of
    // scales when both fit; the quotient by `to` then holds the same
    // mantissa at scale `point`, or, below scale 0, that mantissa times
    // 10^-point, when it fits. Anything else rounds or overflows. A zero
    // converts to zero whatever its scale, which the 0 kept here admits.
    const int product_scale = s + static_cast<int>(times.scale());
    const int point = product_scale - static_cast<int>(per.scale()) + per_digits;
    if (product_scale > kMaxScale || point > kMaxScale) continue;
    u128 most = kMost / times.mantissa();
    for (int k = point; k < 0; ++k) most /= 10;
    c.most_[s] = most;
  }
  return c;
}

}  // namespace mq
