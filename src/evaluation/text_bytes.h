// Comparing and hashing the short texts that member names, units and
// coded values mostly are, inline and without a call: a column builder
// does one of each per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "support/hash_tables.h"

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

// The quick text mix of hash_tables.h, which can be solved: `keyed` is the
// hash no one can aim at (see FirstSightNumbers).
struct TextKeyHash {
  static size_t keyed(const TextKey& key) { return static_cast<size_t>(keyed_hash(key.text)); }
  size_t operator()(const TextKey& key) const {
    return quick_text_mix(key.text);
  }
};

}  // namespace mq
