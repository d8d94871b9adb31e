// Whether an encoded Ed25519 point lies in the subgroup of prime order L
// that the base point generates. A point outside it has a component of
// small order, and verifiers that do and do not multiply by the cofactor
// disagree on signatures under it. Only public keys come here, so the
// arithmetic is plain, not constant time.
#pragma once

#include <array>
#include <cstdint>

namespace mq::ed25519 {

enum class Subgroup : uint8_t {
  NotAPoint,  // the 32 bytes decode to no point (RFC 8032, 5.1.3)
  Inside,     // [L]A is the identity
  Outside,    // [L]A is not: a point of small or mixed order
};

Subgroup subgroup_of(const std::array<uint8_t, 32>& encoded);

}  // namespace mq::ed25519
