#include "support/ed25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "support/ed25519_subgroup.h"
#include "support/pem.h"

namespace mq::ed25519 {
namespace {

// 1.3.101.112 (id-Ed25519) as DER content bytes.
constexpr std::string_view kEd25519Oid = "\x2b\x65\x70";

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kConstructed = 0x20;
constexpr uint8_t kAttributes = 0xa0;     // [0] IMPLICIT SET OF, constructed
constexpr uint8_t kPkcs8PublicKey = 0x81;  // [1] IMPLICIT BIT STRING

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Wipes a buffer that held key material when it goes out of scope.
struct Wipe {
  std::string& s;
  ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
};

// One DER element: tag, then a definite length in its shortest form.
struct Tlv {
  uint8_t tag = 0;
  std::string_view content;
};

enum class DerFault { Truncated, BadLength };

Expected<Tlv, DerFault> next_tlv(std::string_view& in) {
  if (in.size() < 2) return unexpected(DerFault::Truncated);
  Tlv t;
  t.tag = static_cast<uint8_t>(in[0]);
  uint8_t first = static_cast<uint8_t>(in[1]);
  size_t pos = 2;
  size_t len = 0;
  if (first < 0x80) {
    len = first;
  } else {
    size_t n = first & 0x7f;
    // Indefinite lengths and more than two length bytes never occur in keys.
    if (n == 0 || n > 2) return unexpected(DerFault::BadLength);
    if (in.size() < 2 + n) return unexpected(DerFault::Truncated);
    for (size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<uint8_t>(in[2 + i]);
    if (static_cast<uint8_t>(in[2]) == 0 || len < 0x80) return unexpected(DerFault::BadLength);
    pos += n;
  }
  if (in.size() - pos < len) return unexpected(DerFault::Truncated);
  t.content = in.substr(pos, len);
  in.remove_prefix(pos + len);
  return t;
}

// The element at `in` whatever its tag, also one of several bytes (a tag
// number of 31 or more: the first byte's low five bits set, then bytes with
// the high bit set up to one without). Only the first tag byte is kept.
Expected<Tlv, DerFault> next_element(std::string_view& in) {
  size_t last_tag_byte = 0;
  if (!in.empty() && (static_cast<uint8_t>(in[0]) & 0x1f) == 0x1f) {
    do {
      ++last_tag_byte;
    } while (last_tag_byte < in.size() && (static_cast<uint8_t>(in[last_tag_byte]) & 0x80));
  }
  if (last_tag_byte >= in.size()) return unexpected(DerFault::Truncated);
  // next_tlv reads the last tag byte as a tag and the length after it.
  std::string_view rest = in.substr(last_tag_byte);
  auto t = next_tlv(rest);
  if (!t) return t;
  t->tag = static_cast<uint8_t>(in[0]);
  in = rest;
  return t;
}

// Whether every element of `content`, and of every constructed element
// within it, is well-formed. Walked with a stack: the nesting comes from the
// input.
std::optional<DerFault> der_fault_in(std::string_view content) {
  std::vector<std::string_view> pending{content};
  while (!pending.empty()) {
    std::string_view in = pending.back();
    pending.pop_back();
    while (!in.empty()) {
      auto t = next_element(in);
      if (!t) return t.error();
      if (t->tag & kConstructed) pending.push_back(t->content);
    }
  }
  return std::nullopt;
}

Asn1Detail der_detail(DerFault f) {
  return Asn1Detail{f == DerFault::Truncated ? Asn1Detail::Kind::Truncated : Asn1Detail::Kind::LengthEncoding};
}

KeyError key_error(KeyError::Kind kind, Asn1Detail detail = {}) { return KeyError{kind, std::move(detail)}; }
KeyError asn1_error(Asn1Detail detail) { return key_error(KeyError::Kind::Pkcs8Asn1, std::move(detail)); }
KeyError asn1_error(Asn1Detail::Kind kind) { return asn1_error(Asn1Detail{kind}); }
KeyError spki_error(Asn1Detail detail) { return key_error(KeyError::Kind::SpkiAsn1, std::move(detail)); }
KeyError key_data_malformed() { return key_error(KeyError::Kind::Pkcs8KeyData); }

// Reads the element at `in` and checks its tag.
Expected<std::string_view, Asn1Detail> expect(std::string_view& in, uint8_t tag, std::string_view what) {
  auto t = next_tlv(in);
  if (!t) return unexpected(der_detail(t.error()));
  if (t->tag != tag) return unexpected(Asn1Detail{Asn1Detail::Kind::Expected, std::string(what)});
  return t->content;
}

// Sub-identifiers in base 128, high bit set on all but the last byte of
// each, none starting with a zero digit.
bool oid_well_formed(std::string_view oid) {
  if (oid.empty() || (static_cast<uint8_t>(oid.back()) & 0x80)) return false;
  bool first_byte = true;
  for (char c : oid) {
    const auto b = static_cast<uint8_t>(c);
    if (first_byte && b == 0x80) return false;
    first_byte = !(b & 0x80);
  }
  return true;
}

Asn1Detail expected(std::string_view what) { return Asn1Detail{Asn1Detail::Kind::Expected, std::string(what)}; }

// The content of a key's attributes: a SET OF Attribute, each
// SEQUENCE { type OBJECT IDENTIFIER, values SET SIZE (1..MAX) OF ANY }.
std::optional<Asn1Detail> attributes_fault(std::string_view set) {
  while (!set.empty()) {
    auto attribute = expect(set, kSequence, "an attribute SEQUENCE");
    if (!attribute) return attribute.error();
    std::string_view fields = *attribute;
    auto type = expect(fields, kOid, "an attribute type OID");
    if (!type) return type.error();
    if (!oid_well_formed(*type)) return expected("an attribute type OID");
    auto values = expect(fields, kSet, "a SET of attribute values");
    if (!values) return values.error();
    if (!fields.empty()) return expected("the end of the attribute");
    if (values->empty()) return expected("an attribute value");
    if (auto fault = der_fault_in(*values)) return der_detail(*fault);
  }
  return std::nullopt;
}

PkeyPtr raw_private(const PrivateKey& key) {
  PkeyPtr p(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed().data(), kSeedSize), &EVP_PKEY_free);
  if (!p) std::abort();  // any 32 bytes are a seed: only allocation fails
  return p;
}

// The y coordinates (little-endian, sign bit clear) of the eight points of
// small order: the identity (1), the point of order 2 (p - 1), the two of
// order 4 (0) and the four of order 8 (two values, each with both signs of x).
// A signature made "by" such a key can be forged without any secret.
constexpr std::array<std::array<uint8_t, kPublicKeySize>, 5> kSmallOrderY = {{
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

// y (the key without its sign bit) is at least p = 2^255 - 19: the same
// point has a shorter encoding.
bool y_not_reduced(const PublicKey& key) {
  if ((key[31] & 0x7f) != 0x7f || key[0] < 0xed) return false;
  for (size_t i = 1; i < 31; ++i)
    if (key[i] != 0xff) return false;
  return true;
}

bool small_order(const PublicKey& key) {
  PublicKey y = key;
  y[31] &= 0x7f;
  for (const auto& candidate : kSmallOrderY)
    if (y == candidate) return true;
  return false;
}

// Why a key must not be used; empty for a usable key.
std::optional<KeyError> public_key_fault(const PublicKey& key) {
  if (y_not_reduced(key)) return key_error(KeyError::Kind::NotCanonical);
  if (small_order(key)) return key_error(KeyError::Kind::SmallOrder);
  // A valid key plus a point of small order: a verifier that multiplies by
  // the cofactor and one that does not would disagree on its signatures. A
  // key that names no point is left to verification, which refuses it.
  if (subgroup_of(key) == Subgroup::Outside) return key_error(KeyError::Kind::MixedOrder);
  return std::nullopt;
}

}  // namespace

std::string Asn1Detail::message() const {
  switch (kind) {
    case Kind::Truncated: return "unexpected end of DER data";
    case Kind::LengthEncoding: return "invalid DER length encoding";
    case Kind::Expected: return "expected " + what;
    case Kind::TrailingData: return "trailing data after the key";
    case Kind::UnsupportedVersion: return "unsupported version";
    case Kind::PublicKeyNeedsVersion2: return "a public key needs version 2";
    case Kind::FieldsAfterKey: return "unexpected fields after the key";
    case Kind::NotPem: return "not a PEM document";
    case Kind::PemLabel: return "PEM label is not " + what;
  }
  return {};
}

std::string KeyError::message() const {
  switch (kind) {
    case Kind::Pkcs8Asn1: return "PKCS#8 ASN.1 error: " + detail.message();
    case Kind::Pkcs8Algorithm: return "public key error: algorithm is not Ed25519";
    case Kind::Pkcs8Parameters: return "PKCS#8 algorithm parameters malformed";
    case Kind::Pkcs8KeyData: return "PKCS#8 cryptographic key data malformed";
    case Kind::SpkiAsn1: return "SPKI ASN.1 error: " + detail.message();
    case Kind::SpkiPem: return detail.message();
    case Kind::SpkiAlgorithm: return "algorithm is not Ed25519";
    case Kind::SpkiParameters: return "algorithm parameters present";
    case Kind::SpkiKeySize: return "public key is not 32 bytes";
    case Kind::NotCanonical: return "public key is not canonically encoded";
    case Kind::SmallOrder: return "public key has small order";
    case Kind::MixedOrder: return "public key is not in the prime-order subgroup";
  }
  return {};
}

// ------------------------------------------------------------- PrivateKey

PrivateKey::PrivateKey(const uint8_t* seed) { std::memcpy(seed_.data(), seed, kSeedSize); }
PrivateKey::PrivateKey(const PrivateKey& o) : seed_(o.seed_) {}
PrivateKey& PrivateKey::operator=(const PrivateKey& o) {
  seed_ = o.seed_;
  return *this;
}
PrivateKey::~PrivateKey() { OPENSSL_cleanse(seed_.data(), seed_.size()); }

// ------------------------------------------------------------- readers

Expected<PrivateKey, KeyError> read_private_key_der(std::string_view der) {
  std::string_view in = der;
  auto outer = expect(in, kSequence, "a SEQUENCE");
  if (!outer) return unexpected(asn1_error(outer.error()));
  if (!in.empty()) return unexpected(asn1_error(Asn1Detail::Kind::TrailingData));
  std::string_view body = *outer;

  auto version = expect(body, kInteger, "the version INTEGER");
  if (!version) return unexpected(asn1_error(version.error()));
  if (version->size() != 1 || (version->front() != 0 && version->front() != 1))
    return unexpected(asn1_error(Asn1Detail::Kind::UnsupportedVersion));
  const bool v2 = version->front() == 1;

  auto algorithm = expect(body, kSequence, "the algorithm identifier");
  if (!algorithm) return unexpected(asn1_error(algorithm.error()));
  std::string_view alg = *algorithm;
  auto oid = expect(alg, kOid, "an algorithm OID");
  if (!oid) return unexpected(asn1_error(oid.error()));
  if (*oid != kEd25519Oid) return unexpected(key_error(KeyError::Kind::Pkcs8Algorithm));
  if (!alg.empty()) return unexpected(key_error(KeyError::Kind::Pkcs8Parameters));

  auto private_key = expect(body, kOctetString, "the private key OCTET STRING");
  if (!private_key) return unexpected(asn1_error(private_key.error()));
  std::string_view inner = *private_key;
  auto seed = next_tlv(inner);
  if (!seed || seed->tag != kOctetString || seed->content.size() != kSeedSize || !inner.empty())
    return unexpected(key_data_malformed());
  PrivateKey key(reinterpret_cast<const uint8_t*>(seed->content.data()));

  if (!body.empty() && static_cast<uint8_t>(body.front()) == kAttributes) {
    auto attributes = next_tlv(body);
    if (!attributes) return unexpected(asn1_error(der_detail(attributes.error())));
    if (auto fault = attributes_fault(attributes->content)) return unexpected(asn1_error(std::move(*fault)));
  }
  if (!body.empty() && static_cast<uint8_t>(body.front()) == kPkcs8PublicKey) {
    if (!v2) return unexpected(asn1_error(Asn1Detail::Kind::PublicKeyNeedsVersion2));
    auto pub = next_tlv(body);
    if (!pub) return unexpected(asn1_error(der_detail(pub.error())));
    std::string_view bits = pub->content;
    if (bits.size() != 1 + kPublicKeySize || bits[0] != 0) return unexpected(key_data_malformed());
    PublicKey derived = public_key_of(key);
    if (std::memcmp(derived.data(), bits.data() + 1, kPublicKeySize) != 0) return unexpected(key_data_malformed());
  }
  if (!body.empty()) return unexpected(asn1_error(Asn1Detail::Kind::FieldsAfterKey));
  return key;
}

Expected<PrivateKey, KeyError> read_private_key_pem(std::string_view pem) {
  // The decoder's own messages may quote the text, so they are not passed on.
  auto doc = pem_decode(pem);
  if (!doc) return unexpected(asn1_error(Asn1Detail::Kind::NotPem));
  Wipe wipe{doc->der};
  if (doc->label != "PRIVATE KEY") return unexpected(asn1_error(Asn1Detail{Asn1Detail::Kind::PemLabel, "PRIVATE KEY"}));
  return read_private_key_der(doc->der);
}

Expected<PublicKey, KeyError> read_public_key_der(std::string_view der) {
  std::string_view in = der;
  auto outer = expect(in, kSequence, "a SEQUENCE");
  if (!outer) return unexpected(spki_error(outer.error()));
  if (!in.empty()) return unexpected(spki_error(Asn1Detail{Asn1Detail::Kind::TrailingData}));
  std::string_view body = *outer;
  auto algorithm = expect(body, kSequence, "the algorithm identifier");
  if (!algorithm) return unexpected(spki_error(algorithm.error()));
  std::string_view alg = *algorithm;
  auto oid = expect(alg, kOid, "an algorithm OID");
  if (!oid) return unexpected(spki_error(oid.error()));
  if (*oid != kEd25519Oid) return unexpected(key_error(KeyError::Kind::SpkiAlgorithm));
  if (!alg.empty()) return unexpected(key_error(KeyError::Kind::SpkiParameters));
  auto bits = expect(body, kBitString, "the key BIT STRING");
  if (!bits) return unexpected(spki_error(bits.error()));
  if (!body.empty()) return unexpected(spki_error(Asn1Detail{Asn1Detail::Kind::FieldsAfterKey}));
  if (bits->size() != 1 + kPublicKeySize || (*bits)[0] != 0) return unexpected(key_error(KeyError::Kind::SpkiKeySize));
  PublicKey key{};
  std::memcpy(key.data(), bits->data() + 1, kPublicKeySize);
  if (auto fault = public_key_fault(key)) return unexpected(std::move(*fault));
  return key;
}

Expected<PublicKey, KeyError> read_public_key_pem(std::string_view pem) {
  auto doc = pem_decode(pem);
  if (!doc) return unexpected(key_error(KeyError::Kind::SpkiPem, Asn1Detail{Asn1Detail::Kind::NotPem}));
  Wipe wipe{doc->der};
  if (doc->label != "PUBLIC KEY")
    return unexpected(key_error(KeyError::Kind::SpkiPem, Asn1Detail{Asn1Detail::Kind::PemLabel, "PUBLIC KEY"}));
  return read_public_key_der(doc->der);
}

// ------------------------------------------------------------- operations

PublicKey public_key_of(const PrivateKey& key) {
  PkeyPtr p = raw_private(key);
  PublicKey out{};
  size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(p.get(), out.data(), &len) != 1 || len != out.size()) std::abort();
  return out;
}

Signature sign(const PrivateKey& key, std::string_view message) {
  PkeyPtr p = raw_private(key);
  MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  Signature sig{};
  size_t len = sig.size();
  // A NULL digest selects pure Ed25519; with a valid key only allocation fails.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, p.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      len != sig.size()) {
    std::abort();
  }
  return sig;
}

bool verify(const PublicKey& key, std::string_view message, const Signature& signature) {
  PkeyPtr p(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!p) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, p.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verify(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != kSignatureSize) return false;
  Signature sig{};
  std::memcpy(sig.data(), signature.data(), sig.size());
  return verify(key, message, sig);
}

std::string private_key_pem(const PrivateKey& key) {
  std::string der("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
  der.append(reinterpret_cast<const char*>(key.seed().data()), kSeedSize);
  Wipe wipe{der};
  return pem_encode("PRIVATE KEY", der);
}

std::string public_key_pem(const PublicKey& key) {
  std::string der("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12);
  der.append(reinterpret_cast<const char*>(key.data()), key.size());
  return pem_encode("PUBLIC KEY", der);
}

}  // namespace mq::ed25519
