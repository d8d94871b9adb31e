// Per key, a list of positions in ascending order, kept as singly linked
// lists threaded through one array indexed by position: the graph files
// each flow under its source and its target entity this way, so that
// listing an entity's flows visits only them, in insertion order, and
// filing a flow allocates nothing per entity beyond one table entry.
//
// A key that has a slot (an entity in the graph: its position there) finds
// its list by that number, without hashing; a key without one (a flow's end
// that names no entity yet) is looked up by its id until it is given a slot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph/ordered_map.h"
#include "support/uuid.h"

namespace mq {

class PositionLists {
 public:
  struct Key {
    const Uuid& id;
    std::optional<uint32_t> slot;
  };

  // Files `position` under `key`; it must be larger than every position
  // filed so far.
  void append(Key key, uint32_t position) {
    if (next_.size() <= position) {
      next_.resize(position + 1, kEnd);
      slot_of_.resize(position + 1, kNoSlot);
    }
    next_[position] = kEnd;
    slot_of_[position] = key.slot ? *key.slot : kNoSlot;
    Ends& e = ends_of(key);
    if (e.first == kEnd) {
      e = Ends{position, position, 1};
    } else {
      next_[e.last] = position;
      e.last = position;
      ++e.count;
    }
  }

  // Moves a filed position from the list of `from` to its place in the
  // list of `to`.
  void move(Key from, Key to, uint32_t position) {
    if (Ends* e = find(from)) {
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
    slot_of_[position] = to.slot ? *to.slot : kNoSlot;
    Ends* e = find(to);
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

  // The key `id` is given `slot`: a list filed under the id alone moves there.
  void give_slot(const Uuid& id, uint32_t slot) {
    if (by_id_.empty()) return;
    const std::optional<size_t> at = by_id_.position(id);
    if (!at || by_id_.at(*at).second.first == kEnd) return;
    Ends* e = &by_id_.edit(*at);
    for (uint32_t p = e->first; p != kEnd; p = next_[p]) slot_of_[p] = slot;
    slot_ends(slot) = *e;
    *e = Ends{};
  }

  // Room for `slots` slotted keys and positions below `positions`.
  void reserve(size_t slots, size_t positions) {
    by_slot_.reserve(slots);
    next_.reserve(positions);
    slot_of_.reserve(positions);
  }

  // Per position filed: the slot of the key it is filed under, or kNoSlot
  // for a key that has none; a reader that numbers the keys of every
  // position reads this instead of hashing each key.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  const std::vector<uint32_t>& slots() const { return slot_of_; }

  size_t count(Key key) const {
    const Ends* e = find(key);
    return e ? e->count : 0;
  }

  // Calls visit(position) for each position of `key`, in ascending order.
  template <class Visit>
  void each(Key key, Visit&& visit) const {
    const Ends* e = find(key);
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

  const Ends* find(Key key) const {
    if (key.slot) return *key.slot < by_slot_.size() ? &by_slot_[*key.slot] : nullptr;
    return by_id_.find(key.id);
  }
  Ends* find(Key key) {
    if (key.slot) return *key.slot < by_slot_.size() ? &by_slot_[*key.slot] : nullptr;
    const std::optional<size_t> at = by_id_.position(key.id);
    return at ? &by_id_.edit(*at) : nullptr;
  }

  Ends& slot_ends(uint32_t slot) {
    if (by_slot_.size() <= slot) by_slot_.resize(slot + 1);
    return by_slot_[slot];
  }
  Ends& ends_of(Key key) {
    if (key.slot) return slot_ends(*key.slot);
    if (Ends* e = find(key)) return *e;
    by_id_.insert_or_assign(key.id, Ends{});
    return by_id_.edit(by_id_.size() - 1);
  }

  std::vector<Ends> by_slot_;
  OrderedMap<Uuid, Ends> by_id_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> slot_of_;
};

}  // namespace mq
