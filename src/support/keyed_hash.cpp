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

std::optional<std::string>& ignored_seed() {
  static std::optional<std::string> seed;
  return seed;
}

// An empty value counts as unset, as an empty PYTHONHASHSEED does.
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
    ignored_seed() = std::string(text);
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

}  // namespace

HashKey draw_process_hash_key() { return draw_key(); }

const std::optional<std::string>& ignored_hash_seed() {
  process_hash_key();
  return ignored_seed();
}

}  // namespace mq
