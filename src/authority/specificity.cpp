#include "authority/specificity.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "authority/sorted_texts.h"
#include "support/search_work.h"

namespace mq::authority {

namespace {

// The dimensions a score holds, by rank among the distinct dimension names,
// each with its count (never 0).
using Held = std::vector<std::pair<uint32_t, int64_t>>;

// The dimensions a key counts for: the key itself and each of its prefixes
// that a "." follows.
void dimensions_of(std::string_view key, const SortedTexts& dims, std::vector<uint32_t>& out) {
  SortedTexts::Prefix held = dims.prefix_of(key);
  for (size_t at = key.find('.'); at != std::string_view::npos; at = key.find('.', at + 1)) {
    if (!held.extend(at)) return;
    if (held.exact() != SortedTexts::kNone) out.push_back(held.exact());
  }
  if (held.extend(key.size()) && held.exact() != SortedTexts::kNone) out.push_back(held.exact());
}

Held score_of(const AuthorityPolicy& p, const SortedTexts& dims, uint32_t condition, std::vector<uint32_t>& hits) {
  hits.clear();
  for (const auto& [key, value] : p.applies_to.entries) dimensions_of(key, dims, hits);
  std::sort(hits.begin(), hits.end());
  Held held;
  for (uint32_t d : hits) {
    if (held.empty() || held.back().first != d) held.emplace_back(d, 0);
    ++held.back().second;
  }
  if (condition != SortedTexts::kNone && p.when && !p.when->entries.empty()) {
    const auto n = static_cast<int64_t>(p.when->entries.size());
    auto at = std::lower_bound(held.begin(), held.end(), std::make_pair(condition, int64_t{0}));
    if (at != held.end() && at->first == condition) at->second += n;
    else held.insert(at, {condition, n});
  }
  return held;
}

// Support first, then counts: scores of one support stand together.
bool support_then_counts(const Held& a, const Held& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i].first != b[i].first) return a[i].first < b[i].first;
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i].second != b[i].second) return a[i].second < b[i].second;
  return false;
}

bool same_support(const Held& a, const Held& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first) return false;
  return true;
}

// x and y hold the same dimensions and differ: whether x is nowhere below y.
bool dominates_alike(const Held& x, const Held& y) {
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i].second < y[i].second) return false;
  return true;
}

// x holds more dimensions than y: whether it holds each of y's with at least
// y's count (then it is greater where y holds nothing).
bool dominates_wider(const Held& x, const Held& y) {
  auto from = x.begin();
  for (const auto& [d, count] : y) {
    from = std::lower_bound(from, x.end(), std::make_pair(d, int64_t{0}));
    if (from == x.end() || from->first != d || from->second < count) return false;
  }
  return true;
}

}  // namespace

std::vector<bool> undominated(const std::vector<const AuthorityPolicy*>& tied,
                              const std::vector<std::string>& dimensions) {
  const SortedTexts dims(std::vector<std::string_view>(dimensions.begin(), dimensions.end()));
  const uint32_t condition = dims.rank_of("condition");
  std::vector<Held> scores;
  scores.reserve(tied.size());
  std::vector<uint32_t> hits;
  for (const AuthorityPolicy* p : tied) scores.push_back(score_of(*p, dims, condition, hits));

  // The distinct scores, those of one support side by side.
  std::vector<uint32_t> order(scores.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return support_then_counts(scores[a], scores[b]); });
  std::vector<uint32_t> distinct;          // a policy holding each distinct score
  std::vector<uint32_t> group_start;       // beside each distinct score, the first of its support
  std::vector<uint32_t> distinct_of(scores.size());
  for (uint32_t i : order) {
    if (distinct.empty() || scores[distinct.back()] != scores[i]) {
      const bool alike = !distinct.empty() && same_support(scores[distinct.back()], scores[i]);
      group_start.push_back(alike ? group_start.back() : static_cast<uint32_t>(distinct.size()));
      distinct.push_back(i);
    }
    distinct_of[i] = static_cast<uint32_t>(distinct.size()) - 1;
  }
  auto held = [&](uint32_t k) -> const Held& { return scores[distinct[k]]; };

  // Under each dimension, the distinct scores holding it, widest first.
  std::vector<uint32_t> by_width(distinct.size());
  for (uint32_t k = 0; k < by_width.size(); ++k) by_width[k] = k;
  std::stable_sort(by_width.begin(), by_width.end(),
                   [&](uint32_t a, uint32_t b) { return held(a).size() > held(b).size(); });
  std::vector<std::vector<uint32_t>> holders(dims.size());
  for (uint32_t k : by_width)
    for (const auto& [d, count] : held(k)) holders[d].push_back(k);
  const bool any_held = !distinct.empty() && !held(by_width[0]).empty();

  std::vector<bool> dominated(distinct.size(), false);
  for (uint32_t y = 0; y < distinct.size(); ++y) {
    const Held& mine = held(y);
    if (mine.empty()) {
      dominated[y] = any_held;  // anything held is more than nothing
      continue;
    }
    bool found = false;
    for (uint32_t x = group_start[y]; x < distinct.size() && group_start[x] == group_start[y] && !found; ++x) {
      if (x == y) continue;
      SearchWork::compare();
      found = dominates_alike(held(x), mine);
    }
    // The shortest list of wider scores under one of y's dimensions.
    const std::vector<uint32_t>* fewest = nullptr;
    size_t fewest_count = SIZE_MAX;
    for (const auto& [d, count] : mine) {
      const auto& list = holders[d];
      const size_t wider = static_cast<size_t>(
          std::partition_point(list.begin(), list.end(), [&](uint32_t x) { return held(x).size() > mine.size(); }) -
          list.begin());
      if (wider < fewest_count) {
        fewest_count = wider;
        fewest = &list;
      }
    }
    for (size_t i = 0; i < fewest_count && !found; ++i) {
      SearchWork::compare();
      found = dominates_wider(held((*fewest)[i]), mine);
    }
    dominated[y] = found;
  }
  std::vector<bool> out(tied.size());
  for (size_t i = 0; i < tied.size(); ++i) out[i] = !dominated[distinct_of[i]];
  return out;
}

}  // namespace mq::authority
