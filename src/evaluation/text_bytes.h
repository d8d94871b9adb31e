// Comparing and hashing the short texts that member names, units and
// coded values mostly are, inline and without a call: a column builder
// does one of each per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "support/keyed_hash.h"

namespace mq {

// Whether the n bytes at a and b are the same, for sizeof(Word) <= n <=
// 2 * sizeof(Word): the first and the last word of each side cover them.
template <class Word>
inline bool same_ends(const char* a, const char* b, size_t n) {
  Word a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether the n bytes at a and b are the same. Up to 16 bytes, two
// overlapping loads of each side cover them, reading no byte past n.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return same_ends<uint64_t>(a, b, n);
  if (n >= 4) return same_ends<uint32_t>(a, b, n);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}


// A view of a text as a key of FirstSightNumbers: equal when the texts are.
struct TextKey {
  std::string_view text;

  friend bool operator==(const TextKey& a, const TextKey& b) {
    return a.text.size() == b.text.size() && same_bytes(a.text.data(), b.text.data(), a.text.size());
  }
};

// Up to 16 bytes: the words same_bytes reads and the length, mixed so that
// every input bit reaches the low bits a table keeps; a longer text: the
// standard hash of its bytes. Both can be solved: `keyed` is the hash no
// one can aim at (see FirstSightNumbers).
struct TextKeyHash {
  static size_t keyed(const TextKey& key) { return static_cast<size_t>(keyed_hash(key.text)); }
  size_t operator()(const TextKey& key) const {
    const std::string_view t = key.text;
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
    uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ULL) ^ (static_cast<uint64_t>(n) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
};

}  // namespace mq
