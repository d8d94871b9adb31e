// Which values convert_between brings from one unit into another without
// rounding: then the converted value is exactly value * from / to, and a
// comparison with it may be made against a bound converted the other way
// instead (both factors are positive, so the order is kept).
#pragma once

#include <cstdint>
#include <optional>

#include "support/decimal.h"
#include "units/unit.h"

namespace mq {

class ExactConversion {
 public:
  // The values that convert exactly from `from` into `to`, when they can
  // be told apart by mantissa and scale: both factors positive, the
  // divisor's mantissa a power of ten. None otherwise.
  static std::optional<ExactConversion> between(const Unit& from, const Unit& to);

  // Whether convert_between(value, from, to) gives value * from / to
  // exactly (no rounding, no overflow). False may also be said of some
  // values that do convert exactly: a caller then converts them.
  bool exact(const Decimal& value) const {
    const uint32_t s = value.scale();
    return s <= Decimal::kMaxScale && value.mantissa() <= most_[s];
  }

 private:
  ExactConversion() = default;
  // The largest mantissa at each scale known to convert exactly (0 where
  // only a zero is: it converts to zero at any scale).
  unsigned __int128 most_[Decimal::kMaxScale + 1] = {};
};

}  // namespace mq
