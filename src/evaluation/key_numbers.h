// Numbers for distinct keys in the order they are first met, kept in a
// flat open-addressed table of numbers beside the keys by number: finding a
// key met before reads a slot or two and its key, where a node-based map
// follows a pointer per lookup. Keys are small values (identifiers, views
// of texts that outlive the table, scalars as their kind and bits).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/json_value.h"
#include "support/table_probes.h"

namespace mq {

// Each lookup and insertion counts the slots it reads, reported to this
// thread's tally of table probes (one per table, when it goes), so that a
// test can see a table whose keys crowd one run.
template <class Key, class Hash>
class FirstSightNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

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
    size_t walked = 0;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      ++walked;
      const uint32_t n = slots_[i];
      if (n == kNone) {
        probes_ += walked;
        slots_[i] = static_cast<uint32_t>(keys_.size());
        keys_.push_back(key);
        if (keys_.size() * 2 > slots_.size()) resize(slots_.size() * 2);
        return static_cast<uint32_t>(keys_.size() - 1);
      }
      if (keys_[n] == key) {
        probes_ += walked;
        return n;
      }
    }
  }
  // The key's number when it was met, else kNone.
  uint32_t find(const Key& key) const {
    size_t walked = 0;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      ++walked;
      const uint32_t n = slots_[i];
      if (n == kNone || keys_[n] == key) {
        probes_ += walked;
        return n;
      }
    }
  }
  uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }

 private:
  // Hashes whose low bits repeat still spread over the table.
  static size_t spread(size_t h) { return static_cast<size_t>((h * 0x9e3779b97f4a7c15ULL) >> 17) ^ h; }
  size_t home(const Key& key) const { return spread(Hash{}(key)) & mask_; }

  void resize(size_t want) {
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

  void take(FirstSightNumbers& other) {
    slots_ = std::move(other.slots_);
    keys_ = std::move(other.keys_);
    mask_ = other.mask_;
    probes_ = std::exchange(other.probes_, 0);
  }
  void report() const {
    if (probes_) TableProbes::add(std::exchange(probes_, 0));
  }

  // The table holds numbers only, four bytes a slot, so that more of it
  // stays in cache; the keys stand in the order they were met, so keys met
  // in order are compared in order.
  std::vector<uint32_t> slots_;
  std::vector<Key> keys_;  // by number
  size_t mask_ = 0;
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
  size_t operator()(const ScalarKey& key) const {
    uint64_t x = key.bits ^ (static_cast<uint64_t>(key.kind) << 59);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return static_cast<size_t>(x ^ (x >> 33));
  }
};

// A number's double bits alone, mixed as a scalar key's: a table of
// numbers only keeps 8 bytes a key where a scalar key takes 16.
struct NumberBitsHash {
  size_t operator()(uint64_t bits) const { return ScalarKeyHash{}(ScalarKey{json::Kind::F64, bits}); }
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

}  // namespace mq
