// Per key, a list of positions in ascending order, kept as singly linked
// lists threaded through one array indexed by position: the graph files
// each flow under its source and its target entity this way, so that
// listing an entity's flows visits only them, in insertion order, and
// filing a flow allocates nothing per entity beyond one table entry.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/ordered_map.h"
#include "support/uuid.h"

namespace mq {

class PositionLists {
 public:
  // Files `position` under `key`; it must be larger than every position
  // filed so far.
  void append(const Uuid& key, uint32_t position) {
    if (next_.size() <= position) next_.resize(position + 1, kEnd);
    next_[position] = kEnd;
    Ends* e = ends_.find(key);
    if (!e) {
      ends_.insert_or_assign(key, Ends{position, position, 1});
    } else if (e->first == kEnd) {
      *e = Ends{position, position, 1};
    } else {
      next_[e->last] = position;
      e->last = position;
      ++e->count;
    }
  }

  // Moves a filed position from the list of `from` to its place in the
  // list of `to`.
  void move(const Uuid& from, const Uuid& to, uint32_t position) {
    if (Ends* e = ends_.find(from)) {
      uint32_t prev = kEnd, cur = e->first;
      while (cur != kEnd && cur != position) {
        prev = cur;
        cur = next_[cur];
      }
      if (cur == position) {
        (prev == kEnd ? e->first : next_[prev]) = next_[position];
        if (e->last == position) e->last = prev;
        --e->count;
      }
    }
    Ends* e = ends_.find(to);
    if (!e || e->first == kEnd || e->last < position) {
      append(to, position);
      return;
    }
    uint32_t prev = kEnd, cur = e->first;
    while (cur != kEnd && cur < position) {
      prev = cur;
      cur = next_[cur];
    }
    next_[position] = cur;
    (prev == kEnd ? e->first : next_[prev]) = position;
    ++e->count;
  }

  // Room for `keys` keys and positions below `positions`.
  void reserve(size_t keys, size_t positions) {
    ends_.reserve(keys);
    next_.reserve(positions);
  }

  size_t count(const Uuid& key) const {
    const Ends* e = ends_.find(key);
    return e ? e->count : 0;
  }

  // Calls visit(position) for each position of `key`, in ascending order.
  template <class Visit>
  void each(const Uuid& key, Visit&& visit) const {
    const Ends* e = ends_.find(key);
    if (!e) return;
    for (uint32_t p = e->first; p != kEnd; p = next_[p]) visit(p);
  }

 private:
  static constexpr uint32_t kEnd = UINT32_MAX;
  struct Ends {
    uint32_t first = kEnd;
    uint32_t last = kEnd;
    uint32_t count = 0;
  };
  OrderedMap<Uuid, Ends> ends_;
  std::vector<uint32_t> next_;
};

}  // namespace mq
