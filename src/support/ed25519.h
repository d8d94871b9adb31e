// Ed25519 (pure, RFC 8032) over OpenSSL: PEM key readers for PKCS#8
// private keys and SubjectPublicKeyInfo public keys (RFC 8410), signing and
// verification. Error texts are fixed and never quote key bytes; seeds and
// DER buffers are wiped once read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq::ed25519 {

constexpr size_t kSeedSize = 32;
constexpr size_t kPublicKeySize = 32;
constexpr size_t kSignatureSize = 64;

using PublicKey = std::array<uint8_t, kPublicKeySize>;
using Signature = std::array<uint8_t, kSignatureSize>;

// A private key's seed; wiped when the key goes away.
class PrivateKey {
 public:
  explicit PrivateKey(const uint8_t* seed);
  PrivateKey(const PrivateKey& o);
  PrivateKey& operator=(const PrivateKey& o);
  ~PrivateKey();
  const std::array<uint8_t, kSeedSize>& seed() const { return seed_; }

 private:
  std::array<uint8_t, kSeedSize> seed_{};
};

// What is wrong with a key's DER or PEM structure; the detail of an ASN.1
// failure. Never quotes key bytes.
struct Asn1Detail {
  enum class Kind : uint8_t {
    Truncated,
    LengthEncoding,
    Expected,  // what: the element expected ("a SEQUENCE", ...)
    TrailingData,
    UnsupportedVersion,
    PublicKeyNeedsVersion2,
    FieldsAfterKey,
    NotPem,
    PemLabel,  // what: the label required
  };
  Kind kind = Kind::Truncated;
  std::string what;

  std::string message() const;
};

// Why a key could not be read.
struct KeyError {
  enum class Kind : uint8_t {
    // PKCS#8 private keys
    Pkcs8Asn1,        // detail
    Pkcs8Algorithm,
    Pkcs8Parameters,
    Pkcs8KeyData,     // the seed, or an embedded public key, does not fit
    // SubjectPublicKeyInfo public keys
    SpkiAsn1,         // detail
    SpkiPem,          // detail: not PEM, or the wrong label
    SpkiAlgorithm,
    SpkiParameters,
    SpkiKeySize,
    NotCanonical,
    SmallOrder,
    MixedOrder,  // a point outside the prime-order subgroup, not of small order
  };
  Kind kind = Kind::Pkcs8Asn1;
  Asn1Detail detail;

  // "PKCS#8 ASN.1 error: <detail>", "PKCS#8 cryptographic key data
  // malformed", "SPKI ASN.1 error: <detail>", "public key has small order", ...
  std::string message() const;
};

// PEM text labelled "PRIVATE KEY" holding a PKCS#8 (OneAsymmetricKey,
// version 0 or 1) Ed25519 key. An embedded public key must be the one the
// seed derives; attributes, when present, a well-formed SET of attributes.
Expected<PrivateKey, KeyError> read_private_key_pem(std::string_view pem);
Expected<PrivateKey, KeyError> read_private_key_der(std::string_view der);

// PEM text labelled "PUBLIC KEY" holding an Ed25519 SubjectPublicKeyInfo.
// Refused besides: a key whose y coordinate is p or more (a second encoding
// of some point), every point of small order (a signature of a chosen
// form verifies under it without any secret) and every other point outside
// the prime-order subgroup.
Expected<PublicKey, KeyError> read_public_key_pem(std::string_view pem);
Expected<PublicKey, KeyError> read_public_key_der(std::string_view der);

PublicKey public_key_of(const PrivateKey& key);
Signature sign(const PrivateKey& key, std::string_view message);
bool verify(const PublicKey& key, std::string_view message, const Signature& signature);
// `signature` of any length: false unless exactly 64 bytes that verify.
bool verify(const PublicKey& key, std::string_view message, std::string_view signature);

// The PEM documents for a key (tests and tools build fixtures with these).
std::string private_key_pem(const PrivateKey& key);
std::string public_key_pem(const PublicKey& key);

}  // namespace mq::ed25519
