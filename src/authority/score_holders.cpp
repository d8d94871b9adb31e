#include "authority/score_holders.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

namespace {

// Whether x holds each of y's dimensions with at least y's count.
bool holds_at_least(const HeldScore& x, const HeldScore& y) {
  auto from = x.begin();
  for (const auto& [dim, count] : y) {
    from = std::lower_bound(from, x.end(), dim, [](const auto& item, uint32_t d) { return item.first < d; });
    if (from == x.end() || from->first != dim || from->second < count) return false;
  }
  return true;
}

// The order of supports: their dimensions compared as sequences.
int support_order(const HeldScore& a, const HeldScore& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].first != b[i].first) return a[i].first < b[i].first ? -1 : 1;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

ScoreHolders::ScoreHolders(uint32_t dimensions, const std::vector<const HeldScore*>& scores,
                           const std::vector<int64_t>& sums)
    : scores_(&scores), sums_(&sums), holders_(dimensions) {
  by_support_.resize(scores.size());
  for (uint32_t k = 0; k < by_support_.size(); ++k) by_support_[k] = k;
  std::vector<uint32_t> by_width = by_support_;
  std::sort(by_support_.begin(), by_support_.end(), [&](uint32_t a, uint32_t b) {
    const int order = support_order(*scores[a], *scores[b]);
    return order != 0 ? order < 0 : sums[a] != sums[b] ? sums[a] > sums[b] : a < b;
  });
  std::sort(by_width.begin(), by_width.end(), [&](uint32_t a, uint32_t b) {
    const size_t wa = scores[a]->size(), wb = scores[b]->size();
    return wa != wb ? wa > wb : sums[a] != sums[b] ? sums[a] > sums[b] : a < b;
  });
  for (uint32_t k : by_width) {
    if (largest_ == UINT32_MAX || sums[k] > sums[largest_]) largest_ = k;
    for (const auto& [dim, count] : *scores[k]) holders_[dim].push_back(k);
  }
}

void ScoreHolders::Scan::begin(const HeldScore& query, int64_t sum) {
  query_ = &query;
  sum_ = sum;
  alike_at_ = alike_end_ = wider_at_ = wider_end_ = 0;
  wider_ = nullptr;
  const std::vector<const HeldScore*>& scores = *holders_->scores_;
  const std::vector<int64_t>& sums = *holders_->sums_;
  if (query.empty()) {
    // Anything held is more than nothing.
    const uint32_t largest = holders_->largest_;
    state_ = largest != UINT32_MAX && sums[largest] > sum ? SearchState::Found : SearchState::Absent;
    return;
  }
  // The query's support, those of a larger sum first.
  const std::vector<uint32_t>& by_support = holders_->by_support_;
  const auto from = std::partition_point(by_support.begin(), by_support.end(),
                                         [&](uint32_t k) { return support_order(*scores[k], query) < 0; });
  const auto larger =
      std::partition_point(from, by_support.end(), [&](uint32_t k) {
        return support_order(*scores[k], query) == 0 && sums[k] > sum;
      });
  alike_at_ = static_cast<size_t>(from - by_support.begin());
  alike_end_ = static_cast<size_t>(larger - by_support.begin());
  // The wider supports under the dimension fewest of them hold.
  for (const auto& [dim, count] : query) {
    const std::vector<uint32_t>& list = holders_->holders_[dim];
    const auto wider = static_cast<size_t>(
        std::partition_point(list.begin(), list.end(), [&](uint32_t k) { return scores[k]->size() > query.size(); }) -
        list.begin());
    if (!wider_ || wider < wider_end_) {
      wider_ = &list;
      wider_end_ = wider;
    }
  }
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
    if ((*holders_->sums_)[k] > sum_ && holds_at_least(*scores[k], *query_)) return state_ = SearchState::Found;
  }
  if (alike_at_ == alike_end_ && wider_at_ == wider_end_) state_ = SearchState::Absent;
  return state_;
}

}  // namespace mq::authority
