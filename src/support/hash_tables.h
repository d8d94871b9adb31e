// The hash and the table types of every table keyed by input: texts,
// numbers, identifiers and values that a caller or a model chooses. Each
// hashes its keys under the process's key (keyed_hash.h), which no one can
// solve for keys that share one hash: with a public hash, whoever picks the
// keys puts them all in one chain, each lookup walks it, and the table turns
// quadratic while the interpreter waits. No other file of src/ names a
// standard hash container or std::hash (scripts/check_hash_tables.py
// refuses it), so a table keyed by input can only be one of these.
//
// The one exception is the pair of quick mixes at the end: public and
// invertible, they serve only a table that counts the slots each lookup
// reads and moves to the keyed hash for good once a walk passes its bound
// (FirstSightNumbers, evaluation/key_numbers.h), so that keys met at random
// keep the quick mix and crafted ones cost what random ones do.
//
// The node-based tables count each key comparison as a probe
// (table_probes.h), so a test can hold a table's work to a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "support/json_value.h"
#include "support/keyed_hash.h"
#include "support/table_probes.h"
#include "support/uuid.h"

namespace mq {

// ---- texts

// Lookups by string_view build no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return static_cast<size_t>(keyed_hash(text)); }
  size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
  size_t operator()(const char* text) const { return (*this)(std::string_view(text)); }
};
using TextEqual = CountedEqual<std::equal_to<>>;

// Keys owned by the table.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, TextEqual>;
// Keys viewing texts that outlive the table.
template <class V>
using TextViewMap = std::unordered_map<std::string_view, V, TextHash, TextEqual>;
using TextViewSet = std::unordered_set<std::string_view, TextHash, TextEqual>;

// ---- numbers

// A whole number or a position, as one keyed word.
struct NumberHash {
  template <class N>
    requires std::is_integral_v<N>
  size_t operator()(N n) const {
    return static_cast<size_t>(keyed_hash_word(static_cast<uint64_t>(n)));
  }
};
template <class N, class V>
using NumberMap = std::unordered_map<N, V, NumberHash, CountedEqual<std::equal_to<N>>>;

// A table whose keys are keyed hashes already (value_hash below, say): the
// key is its own hash.
struct HashedHash {
  size_t operator()(uint64_t hash) const { return static_cast<size_t>(hash); }
};
template <class V>
using HashedMap = std::unordered_map<uint64_t, V, HashedHash>;

// ---- identifiers

// Keyed: a name-based identifier is a hash of a name a model chooses, and
// an imported one is the document's own, so either could be picked to
// crowd one slot of a table under a fixed hash.
struct IdHash {
  size_t operator()(const Uuid& u) const noexcept {
    return static_cast<size_t>(keyed_hash(std::string_view(reinterpret_cast<const char*>(u.bytes.data()), 16)));
  }
};
template <class V>
using IdMap = std::unordered_map<Uuid, V, IdHash, CountedEqual<std::equal_to<Uuid>>>;
using IdSet = std::unordered_set<Uuid, IdHash, CountedEqual<std::equal_to<Uuid>>>;

// ---- values

// A hash of a JSON value's content that values equal as JSON share (so
// numbers of equal value meet, -0.0 with 0.0; 1 and 1.0 are of different
// kinds and do not compare equal), keyed per process: the keyed hash of an
// encoding that writes each value's kind, then its bits, its text or its
// length, members in key order, so that no two values unequal as JSON write
// alike. Arrays, objects and numbers a model holds cannot be crafted to
// share it. Walked with a work list: a value nests as deep as its input.
uint64_t value_hash(const json::Value& value);

// ---- addresses

// Tables keyed by the address of a record the engine made: no input picks
// an address.
template <class T>
using AddressSet = std::unordered_set<const T*>;
template <class T, class V>
using AddressMap = std::unordered_map<const T*, V>;

// ---- the quick mixes (the one exception, see the top)

// Every bit of a word reaches the low bits a table keeps.
inline uint64_t quick_word_mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

// Up to 16 bytes: the first and the last word and the length, mixed; a
// longer text: the standard hash of its bytes.
inline size_t quick_text_mix(std::string_view t) {
  const size_t n = t.size();
  if (n > 16) return std::hash<std::string_view>{}(t);
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, t.data(), 8);
    std::memcpy(&b, t.data() + n - 8, 8);
  } else if (n >= 4) {
    uint32_t a4, b4;
    std::memcpy(&a4, t.data(), 4);
    std::memcpy(&b4, t.data() + n - 4, 4);
    a = a4;
    b = b4;
  } else {
    for (size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(t[i]);
  }
  return static_cast<size_t>(quick_word_mix(a ^ (b * 0x9e3779b97f4a7c15ULL) ^ (static_cast<uint64_t>(n) << 56)));
}

}  // namespace mq
