// An index of positions in a sequence the index does not own, found by a
// hash of the record at each position. A slot holds only a fragment of the
// hash and the position (8 bytes, linear probing, at most half full), and a
// candidate is confirmed by comparing the record itself, so the index keeps
// no copy of any key and filing a position allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mq {

class PositionIndex {
 public:
  // The position filed under `hash` whose record `same(position)` accepts.
  template <class Same>
  std::optional<uint32_t> find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return std::nullopt;
      if (s.tag == tag && same(s.position)) return s.position;
    }
  }

  // Files `position` under `hash` unless a filed record is the same; the
  // earlier one then stays. `hash_at(position)` gives the hash of any filed
  // position, for when the table grows. Returns whether it was filed.
  template <class Same, class HashAt>
  bool insert_first(uint64_t hash, uint32_t position, Same&& same, HashAt&& hash_at) {
    if (find(hash, same)) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow((count_ + 1) * 2, hash_at);
    place(hash, position);
    ++count_;
    return true;
  }

  // Room for `n` positions without growing.
  template <class HashAt>
  void reserve(size_t n, HashAt&& hash_at) {
    if (n * 2 > slots_.size()) grow(n * 2, hash_at);
  }

  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t tag = 0;  // high bits of the hash, never 0 in a used slot
    uint32_t position = 0;
  };

  static uint32_t tag_of(uint64_t h) {
    auto t = static_cast<uint32_t>(h >> 32);
    return t ? t : 1;
  }

  void place(uint64_t hash, uint32_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i].tag != 0) i = (i + 1) & mask;
    slots_[i] = Slot{tag_of(hash), position};
  }

  template <class HashAt>
  void grow(size_t at_least, HashAt&& hash_at) {
    size_t n = slots_.empty() ? 16 : slots_.size();
    while (n < at_least) n *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(n, Slot{});
    for (const Slot& s : old)
      if (s.tag != 0) place(hash_at(s.position), s.position);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace mq
