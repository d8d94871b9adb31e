// Numbers for distinct keys in the order they are first met, kept in a
// flat open-addressed table of numbers beside the keys by number: finding a
// key met before reads a slot or two and its key, where a node-based map
// follows a pointer per lookup. Keys are small values (identifiers, views
// of texts that outlive the table, scalars as their kind and bits).
//
// `Hash` gives a fast mix of a key, `Hash::keyed` the process's keyed hash
// of it. The fast mixes are public and invertible: whoever picks the keys
// can solve for many that share one run, and then each lookup walks it.
// So a lookup or an insertion that reads more than kLongestWalk slots
// moves the table to the keyed hash for good, which no one can aim at.
// Keys met at random keep the fast mix: at most half the slots are taken,
// so a run that long is all but never met by chance. The numbers do not
// depend on the hash, only on the order keys are met.
//
// Each lookup and insertion counts the slots it reads, reported to this
// thread's tally of table probes (one per table, when it goes), so that a
// test can see a table whose keys crowd one run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.h"
#include "support/hash_tables.h"
#include "support/table_probes.h"
#include "support/uuid.h"

namespace mq {

template <class Key, class Hash>
class FirstSightNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kLongestWalk = 128;

  explicit FirstSightNumbers(size_t expected = 16) { resize(expected * 2); }
  FirstSightNumbers(FirstSightNumbers&& other) noexcept { take(other); }
  FirstSightNumbers& operator=(FirstSightNumbers&& other) noexcept {
    if (this != &other) {
      report();
      take(other);
    }
    return *this;
  }
  ~FirstSightNumbers() { report(); }

  // The key's number; a key not met before gets the next one.
  uint32_t number(const Key& key) {
    const size_t h = home(key);
    for (size_t i = h;; i = (i + 1) & mask_) {
      const uint32_t n = slots_[i];
      if (n == kNone) {
        slots_[i] = static_cast<uint32_t>(keys_.size());
        keys_.push_back(key);
        walked(h, i);
        if (keys_.size() * 2 > slots_.size()) resize(slots_.size() * 2);
        return static_cast<uint32_t>(keys_.size() - 1);
      }
      if (keys_[n] == key) {
        walked(h, i);
        return n;
      }
    }
  }
  // The key's number when it was met, else kNone. A key absent whose home
  // starts a long run walks all of it, so a lookup moves the table too.
  uint32_t find(const Key& key) const {
    const size_t h = home(key);
    for (size_t i = h;; i = (i + 1) & mask_) {
      const uint32_t n = slots_[i];
      if (n == kNone || keys_[n] == key) {
        walked(h, i);
        return n;
      }
    }
  }
  uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }
  // Whether the table has moved to the keyed hash.
  bool keyed() const { return keyed_; }

 private:
  // Hashes whose low bits repeat still spread over the table.
  static size_t spread(size_t h) { return static_cast<size_t>((h * 0x9e3779b97f4a7c15ULL) >> 17) ^ h; }
  size_t home(const Key& key) const {
    if (keyed_) [[unlikely]] return keyed_home(key);
    return spread(Hash{}(key)) & mask_;
  }
  // Out of the way of the fast mix's code, which every lookup runs.
  [[gnu::noinline]] size_t keyed_home(const Key& key) const { return Hash::keyed(key) & mask_; }

  void resize(size_t want) const {
    size_t size = 16;
    while (size < want) size *= 2;
    slots_.assign(size, kNone);
    mask_ = size - 1;
    for (uint32_t n = 0; n < keys_.size(); ++n) {
      for (size_t i = home(keys_[n]);; i = (i + 1) & mask_) {
        ++probes_;
        if (slots_[i] == kNone) {
          slots_[i] = n;
          break;
        }
      }
    }
  }
  // Counts the slots read from `home` to `last`; past the bound, places
  // the keys again by the keyed hash: slots move, numbers stay, so a
  // lookup may do this too. The walk that passed it ran to its end once;
  // none after it is long.
  void walked(size_t home, size_t last) const {
    const size_t slots = ((last - home) & mask_) + 1;
    probes_ += slots;
    if (slots > kLongestWalk && !keyed_) [[unlikely]] go_keyed();
  }
  [[gnu::noinline]] void go_keyed() const {
    keyed_ = true;
    resize(slots_.size());
  }

  void take(FirstSightNumbers& other) {
    slots_ = std::move(other.slots_);
    keys_ = std::move(other.keys_);
    mask_ = other.mask_;
    keyed_ = other.keyed_;
    probes_ = std::exchange(other.probes_, 0);
  }
  void report() const {
    if (probes_) TableProbes::add(std::exchange(probes_, 0));
  }

  // The table holds numbers only, four bytes a slot, so that more of it
  // stays in cache; the keys stand in the order they were met, so keys met
  // in order are compared in order. A table is read by one evaluation on
  // one thread, so a lookup may move it to the keyed hash.
  mutable std::vector<uint32_t> slots_;
  std::vector<Key> keys_;  // by number
  mutable size_t mask_ = 0;
  mutable bool keyed_ = false;
  mutable uint64_t probes_ = 0;  // not yet reported
};

// A number, a bool or null as its kind and bits: equal values of one kind
// name the same group key, so each is named once.
struct ScalarKey {
  json::Kind kind = json::Kind::Null;
  uint64_t bits = 0;
  friend bool operator==(const ScalarKey&, const ScalarKey&) = default;
};

// A double's low bits are mostly zero: every bit is mixed into the low
// ones a table keeps.
struct ScalarKeyHash {
  static size_t keyed(const ScalarKey& key) {
    return static_cast<size_t>(keyed_hash_word(key.bits) ^ (static_cast<uint64_t>(key.kind) * 0x9e3779b97f4a7c15ULL));
  }
  size_t operator()(const ScalarKey& key) const {
    return static_cast<size_t>(quick_word_mix(key.bits ^ (static_cast<uint64_t>(key.kind) << 59)));
  }
};

// A number's double bits alone, mixed as a scalar key's: a table of
// numbers only keeps 8 bytes a key where a scalar key takes 16.
struct NumberBitsHash {
  static size_t keyed(uint64_t bits) { return static_cast<size_t>(keyed_hash_word(bits)); }
  size_t operator()(uint64_t bits) const { return ScalarKeyHash{}(ScalarKey{json::Kind::F64, bits}); }
};

// An identifier's two words, mixed as a scalar key's bits are: ids a
// caller gives need not be random.
struct UuidKeyHash {
  static size_t keyed(const Uuid& id) { return IdHash{}(id); }
  size_t operator()(const Uuid& id) const {
    uint64_t a, b;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return ScalarKeyHash{}(ScalarKey{json::Kind::Null, a ^ (b * 0x9e3779b97f4a7c15ULL)});
  }
};

// The scalar key of `v`; nothing for a text, an array or an object.
inline std::optional<ScalarKey> scalar_key(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return ScalarKey{};
    case json::Kind::Bool: return ScalarKey{json::Kind::Bool, v.as_bool() ? 1u : 0u};
    case json::Kind::U64: return ScalarKey{json::Kind::U64, v.as_u64()};
    case json::Kind::I64: return ScalarKey{json::Kind::I64, static_cast<uint64_t>(v.as_i64())};
    case json::Kind::F64: return ScalarKey{json::Kind::F64, std::bit_cast<uint64_t>(v.as_f64())};
    default: return std::nullopt;
  }
}

// The value a scalar key was made of.
inline json::Value scalar_value(const ScalarKey& key) {
  switch (key.kind) {
    case json::Kind::Bool: return json::Value(key.bits != 0);
    case json::Kind::U64: return json::Value(static_cast<unsigned long long>(key.bits));
    case json::Kind::I64: return json::Value(static_cast<long long>(key.bits));
    case json::Kind::F64: return json::Value(std::bit_cast<double>(key.bits));
    default: return json::Value();
  }
}

}  // namespace mq
