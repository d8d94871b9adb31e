/*
 * Builds the trie once from the sorted, deduplicated names, so each name's rank is its index in
 * that order. rank_of walks a whole name to its node. counted_by walks a key, collecting the rank
 * met just before each dot and the rank at the key's end.
 */
#include "authority/dimension_names.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

DimensionNames::DimensionNames(const std::vector<std::string>& names) {
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are dropped so each distinct name has exactly one rank.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  count_ = static_cast<uint32_t>(sorted.size());
  // Breadth first, so that each node's children are made side by side; the
  // names below a node are a run of `sorted`, the one ending there first.
  struct Pending {
    uint32_t node, depth, lo, hi;
  };
  std::vector<Pending> pending{{0, 0, 0, count_}};
  nodes_.emplace_back();
  for (size_t next = 0; next < pending.size(); ++next) {
    const auto [node, depth, lo, hi] = pending[next];
    uint32_t i = lo;
    // The names of a run share their first depth bytes, so the one that is exactly this long sorts
    // first, and every later one has a byte at depth.
    if (i < hi && sorted[i].size() == depth) nodes_[node].rank = i++;
    // Only this node's children are appended before the next pending entry is taken, so they sit
    // side by side in byte order, as child's lower_bound needs.
    nodes_[node].first = static_cast<uint32_t>(nodes_.size());
    while (i < hi) {
      const auto byte = static_cast<unsigned char>(sorted[i][depth]);
      uint32_t j = i + 1;
      while (j < hi && static_cast<unsigned char>(sorted[j][depth]) == byte) ++j;
      Node c;
      c.byte = byte;
      pending.push_back({static_cast<uint32_t>(nodes_.size()), depth + 1, i, j});
      nodes_.push_back(c);
      ++nodes_[node].children;
      i = j;
    }
  }
}

uint32_t DimensionNames::child(uint32_t node, unsigned char byte) const {
  const Node& n = nodes_[node];
  const auto from = nodes_.begin() + n.first, to = from + n.children;
  const auto at = std::lower_bound(from, to, byte, [](const Node& c, unsigned char b) { return c.byte < b; });
  return at != to && at->byte == byte ? static_cast<uint32_t>(at - nodes_.begin()) : kNone;
}

uint32_t DimensionNames::rank_of(std::string_view name) const {
  uint32_t node = 0;
  for (char c : name)
    if ((node = child(node, static_cast<unsigned char>(c))) == kNone) return kNone;
  return nodes_[node].rank;
}

void DimensionNames::counted_by(std::string_view key, std::vector<uint32_t>& out) const {
  uint32_t node = 0;
  size_t at = 0;
  for (; at < key.size(); ++at) {
    if (key[at] == '.' && nodes_[node].rank != kNone) out.push_back(nodes_[node].rank);  // a name the key lies under
    if ((node = child(node, static_cast<unsigned char>(key[at]))) == kNone) break;
  }
  SearchWork::visit(at + 1);  // the bytes stepped
  // If the walk broke, node is kNone; the at test comes first, so that index is never read.
  if (at == key.size() && nodes_[node].rank != kNone) out.push_back(nodes_[node].rank);  // the key itself
}

}  // namespace mq::authority
