// An index of positions in a sequence the index does not own, found by a
// hash of the record at each position. A slot holds only a fragment of the
// hash and the position (8 bytes, linear probing, at most half full), and a
// candidate is confirmed by comparing the record itself, so the index keeps
// no copy of any key and filing a position allocates nothing. The home slot
// is computed from the stored fragment alone, so growing the table reads
// no record and hashes nothing again, and walks the old slots in order while
// each lands at twice its old home or just after it: growing a table of
// millions of slots streams through memory instead of scattering.
// The hash must be keyed (support/keyed_hash.h) wherever a caller or a
// model picks the keys: the table is only as spread as its hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "support/large_pages.h"
#include "support/table_probes.h"

namespace mq {

class PositionIndex {
 public:
  // The position filed under `hash` whose record `same(position)` accepts.
  template <class Same>
  std::optional<uint32_t> find(uint64_t hash, Same&& same) const {
    if (slots_.size() == 0) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    uint64_t probes = 1;
    for (size_t i = home(tag);; i = (i + 1) & mask, ++probes) {
      const Slot& s = slots_[i];
      if (s.tag == 0) {
        TableProbes::add(probes);
        return std::nullopt;
      }
      if (s.tag == tag && same(s.position)) {
        TableProbes::add(probes);
        return s.position;
      }
    }
  }

  // Files `position` under `hash` unless a filed record is the same; the
  // earlier one then stays. Returns whether it was filed.
  template <class Same>
  bool insert_first(uint64_t hash, uint32_t position, Same&& same) {
    if (find(hash, same)) return false;
    insert_new(hash, position);
    return true;
  }

  // Files `position` under `hash`, for a caller that knows no filed record
  // is the same.
  void insert_new(uint64_t hash, uint32_t position) {
    if ((count_ + 1) * 2 > slots_.size()) grow((count_ + 1) * 2);
    place(tag_of(hash), position);
    ++count_;
  }

  // Starts loading the slot a lookup of `hash` reads first: in a table of
  // millions of slots that is a likely cache miss, and a caller about to
  // make several lookups can have them all in flight at once.
  // Always inlined: GCC deems a function whose only effect is a prefetch
  // free of side effects and drops calls to it.
  [[gnu::always_inline]] void prefetch(uint64_t hash) const {
    static const Slot none;
    __builtin_prefetch(slots_.size() == 0 ? &none : &slots_[home(tag_of(hash))]);
  }

  // The second step of a lookup started early: once the slot that
  // `prefetch(hash)` loaded has arrived, starts loading the records of the
  // positions filed there under the same tag through `load(position)`, so
  // that the lookup's confirming compare finds them too. Reads the slots
  // up to the first empty one, at most a few.
  template <class Load>
  [[gnu::always_inline]] void prefetch_found(uint64_t hash, Load&& load) const {
    if (slots_.size() == 0) return;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tag_of(hash);
    size_t i = home(tag);
    for (int probes = 0; probes < 4; ++probes, i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.tag == 0) return;
      if (s.tag == tag) load(s.position);
    }
  }

  // Room for `n` positions without growing.
  void reserve(size_t n) {
    if (n * 2 > slots_.size()) grow(n * 2);
  }

  void clear() {
    slots_ = Slots();
    shift_ = 32;
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t tag = 0;  // high bits of the hash, never 0 in a used slot
    uint32_t position = 0;
  };

  // Zeroed slots from calloc: a large table comes straight from fresh
  // zero pages, which it touches only where slots are filed, hinted to be
  // large pages since its probes land anywhere in it.
  class Slots {
   public:
    Slots() = default;
    explicit Slots(size_t n) : data_(static_cast<Slot*>(std::calloc(n, sizeof(Slot)))), size_(n) {
      if (!data_) throw std::bad_alloc();
      ask_for_large_pages(data_, n * sizeof(Slot));
    }
    Slots(const Slots& o) : Slots(o.size_) {
      if (size_) std::memcpy(data_, o.data_, size_ * sizeof(Slot));
    }
    Slots(Slots&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Slots& operator=(Slots o) noexcept {
      std::swap(data_, o.data_);
      std::swap(size_, o.size_);
      return *this;
    }
    ~Slots() { std::free(data_); }

    size_t size() const { return size_; }
    Slot& operator[](size_t i) { return data_[i]; }
    const Slot& operator[](size_t i) const { return data_[i]; }

   private:
    Slot* data_ = nullptr;
    size_t size_ = 0;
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
    uint64_t probes = 1;
    for (; slots_[i].tag != 0; ++probes) i = (i + 1) & mask;
    slots_[i] = Slot{tag, position};
    TableProbes::add(probes);
  }

  void grow(size_t at_least) {
    size_t n = slots_.size() == 0 ? 16 : slots_.size();
    while (n < at_least) n *= 2;
    Slots old = std::move(slots_);
    slots_ = Slots(n);
    shift_ = 32;
    for (size_t k = n; k > 1; k >>= 1) --shift_;
    for (size_t i = 0; i < old.size(); ++i)
      if (old[i].tag != 0) place(old[i].tag, old[i].position);
  }

  Slots slots_;
  unsigned shift_ = 32;  // 32 - log2(slots_.size())
  size_t count_ = 0;
};

}  // namespace mq
