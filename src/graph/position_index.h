// An index of positions in a sequence the index does not own, found by a
// hash of the record at each position. A slot holds only a fragment of the
// hash and the position (8 bytes, linear probing, at most half full), and a
// candidate is confirmed by comparing the record itself, so the index keeps
// no copy of any key and filing a position allocates nothing. The home slot
// is computed from the stored fragment alone, so growing the table reads
// no record and hashes nothing again.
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
    for (size_t i = home(tag);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return std::nullopt;
      if (s.tag == tag && same(s.position)) return s.position;
    }
  }

  // Files `position` under `hash` unless a filed record is the same; the
  // earlier one then stays. Returns whether it was filed.
  template <class Same>
  bool insert_first(uint64_t hash, uint32_t position, Same&& same) {
    if (find(hash, same)) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow((count_ + 1) * 2);
    place(tag_of(hash), position);
    ++count_;
    return true;
  }

  // Starts loading the slot where a search for `hash` begins, so that a
  // search made a little later need not wait for it.
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(tag_of(hash))]);
  }

  // Room for `n` positions without growing.
  void reserve(size_t n) {
    if (n * 2 > slots_.size()) grow(n * 2);
  }

  void clear() {
    slots_.clear();
    shift_ = 32;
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

  // The top bits of the tag times an odd constant: every bit of the tag
  // counts, and the table can double without the hash.
  size_t home(uint32_t tag) const { return static_cast<uint32_t>(tag * 0x9e3779b1u) >> shift_; }

  void place(uint32_t tag, uint32_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = home(tag);
    while (slots_[i].tag != 0) i = (i + 1) & mask;
    slots_[i] = Slot{tag, position};
  }

  void grow(size_t at_least) {
    size_t n = slots_.empty() ? 16 : slots_.size();
    while (n < at_least) n *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(n, Slot{});
    shift_ = 32;
    for (size_t k = n; k > 1; k >>= 1) --shift_;
    for (const Slot& s : old)
      if (s.tag != 0) place(s.tag, s.position);
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 32;  // 32 - log2(slots_.size())
  size_t count_ = 0;
};

}  // namespace mq
