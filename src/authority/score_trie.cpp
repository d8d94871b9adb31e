#include "authority/score_trie.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

ScoreTrie::ScoreTrie(const std::vector<const HeldScore*>& scores, const std::vector<int64_t>& sums) {
  std::vector<uint64_t> dims_of(scores.size(), 0);
  for (size_t i = 0; i < scores.size(); ++i)
    for (const auto& [dim, count] : *scores[i]) dims_of[i] |= bit(dim);
  // What a node keeps of the scores [lo, hi) below it.
  auto keep = [&](Node& n, size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      n.widest = std::max(n.widest, static_cast<uint32_t>(scores[i]->size()));
      n.most = std::max(n.most, sums[i]);
      n.dims |= dims_of[i];
    }
  };
  // Breadth first, so that each node's children are made side by side.
  struct Pending {
    uint32_t node, depth, lo, hi;  // the scores below the node: [lo, hi)
  };
  std::vector<Pending> pending{{0, 0, 0, static_cast<uint32_t>(scores.size())}};
  nodes_.emplace_back();
  keep(nodes_[0], 0, scores.size());
  for (size_t next = 0; next < pending.size(); ++next) {
    const auto [node, depth, lo, hi] = pending[next];
    uint32_t i = lo;
    while (i < hi && scores[i]->size() == depth) ++i;  // those ending here sort first
    nodes_[node].first = static_cast<uint32_t>(nodes_.size());
    while (i < hi) {
      const auto item = (*scores[i])[depth];
      uint32_t j = i + 1;
      while (j < hi && (*scores[j])[depth] == item) ++j;
      Node child;
      child.dim = item.first;
      child.count = item.second;
      keep(child, i, j);
      pending.push_back({static_cast<uint32_t>(nodes_.size()), depth + 1, i, j});
      nodes_.push_back(child);
      ++nodes_[node].children;
      i = j;
    }
  }
}

void ScoreTrie::Search::begin(const HeldScore& query, int64_t sum) {
  query_ = &query;
  sum_ = sum;
  stack_.clear();
  if (trie_->nodes_[0].most <= sum) {
    state_ = SearchState::Absent;  // no score has a larger sum
    return;
  }
  if (query.empty()) {
    state_ = SearchState::Found;  // anything held is more than nothing
    return;
  }
  rest_sum_.assign(query.size() + 1, 0);
  rest_dims_.assign(query.size() + 1, 0);
  for (size_t i = query.size(); i-- > 0;) {
    rest_sum_[i] = rest_sum_[i + 1] + query[i].second;
    rest_dims_[i] = rest_dims_[i + 1] | bit(query[i].first);
  }
  state_ = SearchState::Searching;
  open(0, 0, 0, 0);
}

// Stacks the node's branches worth weighing: those of a dimension up to the
// one needed next, or, when no branch below has room to skip a dimension,
// only those of that dimension with at least its count.
void ScoreTrie::Search::open(uint32_t node, uint32_t matched, uint32_t depth, int64_t prefix) {
  SearchWork::compare();  // finding where the branches end
  const std::vector<Node>& nodes = trie_->nodes_;
  const Node& n = nodes[node];
  const auto [need, least] = (*query_)[matched];
  const auto from = nodes.begin() + n.first, to = from + n.children;
  auto end = std::upper_bound(from, to, need, [](uint32_t d, const Node& c) { return d < c.dim; });
  auto at = from;
  const int64_t room = int64_t{n.widest} - (depth + 1), wanted = static_cast<int64_t>(query_->size() - matched);
  if (room < wanted)
    at = std::lower_bound(from, end, std::make_pair(need, least), [](const Node& c, const auto& item) {
      return c.dim != item.first ? c.dim < item.first : c.count < item.second;
    });
  if (at != end)
    stack_.push_back({static_cast<uint32_t>(at - nodes.begin()), static_cast<uint32_t>(end - nodes.begin()), matched,
                      depth, prefix});
}

SearchState ScoreTrie::Search::step() {
  if (state_ != SearchState::Searching) return state_;
  while (!stack_.empty() && stack_.back().at == stack_.back().end) stack_.pop_back();
  if (stack_.empty()) return state_ = SearchState::Absent;
  Frame& frame = stack_.back();
  const HeldScore& query = *query_;
  const auto width = static_cast<uint32_t>(query.size());
  const Node& branch = trie_->nodes_[frame.at];
  const uint32_t child = frame.at++;
  SearchWork::compare();
  if (branch.most <= sum_) return state_;
  uint32_t matched = frame.matched;
  if (branch.dim == query[matched].first) {
    if (branch.count < query[matched].second) return state_;
    ++matched;
  }
  // Every score below holds the query's items so far with at least their
  // counts; once it holds them all, each such score is one.
  if (matched == width) return state_ = SearchState::Found;
  const uint32_t depth = frame.depth + 1;
  const int64_t prefix = frame.prefix + branch.count;
  if (int64_t{branch.widest} - depth < int64_t{width} - matched) return state_;
  if (branch.most - prefix < rest_sum_[matched]) return state_;
  if ((branch.dims & rest_dims_[matched]) != rest_dims_[matched]) return state_;
  open(child, matched, depth, prefix);
  return state_;
}

}  // namespace mq::authority
