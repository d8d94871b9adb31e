// Distinct scores as a trie of their (dimension, count) items in rank
// order: scores that begin alike share a path, and a node's children lie
// side by side, sorted. A search for a score of a larger sum than a query's
// that counts at least the query's on each of the query's dimensions
// follows a branch only while it can still lead to one: the branch is the
// dimension the query needs next (with at least its count) or one the
// query does not hold; and the scores below it have, by what the node keeps
// of them, room for the dimensions still needed (enough items, a large
// enough remaining sum, each of those dimensions somewhere below). Where no
// branch can skip a dimension, the one needed is found by a binary search
// among the children.
//
// So where scores hold every dimension and differ only in counts, a query
// walks the few paths at or above its counts, not every score; where
// scores hold few of many dimensions, it walks the paths that skip only
// dimensions it lacks. A search is taken one branch at a time, so that it
// can run beside another search and stop when either decides: reading
// every branch that skips a dimension can be long where there are many
// dimensions, which the search beside it bounds.
//
// Built once, breadth first, in one array of 40-byte nodes, one node per
// distinct prefix of the scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "authority/held_score.h"

namespace mq::authority {

class ScoreTrie {
 public:
  // `scores` distinct and ascending (as vectors of items), `sums` beside them.
  ScoreTrie(const std::vector<const HeldScore*>& scores, const std::vector<int64_t>& sums);

  // Whether the trie holds a score of a larger sum than the query's that
  // counts at least the query's on each of the query's dimensions.
  class Search {
   public:
    explicit Search(const ScoreTrie& trie) : trie_(&trie) {}
    // `query` outlives the search.
    void begin(const HeldScore& query, int64_t sum);
    // Weighs one branch (one comparison), unless decided.
    SearchState step();

   private:
    struct Frame {
      uint32_t at, end;  // the node's branches still to weigh
      uint32_t matched;  // query items met on the path to the node
      uint32_t depth;    // items on that path
      int64_t prefix;    // their counts' sum
    };
    void open(uint32_t node, uint32_t matched, uint32_t depth, int64_t prefix);

    const ScoreTrie* trie_;
    const HeldScore* query_ = nullptr;
    int64_t sum_ = 0;
    std::vector<int64_t> rest_sum_;    // beside each query item, the sum of it and those after it
    std::vector<uint64_t> rest_dims_;  // and their dimensions' bits
    std::vector<Frame> stack_;
    SearchState state_ = SearchState::Absent;
  };

  size_t nodes() const { return nodes_.size(); }

 private:
  struct Node {
    uint32_t dim = 0;
    uint32_t first = 0;     // its children: nodes [first, first + children)
    uint32_t children = 0;
    uint32_t widest = 0;    // most items of a score below
    int64_t count = 0;
    int64_t most = -1;      // largest sum of a score below
    uint64_t dims = 0;      // dimensions of the scores below, one bit per rank modulo 64
  };

  static uint64_t bit(uint32_t dim) { return uint64_t{1} << (dim % 64); }

  std::vector<Node> nodes_;  // the root first
};

}  // namespace mq::authority
