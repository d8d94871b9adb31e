#include "support/keyed_hash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace mq {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  explicit SipState(const HashKey& key)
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

// Spreads a seed over the two key words, so that nearby seeds give
// unrelated keys.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool fill_random(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(r);
  }
  if (got == n) return true;
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  return static_cast<bool>(urandom.read(reinterpret_cast<char*>(p), static_cast<std::streamsize>(n)));
}

HashKey draw_key() {
  if (const char* seed = std::getenv("MARROWQUILL_HASH_SEED"); seed != nullptr && *seed != '\0') {
    const std::string_view text(seed);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) {
      uint64_t state = value;
      HashKey key;
      key.k0 = splitmix(state);
      key.k1 = splitmix(state);
      return key;
    }
  }
  HashKey key;
  if (!fill_random(&key, sizeof key)) {
    // No random source at all: std::random_device is the last one left.
    std::random_device device;
    key.k0 = (static_cast<uint64_t>(device()) << 32) ^ device();
    key.k1 = (static_cast<uint64_t>(device()) << 32) ^ device();
  }
  return key;
}

template <int C, int D>
uint64_t siphash(const HashKey& key, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  SipState s(key);
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) s.absorb<C>(load_le(p + i));
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (size_t i = 0; i < (n & 7); ++i) last |= static_cast<uint64_t>(p[whole + i]) << (8 * i);
  return s.finish<C, D>(last);
}


}  // namespace

const HashKey& process_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

uint64_t siphash13(const HashKey& key, const void* data, size_t n) { return siphash<1, 3>(key, data, n); }

uint64_t siphash24(const HashKey& key, const void* data, size_t n) { return siphash<2, 4>(key, data, n); }

uint64_t siphash13_word(const HashKey& key, uint64_t word) {
  SipState s(key);
  s.absorb<1>(word);
  return s.finish<1, 3>(uint64_t{8} << 56);
}

}  // namespace mq
