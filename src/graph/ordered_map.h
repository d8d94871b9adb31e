// An insertion-ordered map with constant-time lookup by key: entries live in
// a ChunkedSequence in first-insertion order (they never move as the map
// grows), and a PositionIndex of 8-byte slots
// (a fragment of the key's hash and a position) finds each key, so a lookup
// touches one slot line and one entry however large the map grows.
// Replacing a value keeps its position; erasing keeps the order of the
// others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph/chunked_sequence.h"
#include "graph/position_index.h"
#include "support/hash_tables.h"

namespace mq {

// Keyed by identifiers unless told otherwise (support/hash_tables.h).
template <class K, class V, class Hash = IdHash>
class OrderedMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename ChunkedSequence<Entry>::const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(const K& key) const { return position_of(key, hash_of(key)).has_value(); }

  // A value to read; a value to change is reached through edit() alone,
  // so that every write is counted.
  const V* find(const K& key) const {
    auto p = position_of(key, hash_of(key));
    return p ? &entries_[*p].second : nullptr;
  }

  // The position of a key in insertion order, or nothing when absent.
  std::optional<size_t> position(const K& key) const {
    auto p = position_of(key, hash_of(key));
    if (!p) return std::nullopt;
    return *p;
  }
  const Entry& at(size_t position) const { return entries_[position]; }

  // The value at `position`, to be changed in place; counts as a write.
  V& edit(size_t position) {
    ++writes_;
    return entries_[position].second;
  }
  // Counts the writes: insertions, replacements, edits, erasures, clears.
  uint64_t writes() const { return writes_; }

  // Starts loading what a lookup of `key` reads first (see
  // PositionIndex::prefetch).
  [[gnu::always_inline]] void prefetch(const K& key) const { index_.prefetch(hash_of(key)); }

  // Once the slot `prefetch(key)` loaded has arrived: starts loading the
  // entry a lookup of `key` compares (see PositionIndex::prefetch_found).
  [[gnu::always_inline]] void prefetch_entry(const K& key) const {
    index_.prefetch_found(hash_of(key), [&](uint32_t p) { __builtin_prefetch(&entries_[p]); });
  }

  // Starts loading, to be written, the room of the entry at `position`
  // (see ChunkedSequence::prefetch_room).
  [[gnu::always_inline]] void prefetch_room(size_t position) const { entries_.prefetch_room(position); }

  // Inserts at the end, or replaces the value of a present key in place.
  // Returns whether the key was new.
  bool insert_or_assign(K key, V value) {
    ++writes_;
    const uint64_t h = hash_of(key);
    if (auto p = position_of(key, h)) {
      entries_[*p].second = std::move(value);
      return false;
    }
    index_.insert_new(h, static_cast<uint32_t>(entries_.size()));
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }

  // Removes the key, keeping the order of the others. Linear in the size.
  bool erase(const K& key) {
    auto p = position_of(key, hash_of(key));
    if (!p) return false;
    ++writes_;
    entries_.erase_at(*p);
    index_.clear();
    index_.reserve(entries_.size());
    for (size_t q = 0; q < entries_.size(); ++q) index_.insert_new(hash_of(entries_[q].first), static_cast<uint32_t>(q));
    return true;
  }

  void clear() {
    ++writes_;
    entries_.clear();
    index_.clear();
  }
  void reserve(size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  // Spreads any hash (an identity hash included) over all 64 bits.
  static uint64_t hash_of(const K& key) {
    uint64_t x = static_cast<uint64_t>(Hash{}(key)) * 0x9e3779b97f4a7c15ULL;
    return x ^ (x >> 29);
  }

  std::optional<uint32_t> position_of(const K& key, uint64_t h) const {
    return index_.find(h, [&](uint32_t p) { return entries_[p].first == key; });
  }

  ChunkedSequence<Entry> entries_;
  PositionIndex index_;
  uint64_t writes_ = 0;
};

}  // namespace mq
