#include "authority/undominated.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "authority/dimension_names.h"
#include "authority/held_score.h"
#include "authority/score_holders.h"
#include "authority/score_trie.h"

namespace mq::authority {

namespace {

HeldScore score_of(const AuthorityPolicy& p, const DimensionNames& dims, uint32_t condition,
                   std::vector<uint32_t>& hits) {
  hits.clear();
  for (const auto& [key, value] : p.applies_to.entries) dims.counted_by(key, hits);
  std::sort(hits.begin(), hits.end());
  HeldScore held;
  for (uint32_t d : hits) {
    if (held.empty() || held.back().first != d) held.emplace_back(d, 0);
    ++held.back().second;
  }
  if (condition != DimensionNames::kNone && p.when && !p.when->entries.empty()) {
    const auto n = static_cast<int64_t>(p.when->entries.size());
    auto at = std::lower_bound(held.begin(), held.end(), std::make_pair(condition, int64_t{0}));
    if (at != held.end() && at->first == condition) at->second += n;
    else held.insert(at, {condition, n});
  }
  return held;
}

// Whether another score dominates `score`: the trie and the lists are
// asked by turns, one comparison each, and the first to decide answers.
// Both answer the same; the lists win where few scores hold one of its
// dimensions, the trie where many do but few reach its counts, and the race
// costs at most twice the cheaper.
bool dominated(ScoreTrie::Search& in_trie, ScoreHolders::Scan& in_lists, const HeldScore& score, int64_t sum,
               uint32_t k) {
  in_trie.begin(score, sum);
  in_lists.begin(k);
  for (;;) {
    SearchState s = in_trie.step();
    if (s == SearchState::Searching) s = in_lists.step();
    if (s != SearchState::Searching) return s == SearchState::Found;
  }
}

}  // namespace

std::vector<bool> undominated(const std::vector<const AuthorityPolicy*>& tied,
                              const std::vector<std::string>& dimensions) {
  const DimensionNames dims(dimensions);
  const uint32_t condition = dims.rank_of("condition");
  std::vector<HeldScore> scores;
  scores.reserve(tied.size());
  std::vector<uint32_t> hits;
  for (const AuthorityPolicy* p : tied) scores.push_back(score_of(*p, dims, condition, hits));

  // Each distinct score once, ascending: equal scores never dominate each
  // other, and the trie is built from the sorted scores.
  std::vector<uint32_t> order(scores.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return scores[a] < scores[b]; });
  std::vector<const HeldScore*> distinct;
  std::vector<uint32_t> distinct_of(scores.size());
  for (uint32_t i : order) {
    if (distinct.empty() || *distinct.back() != scores[i]) distinct.push_back(&scores[i]);
    distinct_of[i] = static_cast<uint32_t>(distinct.size()) - 1;
  }
  std::vector<int64_t> sums(distinct.size());
  for (size_t k = 0; k < distinct.size(); ++k) sums[k] = sum_of(*distinct[k]);

  // A score is dominated only by one of a larger sum that counts at least
  // its counts on its dimensions.
  const ScoreTrie trie(distinct, sums);
  const ScoreHolders lists(dims.size(), distinct, sums);
  ScoreTrie::Search in_trie(trie);
  ScoreHolders::Scan in_lists(lists);
  std::vector<bool> kept(distinct.size());
  for (uint32_t k = 0; k < distinct.size(); ++k)
    kept[k] = !dominated(in_trie, in_lists, *distinct[k], sums[k], k);
  std::vector<bool> out(tied.size());
  for (size_t i = 0; i < tied.size(); ++i) out[i] = kept[distinct_of[i]];
  return out;
}

}  // namespace mq::authority
