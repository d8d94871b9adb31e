#include "units/exact_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "units/convert.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

using u128 = unsigned __int128;

// A natural number of any size, enough to check a * b * 10^k = c * d * 10^j.
struct Natural {
  std::vector<uint32_t> limbs;  // little-endian, no leading zeros
  explicit Natural(u128 v) {
    for (; v != 0; v >>= 32) limbs.push_back(static_cast<uint32_t>(v));
  }
  Natural& times(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t t = uint64_t{limb} * m + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    return *this;
  }
  Natural& times(u128 m) {
    // The factors here are small: a unit's factor mantissa.
    EXPECT_LT(m, u128(1) << 32);
    return times(static_cast<uint32_t>(m));
  }
  Natural& times_pow10(uint32_t k) {
    for (; k > 0; --k) times(uint32_t{10});
    return *this;
  }
  bool operator==(const Natural&) const = default;
};

// Whether c = v * from / to exactly: c * to = v * from, scales aligned.
bool exactly(const Decimal& c, const Decimal& v, const Unit& from, const Unit& to) {
  if (!c.is_zero() && c.is_negative() != v.is_negative()) return false;
  const uint32_t left_scale = c.scale() + to.base_factor.scale();
  const uint32_t right_scale = v.scale() + from.base_factor.scale();
  const uint32_t scale = std::max(left_scale, right_scale);
  Natural left(c.mantissa()), right(v.mantissa());
  left.times(to.base_factor.mantissa()).times_pow10(scale - left_scale);
  right.times(from.base_factor.mantissa()).times_pow10(scale - right_scale);
  return left == right;
}

std::vector<Decimal> edge_values() {
  const u128 most = (u128(1) << 96) - 1;
  u128 ten25 = 1;
  for (int k = 0; k < 25; ++k) ten25 *= 10;
  std::vector<u128> mantissas = {0, 1, 7, 999, 1000, 1001, 5000000, UINT64_MAX, ten25, most / 45359237,
                                 most / 45359237 + 1, most / 3600, most / 3600 + 1, most / 1000,
                                 most / 1000 + 1, most / 10, most - 1, most};
  std::vector<Decimal> out;
  for (u128 m : mantissas)
    for (uint32_t s = 0; s <= Decimal::kMaxScale; ++s)
      for (bool negative : {false, true}) out.push_back(*Decimal::from_parts(m, s, negative));
  return out;
}

const char* const kBuiltins[] = {"kg", "g",  "lb", "m",  "cm", "in",  "L",  "mL",    "USD",   "EUR",
                                 "GBP", "s", "min", "h", "ms", "us", "ns", "units", "items", "percent"};

// Every value said to convert exactly converts to value * from / to with
// nothing rounded, between every two builtin units that convert; and the
// values a shift of the point converts are all said to.
TEST(ExactConversion, ValuesSaidExactConvertWithoutRounding) {
  const std::vector<Decimal> values = edge_values();
  size_t said = 0, pairs = 0;
  for (const char* a : kBuiltins)
    for (const char* b : kBuiltins) {
      const Unit from = *lookup_unit(a), to = *lookup_unit(b);
      auto exact = ExactConversion::between(from, to);
      if (conversion_refused(from, to)) {
        EXPECT_FALSE(exact) << a << " -> " << b;
        continue;
      }
      ++pairs;
      if (!exact) continue;
      for (const Decimal& v : values) {
        if (!exact->exact(v)) continue;
        ++said;
        auto c = convert_between(v, from, to);
        ASSERT_TRUE(c) << v.to_string() << " " << a << " -> " << b;
        ASSERT_TRUE(exactly(*c, v, from, to)) << v.to_string() << " " << a << " -> " << b << " gave " << c->to_string();
      }
    }
  EXPECT_GT(pairs, 30u);
  EXPECT_GT(said, values.size() * 20);

  const Unit g = *lookup_unit("g"), kg = *lookup_unit("kg");
  auto down = ExactConversion::between(g, kg), up = ExactConversion::between(kg, g);
  ASSERT_TRUE(down && up);
  for (const Decimal& v : values) {
    if (v.scale() <= 25) EXPECT_TRUE(down->exact(v)) << v.to_string();
    if (v.scale() >= 3) EXPECT_TRUE(up->exact(v)) << v.to_string();
  }
}

// Values whose conversion rounds or overflows are never said exact.
TEST(ExactConversion, RoundedOrOverflowingValuesAreNot) {
  const Unit g = *lookup_unit("g"), kg = *lookup_unit("kg"), lb = *lookup_unit("lb");
  const std::vector<std::pair<const char*, std::pair<const Unit*, const Unit*>>> cases = {
      {"1000.00000000000000000000000004", {&g, &kg}},   // scale 29 after the division: rounds
      {"0.0000000000000000000000000001", {&g, &kg}},    // rounds to zero
      {"79228162514264337593543950335", {&kg, &g}},     // 2^96 - 1 kg: no gram count holds it
      {"79228162514264337593543950.335", {&kg, &g}},    // just fits
      {"79228162514264337593543950335", {&lb, &kg}},    // the product overflows
  };
  for (const auto& [text, units] : cases) {
    const Decimal v = *Decimal::parse(text);
    auto exact = ExactConversion::between(*units.first, *units.second);
    ASSERT_TRUE(exact);
    auto c = convert_between(v, *units.first, *units.second);
    EXPECT_EQ(exact->exact(v), c && exactly(*c, v, *units.first, *units.second)) << text;
  }
}

// Units a caller makes: a divisor whose mantissa is no power of ten, a
// zero or negative factor, get no exact route.
TEST(ExactConversion, OnlyPositiveFactorsAndPowerOfTenDivisors) {
  const Unit kg = *lookup_unit("kg"), lb = *lookup_unit("lb");
  EXPECT_FALSE(ExactConversion::between(kg, lb));
  EXPECT_TRUE(ExactConversion::between(lb, kg));
  Unit zero = kg, negative = kg;
  zero.base_factor = Decimal();
  negative.base_factor = *Decimal::parse("-1");
  EXPECT_FALSE(ExactConversion::between(zero, kg));
  EXPECT_FALSE(ExactConversion::between(kg, zero));
  EXPECT_FALSE(ExactConversion::between(negative, kg));
  EXPECT_FALSE(ExactConversion::between(kg, negative));
}

}  // namespace
}  // namespace mq
