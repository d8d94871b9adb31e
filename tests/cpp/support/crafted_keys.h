// Keys crafted to share one value of libstdc++'s 64-bit string hash (seed
// 0xc70f6907), the hash text-keyed tables used before theirs was keyed,
// and identifiers sharing one value of the identifier mix they used.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/uuid.h"

namespace mq::testing {

inline constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;

inline uint64_t mul_inverse(uint64_t a) {
  uint64_t x = a;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
inline uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }

// `count` distinct printable 16-byte texts with one standard hash: for a
// drawn first word `a`, the second word `b` that gives a chosen value is
// solved for, and the pair kept when `b` is printable too.
inline std::vector<std::string> colliding_texts(size_t count) {
  const uint64_t inverse = mul_inverse(kMul);
  const uint64_t h0 = 0xc70f6907ULL ^ (16 * kMul);
  const uint64_t target = 0x5eed5eed5eed5eedULL;
  std::mt19937_64 rng(1);
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto printable = [](unsigned char c) { return c > 0x20 && c < 0x7f; };
  while (out.size() < count) {
    char a_bytes[8];
    for (char& c : a_bytes) c = static_cast<char>(0x21 + rng() % 94);
    uint64_t a;
    std::memcpy(&a, a_bytes, 8);
    const uint64_t t = (h0 ^ (shift_mix(a * kMul) * kMul)) * kMul;
    const uint64_t b = shift_mix((target ^ t) * inverse) * inverse;
    char b_bytes[8];
    std::memcpy(b_bytes, &b, 8);
    bool ok = true;
    for (char c : b_bytes) ok = ok && printable(static_cast<unsigned char>(c));
    if (!ok) continue;
    std::string text(a_bytes, 8);
    text.append(b_bytes, 8);
    if (seen.insert(text).second) out.push_back(text);
  }
  return out;
}

// `count` identifiers with one value of `a ^ b * 0x9e3779b97f4a7c15`, the
// identifier mix of the tables keyed by identifiers before.
inline std::vector<Uuid> colliding_ids(size_t count) {
  std::vector<Uuid> out;
  for (uint64_t i = 1; i <= count; ++i) {
    const uint64_t b = i * 0x1000193ULL;
    const uint64_t a = 0x0123456789abcdefULL ^ (b * 0x9e3779b97f4a7c15ULL);
    Uuid u;
    std::memcpy(u.bytes.data(), &a, 8);
    std::memcpy(u.bytes.data() + 8, &b, 8);
    out.push_back(u);
  }
  return out;
}

}  // namespace mq::testing
