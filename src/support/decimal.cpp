#include "support/decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "support/digits.h"

namespace mq {

namespace {

using u128 = unsigned __int128;

constexpr u128 kLimit = u128(1) << 96;  // first mantissa that does not fit

struct Pow10Table {
  u128 v[39];
  constexpr Pow10Table() : v() {
    v[0] = 1;
    for (int i = 1; i < 39; ++i) v[i] = v[i - 1] * 10;
  }
};
constexpr Pow10Table kPow10;

// 10^k for k <= 38.
inline u128 pow10(uint32_t k) { return kPow10.v[k]; }

Unexpected<DecimalError> failed(DecimalError::Kind kind) { return unexpected(DecimalError{kind}); }
Unexpected<DecimalError> out_of_range(bool negative) { return unexpected(DecimalError::out_of_range(negative)); }

// Unsigned 256-bit scratch number for exact intermediate results (aligned
// operands, full products). Little-endian 64-bit limbs.
struct Wide {
  uint64_t w[4] = {0, 0, 0, 0};

  static Wide of(u128 v) {
    Wide r;
    r.w[0] = static_cast<uint64_t>(v);
    r.w[1] = static_cast<uint64_t>(v >> 64);
    return r;
  }
  bool fits96() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
  u128 low() const { return (u128(w[1]) << 64) | w[0]; }
  bool odd() const { return w[0] & 1; }

  void mul_small(uint64_t m) {
    u128 carry = 0;
    for (auto& limb : w) {
      u128 t = u128(limb) * m + carry;
      limb = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
  }
  // Multiplies by 10^k; callers keep the result below 2^256.
  void mul_pow10(uint32_t k) {
    while (k >= 19) {
      mul_small(kPow10U64[19]);
      k -= 19;
    }
    if (k) mul_small(kPow10U64[k]);
  }
  uint64_t div_small(uint64_t d) {
    u128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      u128 cur = (rem << 64) | w[i];
      w[i] = static_cast<uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<uint64_t>(rem);
  }
  void add(const Wide& o) {
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 t = u128(w[i]) + o.w[i] + carry;
      w[i] = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
  }
  void sub(const Wide& o) {  // requires *this >= o
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      uint64_t a = w[i], b = o.w[i];
      uint64_t d = a - b - borrow;
      borrow = (a < b || (a == b && borrow)) ? 1 : 0;
      w[i] = d;
    }
  }
  int cmp(const Wide& o) const {
    for (int i = 3; i >= 0; --i) {
      if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
    }
    return 0;
  }
};

Wide full_product(u128 a, u128 b) {
  uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
  uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
  Wide r = Wide::of(u128(a0) * b0);
  Wide mid1 = Wide::of(u128(a0) * b1);
  Wide mid2 = Wide::of(u128(a1) * b0);
  // Shift the middle products up one limb.
  for (Wide* m : {&mid1, &mid2}) {
    m->w[3] = m->w[2];
    m->w[2] = m->w[1];
    m->w[1] = m->w[0];
    m->w[0] = 0;
  }
  Wide high = Wide::of(u128(a1) * b1);
  high.w[3] = high.w[1];
  high.w[2] = high.w[0];
  high.w[1] = 0;
  high.w[0] = 0;
  r.add(mid1);
  r.add(mid2);
  r.add(high);
  return r;
}

// Brings an exact magnitude at `scale` into range: digits are dropped while
// it needs more than 96 bits or 28 fractional digits, and the last drop
// rounds half to even (earlier dropped digits count as a sticky remainder).
DecimalResult fit(Wide v, uint32_t scale, bool negative) {
  if (v.fits96() && scale <= Decimal::kMaxScale) {
    return Decimal::from_parts(v.low(), scale, negative);
  }
  bool sticky = false;
  for (;;) {
    if (scale == 0) return out_of_range(negative);
    uint64_t d = v.div_small(10);
    --scale;
    if (v.fits96() && scale <= Decimal::kMaxScale) {
      bool up = d > 5 || (d == 5 && (sticky || v.odd()));
      if (up) v.add(Wide::of(1));
      if (v.fits96()) return Decimal::from_parts(v.low(), scale, negative);
      // The carry reached 2^96: drop one more digit.
      sticky = true;
      continue;
    }
    sticky = sticky || d != 0;
  }
}

// Rounding after the 28th fractional digit. `first` is the first dropped
// digit; the rest of the text must still be digits or separators.
DecimalResult round_tail(u128 data, uint32_t scale, bool negative, std::string_view rest,
                             unsigned first) {
  for (char c : rest) {
    if ((c >= '0' && c <= '9') || c == '_') continue;
    if (c == '.') return failed(DecimalError::Kind::TwoPoints);
    return failed(DecimalError::Kind::UnknownCharacter);
  }
  if (first >= 5) {
    ++data;
    if (data >= kLimit) {
      if (scale == 0) return failed(DecimalError::Kind::RoundingOverflow);
      data = (data + 4) / 10;
      --scale;
    }
  }
  return Decimal::from_parts(data, scale, negative);
}

}  // namespace

std::string DecimalError::message() const {
  switch (kind) {
    case Kind::NoDigits: return "Invalid decimal: no digits found";
    case Kind::TooManyDigits: return "Invalid decimal: overflow from too many digits";
    case Kind::RoundingOverflow: return "Invalid decimal: overflow from mantissa after rounding";
    case Kind::TwoPoints: return "Invalid decimal: two decimal points";
    case Kind::LeadingSeparator: return "Invalid decimal: must start lead with a number";
    case Kind::UnknownCharacter: return "Invalid decimal: unknown character";
    case Kind::NotScientific: return "Failed to parse";
    case Kind::AboveMaximum: return "Number exceeds maximum value that can be represented.";
    case Kind::BelowMinimum: return "Number less than minimum value that can be represented.";
    case Kind::ScaleTooLarge:
      return "Scale exceeds the maximum precision allowed: " + std::to_string(scale) + " > " +
             std::to_string(Decimal::kMaxScale);
    case Kind::DivisionByZero: return "Division by zero";
  }
  return {};
}

Decimal Decimal::from_i64(int64_t v) {
  Decimal d;
  d.negative_ = v < 0;
  d.mantissa_ = v < 0 ? u128(0 - static_cast<uint64_t>(v)) : u128(static_cast<uint64_t>(v));
  return d;
}

Decimal Decimal::from_u64(uint64_t v) {
  Decimal d;
  d.mantissa_ = v;
  return d;
}

DecimalResult Decimal::from_parts(unsigned __int128 mantissa, uint32_t scale, bool negative) {
  if (mantissa >= kLimit) return out_of_range(negative);
  if (scale > kMaxScale) {
    return unexpected(DecimalError{DecimalError::Kind::ScaleTooLarge, scale});
  }
  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = scale;
  d.negative_ = negative && mantissa != 0;
  return d;
}

DecimalResult Decimal::parse(std::string_view text) {
  if (text.empty()) return failed(DecimalError::Kind::NoDigits);
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  u128 data = 0;
  uint32_t scale = 0;
  bool point = false;
  bool has_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      has_digit = true;
      unsigned digit = static_cast<unsigned>(c - '0');
      if (point && scale >= kMaxScale) {
        return round_tail(data, scale, negative, text.substr(i + 1), digit);
      }
      u128 next = data * 10 + digit;
      if (next >= kLimit) {
        if (!point) return failed(DecimalError::Kind::TooManyDigits);
        return round_tail(data, scale, negative, text.substr(i + 1), digit);
      }
      data = next;
      if (point) ++scale;
    } else if (c == '.') {
      if (point) return failed(DecimalError::Kind::TwoPoints);
      point = true;
    } else if (c == '_') {
      if (!has_digit) return failed(DecimalError::Kind::LeadingSeparator);
    } else {
      return failed(DecimalError::Kind::UnknownCharacter);
    }
  }
  if (!has_digit) return failed(DecimalError::Kind::NoDigits);
  return from_parts(data, scale, negative);
}

DecimalResult Decimal::parse_scientific(std::string_view text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return failed(DecimalError::Kind::NotScientific);
  auto base = parse(text.substr(0, e));
  if (!base) return base;
  std::string_view exp_text = text.substr(e + 1);
  Decimal d = *base;
  if (!exp_text.empty() && exp_text[0] == '-') {
    auto exp = parse_plus_digits_u32(exp_text.substr(1));
    if (!exp) return failed(DecimalError::Kind::NotScientific);
    if (*exp > kMaxScale) return from_parts(d.mantissa_, *exp, d.negative_);
    return from_parts(d.mantissa_, d.scale_ + *exp, d.negative_);
  }
  auto exp = parse_plus_digits_u32(exp_text);
  if (!exp) return failed(DecimalError::Kind::NotScientific);
  if (*exp <= d.scale_) return from_parts(d.mantissa_, d.scale_ - *exp, d.negative_);
  uint32_t up = *exp - d.scale_;
  u128 m = d.mantissa_;
  for (uint32_t k = 0; k < up && m != 0; ++k) {
    m *= 10;
    if (m >= kLimit) return out_of_range(d.negative_);
  }
  return from_parts(m, 0, d.negative_);
}

DecimalResult Decimal::parse_plain_or_scientific(std::string_view text) {
  auto plain = parse(text);
  if (plain || text.find_first_of("eE") == std::string_view::npos) return plain;
  auto sci = parse_scientific(text);
  if (sci) return sci;
  return plain;
}

std::optional<Decimal> Decimal::from_f64(double n) {
  if (!std::isfinite(n)) return std::nullopt;
  uint64_t raw;
  std::memcpy(&raw, &n, sizeof raw);
  const bool positive = (raw >> 63) == 0;
  const int biased_exponent = static_cast<int>((raw >> 52) & 0x7FF);
  const uint64_t fraction = raw & 0x000F'FFFF'FFFF'FFFFull;
  if (biased_exponent == 0 && fraction == 0) return Decimal();

  // n = bits * 2^exp2 = bits * 10^exp2 * 5^-exp2; the factor of five is
  // folded into the 96-bit mantissa, which gives up low bits when full.
  int exp2 = biased_exponent - 1023;
  u128 bits = fraction;
  if (biased_exponent == 0) {
    exp2 += 1;  // subnormal
  } else {
    bits |= u128(1) << 52;
  }
  exp2 -= 52;
  int exp5 = -exp2;
  int exp10 = exp2;
  while (exp5 > 0) {
    if ((bits & 1) == 0) {
      // Each factor of two cancels one of the fives: all at once.
      const uint64_t low = static_cast<uint64_t>(bits);
      const int zeros = low ? std::countr_zero(low) : 64 + std::countr_zero(static_cast<uint64_t>(bits >> 64));
      const int cancelled = std::min(zeros, exp5);
      exp10 += cancelled;
      exp5 -= cancelled;
      bits >>= cancelled;
    } else {
      --exp5;
      u128 t = bits * 5;
      if (t < kLimit) {
        bits = t;
      } else {
        ++exp10;
        bits >>= 1;
      }
    }
  }
  while (exp5 < 0) {
    if (((bits >> 95) & 1) == 0) {
      --exp10;
      ++exp5;
      bits <<= 1;
    } else if (exp10 * 2 > -exp5) {
      return std::nullopt;
    } else {
      ++exp5;
      bits /= 5;
    }
  }
  while (exp10 > 0) {
    u128 t = bits * 10;
    if (t >= kLimit) return std::nullopt;
    bits = t;
    --exp10;
  }
  // At most 28 fractional digits, each dropped digit rounding half up.
  while (exp10 < -static_cast<int>(kMaxScale)) {
    unsigned rem = static_cast<unsigned>(bits % 10);
    bits /= 10;
    ++exp10;
    // The last digit rounds too: 9e-29 keeps one unit at the 28th place.
    if (rem >= 5) ++bits;
    if (bits == 0) exp10 = 0;
  }
  // A double holds about 16 significant digits; drop the noise beyond.
  while (exp10 < 0 && bits >= (u128(1) << 52)) {
    unsigned rem = static_cast<unsigned>(bits % 10);
    bits /= 10;
    ++exp10;
    if (rem >= 5) ++bits;
  }
  while (exp10 < 0 && bits % 10 == 0) {
    bits /= 10;
    ++exp10;
  }
  Decimal d;
  d.mantissa_ = bits;
  d.scale_ = static_cast<uint32_t>(-exp10);
  d.negative_ = !positive && bits != 0;
  return d;
}

// The nearest double, read from the exact digits: summing the integral and
// fractional parts as doubles rounds twice and can land one unit in the last
// place away, which a formatter printing shortest text then shows as a
// different number.
double Decimal::to_f64() const {
  // A mantissa of at most 2^53 and 10^scale up to 10^22 are both exact
  // doubles, so one correctly rounded division gives the double nearest the
  // exact value, which is what reading the decimal text gives.
  static constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa_ <= (u128{1} << 53) && scale_ < std::size(kExactPow10)) {
    const double value = static_cast<double>(static_cast<uint64_t>(mantissa_)) / kExactPow10[scale_];
    return is_negative() ? -value : value;
  }
  const std::string text = to_string();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string Decimal::to_string() const {
  char buf[48];
  int n = 0;
  u128 m = mantissa_;
  // Digits in 64-bit chunks: one 128-bit division per 19 digits.
  constexpr uint64_t kChunk = kPow10U64[19];
  while (m >= kChunk) {
    uint64_t low = static_cast<uint64_t>(m % kChunk);
    m /= kChunk;
    for (int k = 0; k < 19; ++k) {
      buf[n++] = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  uint64_t rest = static_cast<uint64_t>(m);
  do {
    buf[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (n <= static_cast<int>(scale_)) buf[n++] = '0';  // at least one integer digit
  std::string out;
  out.reserve(static_cast<size_t>(n) + 2);
  if (is_negative()) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(buf[i]);
    if (i == static_cast<int>(scale_) && scale_ > 0) out.push_back('.');
  }
  return out;
}

Decimal Decimal::negated() const {
  Decimal d = *this;
  d.negative_ = !negative_ && mantissa_ != 0;
  return d;
}

Decimal Decimal::abs() const {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Decimal Decimal::normalized() const {
  Decimal d = *this;
  while (d.scale_ > 0 && d.mantissa_ % 10 == 0) {
    d.mantissa_ /= 10;
    --d.scale_;
  }
  if (d.mantissa_ == 0) {
    d.scale_ = 0;
    d.negative_ = false;
  }
  return d;
}

Decimal Decimal::rounded(uint32_t dp) const {
  if (dp >= scale_) return *this;
  const u128 div = pow10(scale_ - dp);
  u128 q = mantissa_ / div;
  const u128 r = mantissa_ % div;
  if (r * 2 >= div) ++q;
  Decimal d;
  d.mantissa_ = q;
  d.scale_ = dp;
  d.negative_ = negative_ && q != 0;
  return d;
}

DecimalResult Decimal::rescaled(uint32_t scale) const {
  if (scale <= scale_) return rounded(scale);
  if (scale > kMaxScale) return from_parts(mantissa_, scale, negative_);
  Wide v = Wide::of(mantissa_);
  v.mul_pow10(scale - scale_);
  if (!v.fits96()) return out_of_range(is_negative());
  return from_parts(v.low(), scale, negative_);
}

std::optional<int64_t> Decimal::to_i64() const {
  const u128 whole = mantissa_ / pow10(scale_);
  constexpr u128 kMaxPositive = u128(INT64_MAX);
  if (is_negative()) {
    if (whole > kMaxPositive + 1) return std::nullopt;
    return static_cast<int64_t>(0 - static_cast<uint64_t>(whole));
  }
  if (whole > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(whole);
}

uint32_t Decimal::digit_count() const {
  uint32_t n = 1;
  for (u128 m = mantissa_ / 10; m != 0; m /= 10) ++n;
  return n;
}

namespace {

DecimalResult add_signed(const Decimal& a, bool a_neg, const Decimal& b, bool b_neg) {
  const uint32_t scale = a.scale() > b.scale() ? a.scale() : b.scale();
  // Common case: both aligned operands fit 96 bits, so 128-bit arithmetic
  // is exact.
  auto aligned = [scale](const Decimal& d, u128& out) {
    const u128 m = d.mantissa();
    if (d.scale() == scale) {
      out = m;
      return true;
    }
    const u128 f = pow10(scale - d.scale());
    if ((m >> 64) != 0 || (f >> 64) != 0) return false;
    out = m * f;
    return out < kLimit;
  };
  u128 xs, ys;
  if (aligned(a, xs) && aligned(b, ys)) {
    const u128 x = xs, y = ys;
    if (a_neg == b_neg) {
      if (x + y < kLimit) return Decimal::from_parts(x + y, scale, a_neg);
    } else {
      return x >= y ? Decimal::from_parts(x - y, scale, a_neg)
                    : Decimal::from_parts(y - x, scale, b_neg);
    }
  }
  Wide x = Wide::of(a.mantissa());
  x.mul_pow10(scale - a.scale());
  Wide y = Wide::of(b.mantissa());
  y.mul_pow10(scale - b.scale());
  if (a_neg == b_neg) {
    x.add(y);
    return fit(x, scale, a_neg);
  }
  if (x.cmp(y) >= 0) {
    x.sub(y);
    return fit(x, scale, a_neg);
  }
  y.sub(x);
  return fit(y, scale, b_neg);
}

}  // namespace

DecimalResult Decimal::checked_add(const Decimal& o) const {
  return add_signed(*this, is_negative(), o, o.is_negative());
}

DecimalResult Decimal::checked_sub(const Decimal& o) const {
  return add_signed(*this, is_negative(), o, !o.is_negative() && !o.is_zero());
}

DecimalResult Decimal::checked_mul(const Decimal& o) const {
  // Operands of one word each multiply in 128 bits; a product that needs no
  // rounding is the result as it is.
  if ((mantissa_ >> 64) == 0 && (o.mantissa_ >> 64) == 0) {
    const u128 product = mantissa_ * o.mantissa_;
    if (product < kLimit && scale_ + o.scale_ <= kMaxScale)
      return from_parts(product, scale_ + o.scale_, is_negative() != o.is_negative());
  }
  return fit(full_product(mantissa_, o.mantissa_), scale_ + o.scale_,
             is_negative() != o.is_negative());
}

DecimalResult Decimal::checked_div(const Decimal& o) const {
  if (o.mantissa_ == 0) return failed(DecimalError::Kind::DivisionByZero);
  const bool negative = is_negative() != o.is_negative();
  const u128 divisor = o.mantissa_;
  u128 q, r;
  // A divisor of one (a power of ten) divides by its scale alone; operands
  // of one word each divide without the wide division routine.
  if (divisor == 1) {
    q = mantissa_;
    r = 0;
  } else if ((mantissa_ >> 64) == 0 && (divisor >> 64) == 0) {
    const auto a = static_cast<uint64_t>(mantissa_), b = static_cast<uint64_t>(divisor);
    q = a / b;
    r = a % b;
  } else {
    q = mantissa_ / divisor;
    r = mantissa_ % divisor;
  }
  // The preferred scale is the difference of scales; below zero the
  // quotient is scaled up to a whole number first.
  uint32_t scale = 0;
  if (scale_ >= o.scale_) {
    scale = scale_ - o.scale_;
  } else {
    for (uint32_t k = o.scale_ - scale_; k > 0; --k) {
      if (r == 0) {
        q *= 10;  // an exact quotient only gains a zero digit
      } else {
        const u128 r10 = r * 10;
        q = q * 10 + r10 / divisor;
        r = r10 % divisor;
      }
      if (q >= kLimit) return out_of_range(negative);
    }
  }
  // More digits while the quotient is inexact and there is room for them.
  u128 prev_q = 0, prev_r = 0;
  bool has_prev = false;
  while (r != 0 && scale < kMaxScale) {
    const u128 r10 = r * 10;
    const u128 next = q * 10 + r10 / divisor;
    if (next >= kLimit) break;
    prev_q = q;
    prev_r = r;
    has_prev = true;
    q = next;
    r = r10 % divisor;
    ++scale;
  }
  auto round_half_even = [&](u128 quotient, u128 rem) {
    const u128 twice = rem * 2;
    if (twice > divisor || (twice == divisor && (quotient & 1))) ++quotient;
    return quotient;
  };
  if (r != 0) {
    const u128 rounded_q = round_half_even(q, r);
    if (rounded_q >= kLimit) {
      if (!has_prev) return out_of_range(negative);
      q = round_half_even(prev_q, prev_r);
      --scale;
    } else {
      q = rounded_q;
    }
  }
  return from_parts(q, scale, negative);
}

DecimalResult Decimal::checked_rem(const Decimal& o) const {
  if (o.mantissa_ == 0) return failed(DecimalError::Kind::DivisionByZero);
  u128 r;
  uint32_t scale;
  if (scale_ >= o.scale_) {
    scale = scale_;
    Wide b = Wide::of(o.mantissa_);
    b.mul_pow10(scale_ - o.scale_);
    if (b.cmp(Wide::of(mantissa_)) > 0) {
      r = mantissa_;
    } else {
      r = mantissa_ % b.low();  // b <= mantissa_ < 2^96
    }
  } else {
    scale = o.scale_;
    r = mantissa_ % o.mantissa_;
    for (uint32_t k = o.scale_ - scale_; k > 0; --k) r = (r * 10) % o.mantissa_;
  }
  return from_parts(r, scale, is_negative());
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  const bool an = is_negative(), bn = o.is_negative();
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  const uint32_t scale = scale_ > o.scale_ ? scale_ : o.scale_;
  Wide x = Wide::of(mantissa_);
  x.mul_pow10(scale - scale_);
  Wide y = Wide::of(o.mantissa_);
  y.mul_pow10(scale - o.scale_);
  int c = x.cmp(y);
  if (an) c = -c;
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

}  // namespace mq
