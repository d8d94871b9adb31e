#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "evaluation/decimal_fold.h"

namespace mq {
namespace {

double decimal_average(int64_t sum, size_t n) {
  DecimalFold fold(AggregateFunction::Avg);
  fold.start_with_integers(sum, n);
  auto v = fold.result(json::Value());
  EXPECT_TRUE(v && v->is_number());
  return v->to_f64();
}

// The average of integers found in doubles against the decimal quotient's
// double: at the bounds, for quotients of every size, and for sums whose
// quotient lies as near as they come to a point halfway between two
// doubles, where a quotient rounded twice would land on the other side.
TEST(DecimalFold, AveragesOfIntegersFoundInDoublesAreTheDecimalQuotients) {
  constexpr int64_t kExact = int64_t{1} << 53;
  constexpr size_t kMost = size_t{1} << 19;
  std::vector<std::pair<int64_t, size_t>> cases = {
      {0, 1}, {0, 7}, {1, 3}, {-1, 3}, {2, 3}, {10, 4}, {-10, 4}, {1, kMost}, {-1, kMost - 1}, {kExact, 3},
      {-kExact, 7}, {kExact - 1, kMost}, {kExact, kMost}, {999, 1000}, {1, 524287}};
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    const size_t n = 1 + random() % (i % 2 ? kMost : 1000);
    const int shift = static_cast<int>(random() % 54);
    const auto sum = static_cast<int64_t>(random() % (uint64_t{1} << shift)) * (i % 3 ? 1 : -1);
    cases.emplace_back(sum, n);
    // The integer sum nearest n times a point halfway between a double
    // near that quotient and the next one up.
    const double q = static_cast<double>(sum) / static_cast<double>(n);
    const double half = (q + (std::nextafter(q, INFINITY) - q) / 2) * static_cast<double>(n);
    if (std::fabs(half) <= static_cast<double>(kExact)) cases.emplace_back(std::llround(half), n);
  }
  for (const auto& [sum, n] : cases) {
    double fast = -1;
    ASSERT_TRUE(DecimalFold::integer_average(sum, n, fast)) << sum << " / " << n;
    EXPECT_EQ(fast, decimal_average(sum, n)) << sum << " / " << n;
  }
  // Past the bounds none is given.
  double out = 0;
  for (const auto& [sum, n] : std::vector<std::pair<int64_t, size_t>>{
           {1, 0}, {kExact + 1, 3}, {-kExact - 1, 3}, {1, kMost + 1}, {1, 999983}, {INT64_MAX, 1}})
    EXPECT_FALSE(DecimalFold::integer_average(sum, n, out)) << sum << " / " << n;
}

}  // namespace
}  // namespace mq
