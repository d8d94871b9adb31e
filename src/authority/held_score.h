// A tied policy's specificity score as the dimensions it holds: each
// dimension's rank among the profile's distinct names with its count, never
// 0, ascending by rank. A dimension it does not hold counts 0.
//
// X dominates Y when X counts at least Y's on every dimension and more on
// one; that is, exactly when X counts at least Y's on each dimension Y
// holds (Y counts 0 on the others) and X's sum is larger (then X counts
// more somewhere). The searches for a score dominating Y ask just that.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace mq::authority {

using HeldScore = std::vector<std::pair<uint32_t, int64_t>>;

// Where a search for a dominating score stands.
enum class SearchState : uint8_t { Searching, Found, Absent };

inline int64_t sum_of(const HeldScore& s) {
  int64_t sum = 0;
  for (const auto& [dim, count] : s) sum += count;
  return sum;
}

}  // namespace mq::authority
