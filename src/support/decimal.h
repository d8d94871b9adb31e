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

// Why a text is not a decimal, or an operation has no decimal result.
struct DecimalError {
  enum class Kind : uint8_t {
    // Plain text: "Invalid decimal: <reason>"
    NoDigits,
    TooManyDigits,
    RoundingOverflow,
    TwoPoints,
    LeadingSeparator,
    UnknownCharacter,
    // Scientific notation without a usable exponent
    NotScientific,
    // Results out of range
    AboveMaximum,
    BelowMinimum,
    ScaleTooLarge,  // scale: the one asked for
    DivisionByZero,
  };
  Kind kind = Kind::NoDigits;
  uint32_t scale = 0;

  static DecimalError out_of_range(bool negative) { return {negative ? Kind::BelowMinimum : Kind::AboveMaximum}; }

  std::string message() const;
};

using DecimalResult = Expected<class Decimal, DecimalError>;

class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;

  Decimal() = default;  // 0
  static Decimal from_i64(int64_t v);
  static Decimal from_u64(uint64_t v);
  // mantissa must fit 96 bits and scale be <= 28, else an error.
  static DecimalResult from_parts(unsigned __int128 mantissa, uint32_t scale, bool negative);

  // Underscores after the first digit are digit separators ("1_000").
  // Fractional digits beyond the 28th are rounded off, halves away from zero.
  static DecimalResult parse(std::string_view text);
  // Mantissa and exponent ("1.5e3", "25E-2"). Errors: the plain parser's
  // for the mantissa, else NotScientific, ScaleTooLarge or out of range.
  static DecimalResult parse_scientific(std::string_view text);
  // Plain text, else scientific notation; a failure reports the plain
  // parser's error.
  static DecimalResult parse_plain_or_scientific(std::string_view text);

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
  // Same value at exactly `scale` fractional digits (halves away from zero
  // when digits are dropped); an error when the mantissa would not fit.
  DecimalResult rescaled(uint32_t scale) const;
  // Whole part towards zero, when it fits.
  std::optional<int64_t> to_i64() const;
  // Decimal digits of the unscaled mantissa as written (0 has one).
  uint32_t digit_count() const;

  // Results keep the larger scale (add, sub, rem) or the sum of scales (mul);
  // a quotient has the smallest scale, at least the difference of scales,
  // that holds it exactly. A result that needs more than 96 bits or 28
  // fractional digits is rounded, halves to even; one that still does not
  // fit is an error (AboveMaximum or BelowMinimum).
  DecimalResult checked_add(const Decimal& o) const;
  DecimalResult checked_sub(const Decimal& o) const;
  DecimalResult checked_mul(const Decimal& o) const;
  DecimalResult checked_div(const Decimal& o) const;  // DivisionByZero
  DecimalResult checked_rem(const Decimal& o) const;  // sign of the dividend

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
