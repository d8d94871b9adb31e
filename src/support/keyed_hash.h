// The hash of every table keyed by text or values that a caller or a model
// chooses. A fixed public function lets whoever picks the keys solve for
// keys that share one hash, and then every key lands in one chain and each
// lookup walks it: the table turns quadratic and holds the interpreter.
// SipHash-1-3 under a key drawn once per process from the operating
// system's random source cannot be solved without the key.
//
// MARROWQUILL_HASH_SEED, set to a whole number (decimal, below 2^64) before
// the first hash is taken, fixes the key so that a run can be reproduced.
// Nothing this system writes depends on the key: no output is ordered by a
// hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mq {

struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// The process's key, fixed at the first call.
const HashKey& process_hash_key();

// SipHash-1-3 of `n` bytes under `key`.
uint64_t siphash13(const HashKey& key, const void* data, size_t n);

// SipHash-2-4 of `n` bytes: the same rounds with more of them, whose
// published vectors check the rounds both share.
uint64_t siphash24(const HashKey& key, const void* data, size_t n);

// SipHash-1-3 of one 8-byte word, the same as of its 8 little-endian bytes.
uint64_t siphash13_word(const HashKey& key, uint64_t word);

// Bytes, and a word, under the process's key.
inline uint64_t keyed_hash(std::string_view bytes) { return siphash13(process_hash_key(), bytes.data(), bytes.size()); }
inline uint64_t keyed_hash_word(uint64_t word) { return siphash13_word(process_hash_key(), word); }

// The keyed hash as the hasher of a standard unordered container keyed by
// text; lookups by string_view build no string.
struct KeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return static_cast<size_t>(keyed_hash(text)); }
  size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
  size_t operator()(const char* text) const { return (*this)(std::string_view(text)); }
};

}  // namespace mq
