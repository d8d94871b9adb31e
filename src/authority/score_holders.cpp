/*
 * Answers, for one of a fixed set of scores, whether another has a larger sum and at least its
 * count on each of its dimensions. The constructor sorts score indices by support and then by
 * descending sum, records where each support's run begins and ends, and lists under each dimension
 * the scores holding it, widest first. Scan::begin narrows a query to two ranges: the larger sums
 * in its own run, and the wider entries in its rarest dimension's list. Each step call then tests
 * one entry with holds_at_least. The scores and sums vectors are kept by pointer and must outlive
 * the object.
 */
#include "authority/score_holders.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

namespace {

// Whether x holds each of y's dimensions with at least y's count: both
// walked in step, x's items skipped a few at a time, then by halves.
bool holds_at_least(const HeldScore& x, const HeldScore& y) {
  // Both are read ascending by dimension and from only moves forward. Example: x =
  // (0,1)(1,2)(2,5)(3,4), y = (1,2)(3,1): one step reaches dimension 1 and 2 ≥ 2; one more step
  // reaches 3 and 4 ≥ 1, so the result is true.
  auto from = x.begin();
  for (const auto& [dim, count] : y) {
    for (int i = 0; i < 4 && from != x.end() && from->first < dim; ++i) ++from;
    // After four linear steps still below dim, the rest is binary searched.
    if (from != x.end() && from->first < dim)
      from = std::lower_bound(from, x.end(), dim, [](const auto& item, uint32_t d) { return item.first < d; });
    // A missing dimension or a smaller count ends the walk; an empty y returns true.
    if (from == x.end() || from->first != dim || from->second < count) return false;
    ++from;
  }
  return true;
}

// The order of supports: their dimensions compared as sequences.
int support_order(const HeldScore& a, const HeldScore& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].first != b[i].first) return a[i].first < b[i].first ? -1 : 1;
  // When one is a prefix of the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

ScoreHolders::ScoreHolders(uint32_t dimensions, const std::vector<const HeldScore*>& scores,
                           const std::vector<int64_t>& sums)
    : scores_(&scores), sums_(&sums), holders_(dimensions) {
  by_support_.resize(scores.size());
  for (uint32_t k = 0; k < by_support_.size(); ++k) by_support_[k] = k;
  std::vector<uint32_t> by_width = by_support_;
  // Supports ordered by their dimensions' bits first, one bit per rank
  // modulo 64: with no more than 64 dimensions the bits are the support.
  std::vector<uint64_t> bits(scores.size(), 0);
  for (size_t k = 0; k < scores.size(); ++k)
    for (const auto& [dim, count] : *scores[k]) bits[k] |= uint64_t{1} << (dim % 64);
  auto support_cmp = [&](uint32_t a, uint32_t b) {
    if (bits[a] != bits[b]) return bits[a] < bits[b] ? -1 : 1;
    // Past 64 dimensions two supports can share a mask, so the dimension sequences decide.
    return dimensions <= 64 ? 0 : support_order(*scores[a], *scores[b]);
  };
  std::sort(by_support_.begin(), by_support_.end(), [&](uint32_t a, uint32_t b) {
    const int order = support_cmp(a, b);
    // Inside one support, larger sums come first so begin can cut them with one partition_point;
    // the index makes the order total.
    return order != 0 ? order < 0 : sums[a] != sums[b] ? sums[a] > sums[b] : a < b;
  });
  std::sort(by_width.begin(), by_width.end(), [&](uint32_t a, uint32_t b) {
    const size_t wa = scores[a]->size(), wb = scores[b]->size();
    return wa != wb ? wa > wb : sums[a] != sums[b] ? sums[a] > sums[b] : a < b;
  });
  support_of_.resize(scores.size());
  // Example: masks C=0b011, A=0b101, B=0b101 sort as C, A, B, giving C the run [0,1) and both A
  // and B the run [1,3).
  for (uint32_t from = 0, to; from < by_support_.size(); from = to) {
    to = from + 1;
    while (to < by_support_.size() && support_cmp(by_support_[to], by_support_[from]) == 0) ++to;
    for (uint32_t at = from; at < to; ++at) support_of_[by_support_[at]] = {from, to};
  }
  for (uint32_t k : by_width) {
    // Strict > keeps the widest among scores tied for the largest sum.
    if (largest_ == UINT32_MAX || sums[k] > sums[largest_]) largest_ = k;
    // Dimension ranks must be below `dimensions`, the size of holders_.
    for (const auto& [dim, count] : *scores[k]) holders_[dim].push_back(k);
  }
}

void ScoreHolders::Scan::begin(uint32_t k) {
  const std::vector<const HeldScore*>& scores = *holders_->scores_;
  const std::vector<int64_t>& sums = *holders_->sums_;
  const HeldScore& query = *scores[k];
  query_ = &query;
  sum_ = sums[k];
  alike_at_ = alike_end_ = wider_at_ = wider_end_ = 0;
  wider_ = nullptr;
  if (query.empty()) {
    // Anything held is more than nothing.
    const uint32_t largest = holders_->largest_;
    // Empty query: found only if some score's sum exceeds the query's.
    state_ = largest != UINT32_MAX && sums[largest] > sum_ ? SearchState::Found : SearchState::Absent;
    return;
  }
  // The query's support, those of a larger sum first.
  const std::vector<uint32_t>& by_support = holders_->by_support_;
  const auto [begins, ends] = holders_->support_of_[k];
  const auto from = by_support.begin() + begins;
  const auto larger =
      std::partition_point(from, by_support.begin() + ends, [&](uint32_t x) { return sums[x] > sum_; });
  alike_at_ = static_cast<size_t>(from - by_support.begin());
  alike_end_ = static_cast<size_t>(larger - by_support.begin());
  // The wider supports under the dimension fewest scores hold.
  for (const auto& [dim, count] : query)
    if (!wider_ || holders_->holders_[dim].size() < wider_->size()) wider_ = &holders_->holders_[dim];
  wider_end_ = static_cast<size_t>(std::partition_point(wider_->begin(), wider_->end(), [&](uint32_t x) {
                                     // A score of equal width holding every query dimension has
                                     // the query's support and was already read as alike.
                                     return scores[x]->size() > query.size();
                                   }) -
                                   wider_->begin());
  state_ = alike_at_ == alike_end_ && wider_end_ == 0 ? SearchState::Absent : SearchState::Searching;
}

SearchState ScoreHolders::Scan::step() {
  if (state_ != SearchState::Searching) return state_;
  SearchWork::compare();
  const std::vector<const HeldScore*>& scores = *holders_->scores_;
  if (alike_at_ < alike_end_) {
    if (holds_at_least(*scores[holders_->by_support_[alike_at_++]], *query_)) return state_ = SearchState::Found;
  } else {
    const uint32_t k = (*wider_)[wider_at_++];
    // Dimension lists are ordered by width, not sum, so the sum is checked here.
    if ((*holders_->sums_)[k] > sum_ && holds_at_least(*scores[k], *query_)) return state_ = SearchState::Found;
  }
  // Exhausting both ranges without a match decides Absent.
  if (alike_at_ == alike_end_ && wider_at_ == wider_end_) state_ = SearchState::Absent;
  return state_;
}

}  // namespace mq::authority
