// Scores side by side with those of the same support (the dimensions they
// hold), and listed under each dimension they hold, the widest first. A
// scan for a score of a larger sum than a query's that counts at least the
// query's on each of the query's dimensions reads only where one can be:
// the scores of the query's support with a larger sum, then the scores of
// a wider support under whichever of the query's dimensions fewest scores
// hold, comparing each in turn.
//
// A score dominating another holds every dimension it holds, so holds
// exactly its support or more; where supports rarely repeat and rarely
// contain one another, the scan ends at once. Where they do (every score
// holding every dimension), it reads the scores of a larger sum, the
// largest first. A scan is taken one comparison at a time, so that it can
// run beside another search and stop when either decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "authority/held_score.h"

namespace mq::authority {

class ScoreHolders {
 public:
  // Dimension ranks below `dimensions`; the scores outlive the lists.
  ScoreHolders(uint32_t dimensions, const std::vector<const HeldScore*>& scores, const std::vector<int64_t>& sums);

  // Whether the lists hold a score of a larger sum than the query's that
  // counts at least the query's on each of the query's dimensions.
  class Scan {
   public:
    explicit Scan(const ScoreHolders& holders) : holders_(&holders) {}
    // The query is the k-th of the scores listed.
    void begin(uint32_t k);
    // Compares one score with the query, unless decided.
    SearchState step();

   private:
    const ScoreHolders* holders_;
    const HeldScore* query_ = nullptr;
    int64_t sum_ = 0;
    size_t alike_at_ = 0, alike_end_ = 0;  // in by_support_: the query's support, larger sums (the first)
    const std::vector<uint32_t>* wider_ = nullptr;
    size_t wider_at_ = 0, wider_end_ = 0;  // in one dimension's list: wider supports
    SearchState state_ = SearchState::Absent;
  };

 private:
  const std::vector<const HeldScore*>* scores_;
  const std::vector<int64_t>* sums_;
  uint32_t largest_ = UINT32_MAX;              // a score of the largest sum, if any
  std::vector<uint32_t> by_support_;           // by support, then by descending sum
  // Beside each score, where the scores of its support begin and end in by_support_.
  std::vector<std::pair<uint32_t, uint32_t>> support_of_;
  std::vector<std::vector<uint32_t>> holders_;  // beside each dimension, the scores holding it, the widest first
};

}  // namespace mq::authority
