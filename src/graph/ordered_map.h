// An insertion-ordered map with constant-time lookup by key: entries live in
// a vector in first-insertion order, and an open-addressing table of
// positions (linear probing, at most half full) finds each key. The table
// holds only a position and a fragment of the key's hash per slot, so a
// lookup touches one slot line and one entry however large the map grows.
// Replacing a value keeps its position; erasing keeps the order of the
// others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mq {

template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(const K& key) const { return slot_of(key, mix(Hash{}(key))) != kNone; }

  const V* find(const K& key) const {
    size_t s = slot_of(key, mix(Hash{}(key)));
    return s == kNone ? nullptr : &entries_[slots_[s].position].second;
  }
  V* find(const K& key) {
    size_t s = slot_of(key, mix(Hash{}(key)));
    return s == kNone ? nullptr : &entries_[slots_[s].position].second;
  }

  // The position of a key in insertion order, or nothing when absent.
  std::optional<size_t> position(const K& key) const {
    size_t s = slot_of(key, mix(Hash{}(key)));
    if (s == kNone) return std::nullopt;
    return slots_[s].position;
  }
  const Entry& at(size_t position) const { return entries_[position]; }

  // Inserts at the end, or replaces the value of a present key in place.
  // Returns whether the key was new.
  bool insert_or_assign(K key, V value) {
    const uint64_t h = mix(Hash{}(key));
    size_t s = slot_of(key, h);
    if (s != kNone) {
      entries_[slots_[s].position].second = std::move(value);
      return false;
    }
    if ((entries_.size() + 1) * 2 > slots_.size()) grow((entries_.size() + 1) * 2);
    place(h, static_cast<uint32_t>(entries_.size()));
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }

  // Removes the key, keeping the order of the others. Linear in the size.
  bool erase(const K& key) {
    size_t s = slot_of(key, mix(Hash{}(key)));
    if (s == kNone) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(slots_[s].position));
    rebuild(slots_.size());
    return true;
  }

  void clear() {
    entries_.clear();
    slots_.clear();
  }
  void reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > slots_.size()) grow(n * 2);
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  struct Slot {
    uint32_t tag = 0;       // high bits of the hash, never 0 in a used slot
    uint32_t position = 0;  // index into entries_
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Spreads any hash (an identity hash included) over all 64 bits.
  static uint64_t mix(size_t h) {
    uint64_t x = static_cast<uint64_t>(h) * 0x9e3779b97f4a7c15ULL;
    return x ^ (x >> 29);
  }
  static uint32_t tag_of(uint64_t h) {
    auto t = static_cast<uint32_t>(h >> 32);
    return t ? t : 1;
  }

  size_t slot_of(const K& key, uint64_t h) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(h);
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return kNone;
      if (s.tag == tag && entries_[s.position].first == key) return i;
    }
  }

  void place(uint64_t h, uint32_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i].tag != 0) i = (i + 1) & mask;
    slots_[i] = Slot{tag_of(h), position};
  }

  void grow(size_t at_least) {
    size_t n = slots_.empty() ? 16 : slots_.size();
    while (n < at_least) n *= 2;
    rebuild(n);
  }

  void rebuild(size_t n) {
    slots_.assign(n, Slot{});
    for (size_t p = 0; p < entries_.size(); ++p) place(mix(Hash{}(entries_[p].first)), static_cast<uint32_t>(p));
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace mq
