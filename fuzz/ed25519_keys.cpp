// Key readers on arbitrary text: PEM, PKCS#8 and SPKI must refuse, never
// crash; no public key they accept may have small order (checked here with
// the curve's own arithmetic, independently of the reader: the point is
// decoded and multiplied by the cofactor 8), nor lie outside the subgroup of
// prime order (a key that names no point at all is left to verification).
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "support/ed25519.h"
#include "support/ed25519_subgroup.h"

namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn bn() { return Bn(BN_new(), &BN_free); }

struct Curve {
  BN_CTX* ctx = BN_CTX_new();
  Bn p = bn(), d = bn();
  Curve() {
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    Bn num = bn(), den = bn();
    BN_set_word(num.get(), 121665);
    BN_sub(num.get(), p.get(), num.get());
    BN_set_word(den.get(), 121666);
    BN_mod_inverse(den.get(), den.get(), p.get(), ctx);
    BN_mod_mul(d.get(), num.get(), den.get(), p.get(), ctx);
  }
};

struct Point {
  Bn x = bn(), y = bn();
};

// Twisted Edwards addition with a = -1: x3 = (x1 y2 + x2 y1) / (1 + t),
// y3 = (y1 y2 + x1 x2) / (1 - t), t = d x1 x2 y1 y2.
Point add(const Curve& c, const Point& a, const Point& b) {
  Bn t = bn(), u = bn(), v = bn(), w = bn();
  Point r;
  BN_mod_mul(t.get(), a.x.get(), b.x.get(), c.p.get(), c.ctx);
  BN_mod_mul(u.get(), a.y.get(), b.y.get(), c.p.get(), c.ctx);
  BN_mod_add(v.get(), u.get(), t.get(), c.p.get(), c.ctx);           // y1 y2 + x1 x2
  BN_mod_mul(w.get(), t.get(), u.get(), c.p.get(), c.ctx);
  BN_mod_mul(w.get(), w.get(), c.d.get(), c.p.get(), c.ctx);         // t
  BN_mod_mul(t.get(), a.x.get(), b.y.get(), c.p.get(), c.ctx);
  BN_mod_mul(u.get(), b.x.get(), a.y.get(), c.p.get(), c.ctx);
  BN_mod_add(t.get(), t.get(), u.get(), c.p.get(), c.ctx);           // x1 y2 + x2 y1
  Bn one = bn();
  BN_one(one.get());
  BN_mod_add(u.get(), one.get(), w.get(), c.p.get(), c.ctx);
  BN_mod_inverse(u.get(), u.get(), c.p.get(), c.ctx);
  BN_mod_mul(r.x.get(), t.get(), u.get(), c.p.get(), c.ctx);
  BN_mod_sub(u.get(), one.get(), w.get(), c.p.get(), c.ctx);
  BN_mod_inverse(u.get(), u.get(), c.p.get(), c.ctx);
  BN_mod_mul(r.y.get(), v.get(), u.get(), c.p.get(), c.ctx);
  return r;
}

// Whether the encoded point exists and 8 times it is the identity.
bool has_small_order(const Curve& c, const mq::ed25519::PublicKey& key) {
  uint8_t be[32];
  for (size_t i = 0; i < 32; ++i) be[i] = key[31 - i];
  be[0] &= 0x7f;
  Point pt;
  BN_bin2bn(be, 32, pt.y.get());
  BN_mod(pt.y.get(), pt.y.get(), c.p.get(), c.ctx);
  // x^2 = (y^2 - 1) / (d y^2 + 1)
  Bn y2 = bn(), num = bn(), den = bn(), one = bn();
  BN_one(one.get());
  BN_mod_sqr(y2.get(), pt.y.get(), c.p.get(), c.ctx);
  BN_mod_sub(num.get(), y2.get(), one.get(), c.p.get(), c.ctx);
  BN_mod_mul(den.get(), y2.get(), c.d.get(), c.p.get(), c.ctx);
  BN_mod_add(den.get(), den.get(), one.get(), c.p.get(), c.ctx);
  if (!BN_mod_inverse(den.get(), den.get(), c.p.get(), c.ctx)) return false;
  BN_mod_mul(num.get(), num.get(), den.get(), c.p.get(), c.ctx);
  if (!BN_mod_sqrt(pt.x.get(), num.get(), c.p.get(), c.ctx)) return false;  // not on the curve
  for (int i = 0; i < 3; ++i) pt = add(c, pt, pt);
  return BN_is_zero(pt.x.get()) && BN_is_one(pt.y.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Curve curve;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mq::ed25519::read_private_key_pem(text);
  (void)mq::ed25519::read_private_key_der(text);
  for (auto key : {mq::ed25519::read_public_key_pem(text), mq::ed25519::read_public_key_der(text)})
    if (key && (has_small_order(curve, *key) || mq::ed25519::subgroup_of(*key) == mq::ed25519::Subgroup::Outside))
      std::abort();
  return 0;
}
