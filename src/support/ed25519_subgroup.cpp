#include "support/ed25519_subgroup.h"

#include <cstring>

namespace mq::ed25519 {
namespace {

using Bytes = std::array<uint8_t, 32>;
using Wide = unsigned __int128;

// ------------------------------------------------------------- field mod p

// p = 2^255 - 19. An element is five limbs of 51 bits, value sum v[i] 2^(51 i).
// Every operation returns limbs below 2^52; they are reduced fully only when
// an element is compared or its parity read.
constexpr uint64_t kMask = (uint64_t{1} << 51) - 1;

struct Fe {
  uint64_t v[5] = {};
};

Fe fe_small(uint64_t n) { return Fe{{n, 0, 0, 0, 0}}; }

// One pass of carries, the top one folded back as 19 (2^255 = 19 mod p).
void carry(Fe& a) {
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= kMask;
  }
  const uint64_t top = a.v[4] >> 51;
  a.v[4] &= kMask;
  a.v[0] += 19 * top;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  carry(r);
  return r;
}

// a - b computed as a + 4p - b, so that no limb goes below zero.
Fe sub(const Fe& a, const Fe& b) {
  constexpr uint64_t kFourP0 = 4 * ((uint64_t{1} << 51) - 19);
  constexpr uint64_t kFourPi = 4 * ((uint64_t{1} << 51) - 1);
  Fe r;
  r.v[0] = a.v[0] + kFourP0 - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + kFourPi - b.v[i];
  carry(r);
  return r;
}

// Carries the five column sums of a product down to limbs below 2^52.
Fe reduce(Wide (&t)[5]) {
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kMask;
  }
  t[0] += (t[4] >> 51) * 19;
  t[4] &= kMask;
  t[1] += t[0] >> 51;
  t[0] &= kMask;
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = static_cast<uint64_t>(t[i]);
  return r;
}

// Inputs have limbs below 2^52: each product is below 2^109, a column of five
// below 2^112.
Fe mul(const Fe& a, const Fe& b) {
  const uint64_t* x = a.v;
  const uint64_t* y = b.v;
  const uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  Wide t[5] = {
      Wide(x[0]) * y[0] + Wide(x[1]) * y4 + Wide(x[2]) * y3 + Wide(x[3]) * y2 + Wide(x[4]) * y1,
      Wide(x[0]) * y[1] + Wide(x[1]) * y[0] + Wide(x[2]) * y4 + Wide(x[3]) * y3 + Wide(x[4]) * y2,
      Wide(x[0]) * y[2] + Wide(x[1]) * y[1] + Wide(x[2]) * y[0] + Wide(x[3]) * y4 + Wide(x[4]) * y3,
      Wide(x[0]) * y[3] + Wide(x[1]) * y[2] + Wide(x[2]) * y[1] + Wide(x[3]) * y[0] + Wide(x[4]) * y4,
      Wide(x[0]) * y[4] + Wide(x[1]) * y[3] + Wide(x[2]) * y[2] + Wide(x[3]) * y[1] + Wide(x[4]) * y[0],
  };
  return reduce(t);
}

// mul(a, a) with the equal cross products taken once and doubled.
Fe square(const Fe& a) {
  const uint64_t* x = a.v;
  const uint64_t d0 = 2 * x[0], d1 = 2 * x[1];
  const uint64_t x3_19 = 19 * x[3], x4_19 = 19 * x[4];
  Wide t[5] = {
      Wide(x[0]) * x[0] + Wide(d1) * x4_19 + Wide(2 * x[2]) * x3_19,
      Wide(d0) * x[1] + Wide(2 * x[2]) * x4_19 + Wide(x[3]) * x3_19,
      Wide(d0) * x[2] + Wide(x[1]) * x[1] + Wide(2 * x[3]) * x4_19,
      Wide(d0) * x[3] + Wide(d1) * x[2] + Wide(x[4]) * x4_19,
      Wide(d0) * x[4] + Wide(d1) * x[3] + Wide(x[2]) * x[2],
  };
  return reduce(t);
}

// a^e, e given as 32 little-endian bytes.
Fe power(const Fe& a, const Bytes& e) {
  Fe r = fe_small(1);
  for (int bit = 255; bit >= 0; --bit) {
    r = square(r);
    if ((e[bit / 8] >> (bit % 8)) & 1) r = mul(r, a);
  }
  return r;
}

// Bits 0..254 of the bytes; bit 255 is the caller's.
Fe from_bytes(const Bytes& b) {
  uint64_t w[4];
  std::memcpy(w, b.data(), sizeof w);  // little-endian hosts only, as the rest of the engine
  return Fe{{w[0] & kMask, ((w[0] >> 51) | (w[1] << 13)) & kMask, ((w[1] >> 38) | (w[2] << 26)) & kMask,
             ((w[2] >> 25) | (w[3] << 39)) & kMask, (w[3] >> 12) & kMask}};
}

// The unique representative below p, as 32 little-endian bytes.
Bytes to_bytes(Fe a) {
  // Three passes leave every limb below 2^51, so the value is below 2^255.
  carry(a);
  carry(a);
  carry(a);
  // The value is p or more exactly when adding 19 carries out of bit 255.
  uint64_t q = (a.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (a.v[i] + q) >> 51;
  a.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= kMask;
  }
  a.v[4] &= kMask;
  const uint64_t w[4] = {a.v[0] | (a.v[1] << 51), (a.v[1] >> 13) | (a.v[2] << 38), (a.v[2] >> 26) | (a.v[3] << 25),
                         (a.v[3] >> 39) | (a.v[4] << 12)};
  Bytes out;
  std::memcpy(out.data(), w, sizeof w);
  return out;
}

bool equal(const Fe& a, const Fe& b) { return to_bytes(a) == to_bytes(b); }
bool is_zero(const Fe& a) { return to_bytes(a) == Bytes{}; }
bool is_odd(const Fe& a) { return to_bytes(a)[0] & 1; }

// Exponents as little-endian bytes: p - 2 (an inverse), (p - 5) / 8 = 2^252 - 3
// (the square root candidate) and (p - 1) / 4 = 2^253 - 5 (a root of -1).
Bytes exponent(uint8_t low, uint8_t high) {
  Bytes e;
  e.fill(0xff);
  e[0] = low;
  e[31] = high;
  return e;
}

struct Constants {
  Fe d;        // -121665 / 121666
  Fe two_d;
  Fe sqrt_m1;  // 2^((p - 1) / 4), a square root of -1
  Bytes root_exponent = exponent(0xfd, 0x0f);

  Constants() {
    const Fe inverse = power(fe_small(121666), exponent(0xeb, 0x7f));
    d = sub(fe_small(0), mul(fe_small(121665), inverse));
    two_d = add(d, d);
    sqrt_m1 = power(fe_small(2), exponent(0xfb, 0x1f));
  }
};

const Constants& constants() {
  static const Constants c;
  return c;
}

// ------------------------------------------------------------- points

// Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct Point {
  Fe x, y, z, t;
};

Point identity() { return Point{fe_small(0), fe_small(1), fe_small(1), fe_small(0)}; }

// The formulas of RFC 8032, 5.1.4.
Point add(const Point& p, const Point& q) {
  const Fe& two_d = constants().two_d;
  const Fe a = mul(sub(p.y, p.x), sub(q.y, q.x));
  const Fe b = mul(add(p.y, p.x), add(q.y, q.x));
  const Fe c = mul(mul(p.t, two_d), q.t);
  const Fe d = mul(add(p.z, p.z), q.z);
  const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point twice(const Point& p) {
  const Fe a = square(p.x);
  const Fe b = square(p.y);
  const Fe zz = square(p.z);
  const Fe c = add(zz, zz);
  const Fe h = add(a, b);
  const Fe e = sub(h, square(add(p.x, p.y)));
  const Fe g = sub(a, b);
  const Fe f = add(c, g);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

bool is_identity(const Point& p) { return is_zero(p.x) && equal(p.y, p.z); }

// RFC 8032, 5.1.3: y below p, x from the curve equation, bit 255 its parity.
bool decode(const Bytes& encoded, Point& out) {
  const Fe y = from_bytes(encoded);
  Bytes y_bytes = encoded;
  y_bytes[31] &= 0x7f;
  if (to_bytes(y) != y_bytes) return false;  // y is p or more
  const bool x_odd = encoded[31] >> 7;

  const Fe one = fe_small(1);
  const Fe yy = square(y);
  const Fe u = sub(yy, one);
  const Fe v = add(mul(constants().d, yy), one);
  // x = u v^3 (u v^7)^((p - 5) / 8)
  const Fe v3 = mul(square(v), v);
  const Fe v7 = mul(square(v3), v);
  Fe x = mul(mul(u, v3), power(mul(u, v7), constants().root_exponent));
  const Fe vxx = mul(v, square(x));
  if (!equal(vxx, u)) {
    if (!equal(vxx, sub(fe_small(0), u))) return false;  // x^2 = u / v has no root
    x = mul(x, constants().sqrt_m1);
  }
  if (is_zero(x) && x_odd) return false;
  if (is_odd(x) != x_odd) x = sub(fe_small(0), x);
  out = Point{x, y, one, mul(x, y)};
  return true;
}

// L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr Bytes kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

Point times_order(const Point& p) {
  Point r = identity();
  for (int bit = 252; bit >= 0; --bit) {
    r = twice(r);
    if ((kOrder[bit / 8] >> (bit % 8)) & 1) r = add(r, p);
  }
  return r;
}

}  // namespace

Subgroup subgroup_of(const std::array<uint8_t, 32>& encoded) {
  Point p;
  if (!decode(encoded, p)) return Subgroup::NotAPoint;
  return is_identity(times_order(p)) ? Subgroup::Inside : Subgroup::Outside;
}

}  // namespace mq::ed25519
