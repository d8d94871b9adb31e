// The hash of every table keyed by text or values that a caller or a model
// chooses. A fixed public function lets whoever picks the keys solve for
// keys that share one hash, and then every key lands in one chain and each
// lookup walks it: the table turns quadratic and holds the interpreter.
// SipHash-1-3 under a key drawn once per process from the operating
// system's random source cannot be solved without the key.
//
// MARROWQUILL_HASH_SEED, set to a whole number (decimal, below 2^64) before
// the first hash is taken, fixes the key so that a run can be reproduced;
// any other text is ignored (the key is drawn at random) and kept for the
// caller to report. Nothing this system writes depends on the key: no
// output is ordered by a hash table. The table types that use this hash
// are in hash_tables.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace mq {

struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// The key drawn for the process (see above); called once.
HashKey draw_process_hash_key();

// The process's key, fixed at the first call.
inline const HashKey& process_hash_key() {
  static const HashKey key = draw_process_hash_key();
  return key;
}

// The text of MARROWQUILL_HASH_SEED when the process's key ignored it as
// no whole number below 2^64; draws the key first if none is drawn yet.
const std::optional<std::string>& ignored_hash_seed();

namespace sip {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The four words of SipHash and its round; C rounds a word, D to finish.
// Inline: a table hashes a short key per lookup, and the call would cost
// as much as the rounds.
struct State {
  uint64_t v0, v1, v2, v3;

  explicit State(const HashKey& key)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  template <int C>
  void absorb(uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }
  template <int C, int D>
  uint64_t finish(uint64_t last) {
    absorb<C>(last);
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

inline uint64_t load_le(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

template <int C, int D>
[[gnu::always_inline]] inline uint64_t hash(const HashKey& key, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  State s(key);
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) s.absorb<C>(load_le(p + i));
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (size_t i = 0; i < (n & 7); ++i) last |= static_cast<uint64_t>(p[whole + i]) << (8 * i);
  return s.finish<C, D>(last);
}

}  // namespace sip

// SipHash-1-3 of `n` bytes under `key`.
inline uint64_t siphash13(const HashKey& key, const void* data, size_t n) { return sip::hash<1, 3>(key, data, n); }

// SipHash-2-4 of `n` bytes: the same rounds with more of them, whose
// published vectors check the rounds both share.
inline uint64_t siphash24(const HashKey& key, const void* data, size_t n) { return sip::hash<2, 4>(key, data, n); }

// SipHash-1-3 of one 8-byte word, the same as of its 8 little-endian bytes.
inline uint64_t siphash13_word(const HashKey& key, uint64_t word) {
  sip::State s(key);
  s.absorb<1>(word);
  return s.finish<1, 3>(uint64_t{8} << 56);
}

// Bytes, and a word, under the process's key.
inline uint64_t keyed_hash(std::string_view bytes) { return siphash13(process_hash_key(), bytes.data(), bytes.size()); }
inline uint64_t keyed_hash_word(uint64_t word) { return siphash13_word(process_hash_key(), word); }

// A pair of texts (a name within a namespace) from the keyed hashes of its
// parts, taken apart so that a part hashed once serves several tables.
// Each part is hashed under the key, so neither can be chosen to meet
// another pair's hash without it; the first part is multiplied before the
// mix, so swapped parts hash apart.
inline uint64_t keyed_hash_pair(uint64_t first, uint64_t second) {
  const uint64_t h = first * 0x9e3779b97f4a7c15ULL ^ second;
  return h ^ (h >> 29);
}

}  // namespace mq
