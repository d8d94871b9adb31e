// Exact decimal numbers: sign, 96-bit magnitude, scale 0..28. The text form
// keeps the scale ("12.50" stays 12.50). Every operation that can fail
// returns an error value; nothing aborts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq {

class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;

  Decimal() = default;  // 0
  static Decimal from_i64(int64_t v);
  static Decimal from_u64(uint64_t v);
  // mantissa must fit 96 bits and scale be <= 28, else an error.
  static Expected<Decimal> from_parts(unsigned __int128 mantissa, uint32_t scale, bool negative);

  // Messages: "Invalid decimal: overflow from mantissa after rounding",
  // "... no digits found", "... overflow from too many digits",
  // "... two decimal points", "... must start lead with a number",
  // "... unknown character".
  static Expected<Decimal> parse(std::string_view text);

  // Float -> decimal for quantities: NaN, infinities and magnitudes >= 2^96
  // give nullopt; at most about 16 significant digits are kept and trailing
  // fractional zeros dropped (0.1 -> 0.1, 100.0 -> 100).
  static std::optional<Decimal> from_f64(double d);
  // Decimal -> float as quantities read back (0.1 -> 0.1).
  double to_f64() const;

  // Digits, a point only when the scale is above 0, "-" when negative.
  std::string to_string() const;

  unsigned __int128 mantissa() const { return mantissa_; }
  uint32_t scale() const { return scale_; }
  bool is_negative() const { return negative_ && mantissa_ != 0; }
  bool is_zero() const { return mantissa_ == 0; }

  Decimal negated() const;
  Decimal abs() const;
  // Trailing fractional zeros removed (scale reduced).
  Decimal normalized() const;
  // Rounded to `dp` fractional digits, halves away from zero.
  Decimal rounded(uint32_t dp) const;
  // Whole part towards zero, when it fits.
  std::optional<int64_t> to_i64() const;

  Expected<Decimal> checked_add(const Decimal& o) const;
  Expected<Decimal> checked_sub(const Decimal& o) const;
  Expected<Decimal> checked_mul(const Decimal& o) const;
  Expected<Decimal> checked_div(const Decimal& o) const;  // error on zero divisor
  Expected<Decimal> checked_rem(const Decimal& o) const;

  // By value: 1.0 == 1.00.
  std::strong_ordering operator<=>(const Decimal& o) const;
  bool operator==(const Decimal& o) const { return (*this <=> o) == 0; }
  // Same value and same scale.
  bool identical(const Decimal& o) const {
    return mantissa_ == o.mantissa_ && scale_ == o.scale_ && is_negative() == o.is_negative();
  }

 private:
  unsigned __int128 mantissa_ = 0;  // < 2^96
  uint32_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace mq
