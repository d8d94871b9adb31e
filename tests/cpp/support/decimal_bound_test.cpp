#include "support/decimal_bound.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mq {
namespace {

using u128 = unsigned __int128;

// Mantissas at the edges of a decimal (one digit, powers of ten and their
// neighbours, the word boundaries, 2^96 - 1) at the edge scales, each
// signed both ways: negative zeros included.
std::vector<Decimal> edge_decimals() {
  const u128 most = (u128(1) << 96) - 1;
  u128 ten27 = 1;
  for (int k = 0; k < 27; ++k) ten27 *= 10;
  const std::vector<u128> mantissas = {0,         1,         9,          10,        11,          999,
                                       1000,      1001,      UINT64_MAX, u128(UINT64_MAX) + 1, ten27 - 1,
                                       ten27,     ten27 * 10 - 1, ten27 * 10, most / 10, most / 1000,
                                       most - 1,  most};
  std::vector<Decimal> out;
  for (u128 m : mantissas)
    for (uint32_t s : {0u, 1u, 2u, 3u, 25u, 26u, 27u, 28u})
      for (bool negative : {false, true}) out.push_back(*Decimal::from_parts(m, s, negative));
  return out;
}

// The bound orders every decimal as Decimal's own comparison does.
TEST(DecimalBound, OrdersAsDecimalsCompare) {
  const std::vector<Decimal> edges = edge_decimals();
  std::mt19937_64 rng(7);
  std::vector<Decimal> values = edges;
  for (int i = 0; i < 400; ++i) {
    const u128 m = ((u128(rng()) << 64) | rng()) >> (32 + rng() % 96);
    values.push_back(*Decimal::from_parts(m, static_cast<uint32_t>(rng() % 29), rng() % 2 == 0));
  }
  for (const Decimal& b : edges) {
    const DecimalBound bound(b);
    for (const Decimal& v : values)
      ASSERT_EQ(bound.order(v), v <=> b) << v.to_string() << " against " << b.to_string() << " (scales " << v.scale()
                                         << ", " << b.scale() << ")";
  }
}

}  // namespace
}  // namespace mq
