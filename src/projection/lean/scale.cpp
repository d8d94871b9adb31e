/*
 * Turns decimals into signed 128-bit integers at one shared scale, and gathers an expression's
 * numeric literals so a caller can choose that scale. decimal_scale gives the fractional digit
 * count of a decimal after normalization. scale_decimal multiplies the normalized mantissa by
 * 10^(scale − that count). It refuses when the decimal has more digits than the scale allows, or
 * when the factor or the product leaves the signed range. int128_text prints the resulting
 * integers.
 */
#include "projection/lean/scale.h"

#include <optional>

#include "support/json_write.h"

namespace mq::projection::lean {
namespace {

// 10^exp by repeated squaring; nothing when it leaves the signed range.
std::optional<Int128> checked_pow10(uint32_t exp) {
  Int128 result = 1;
  Int128 base = 10;
  while (true) {
    if (exp & 1) {
      if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    }
    exp >>= 1;
    // Returning before the next squaring avoids a false overflow. For example, exp=32 squares base
    // up to 10^32, which fits, and returns; one more squaring would need 10^64.
    if (exp == 0) return result;
    if (__builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
}

}  // namespace

uint32_t decimal_scale(const Decimal& d) { return d.is_zero() ? 0 : d.normalized().scale(); }

Expected<Int128, LeanError> scale_decimal(const Decimal& d, uint32_t scale) {
  const Decimal reduced = d.normalized();
  // Zero counts as scale 0 whatever its written form, matching decimal_scale.
  const uint32_t e = reduced.is_zero() ? 0 : reduced.scale();
  // Example: 1.50 normalizes to 1.5 with e=1, so shared scale 0 is refused, while scale 1 or more
  // is accepted.
  if (e > scale) {
    return unexpected(LeanError::of(LeanError::Kind::ExceedsScale, reduced.to_string(), std::to_string(scale)));
  }
  // Example: d=1.5, scale 3 gives factor 10^(3−1)=100 and mantissa 15, so the product is 1500.
  std::optional<Int128> factor = checked_pow10(scale - e);
  if (!factor) return unexpected(LeanError::of(LeanError::Kind::ScaleTooLarge, std::to_string(scale)));
  // The mantissa is below 2^96, so it fits the signed range.
  Int128 mantissa = static_cast<Int128>(reduced.mantissa());
  if (reduced.is_negative()) mantissa = -mantissa;
  Int128 product = 0;
  // A valid factor can still push a large mantissa past the 128-bit range, so the product is
  // checked separately.
  if (__builtin_mul_overflow(mantissa, *factor, &product)) {
    return unexpected(LeanError::of(LeanError::Kind::ScaledOverflow, reduced.to_string()));
  }
  return product;
}

DecimalResult literal_number_decimal(const json::Value& number) {
  return Decimal::parse(json::to_compact(number));
}

void collect_numeric_literals(const Expression& root, std::vector<Decimal>& out) {
  std::vector<const Expression*> pending{&root};
  while (!pending.empty()) {
    const Expression* e = pending.back();
    pending.pop_back();
    if (const auto* lit = e->as<expr::Literal>()) {
      if (lit->value.is_number()) {
        // A number literal whose JSON text does not parse as a decimal is skipped without an
        // error.
        if (DecimalResult d = literal_number_decimal(lit->value)) out.push_back(*d);
      }
    } else if (const auto* q = e->as<expr::QuantityLiteral>()) {
      out.push_back(q->value);
    } else if (const auto* b = e->as<expr::Binary>()) {
      // The stack is last-in first-out, so the right child is pushed first and the left child is
      // visited first.
      pending.push_back(b->right.get());
      pending.push_back(b->left.get());
    } else if (const auto* u = e->as<expr::Unary>()) {
      pending.push_back(u->operand.get());
    } else if (const auto* c = e->as<expr::Cast>()) {
      pending.push_back(c->operand.get());
    } else if (const auto* qu = e->as<expr::Quantifier>()) {
      // The condition is pushed before the collection so the collection's literals are appended
      // first; node kinds not listed add nothing and are not descended into.
      pending.push_back(qu->condition.get());
      pending.push_back(qu->collection.get());
    }
  }
}

std::string int128_text(Int128 v) {
  const bool negative = v < 0;
  // Magnitude as unsigned, so the most negative value has one too.
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                                 : static_cast<unsigned __int128>(v);
  std::string digits;
  do {
    // The do-while yields "0" for zero.
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (negative) digits.push_back('-');
  // Digits are gathered least significant first, with the sign last, so reversing gives the usual
  // order. Example: −120 collects "021-", which reverses to "-120".
  return std::string(digits.rbegin(), digits.rend());
}

}  // namespace mq::projection::lean
