#include "support/ed25519.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/base64.h"
#include "support/digests.h"
#include "support/pem.h"

namespace mq::ed25519 {
namespace {

// RFC 8032, section 7.1, test 1.
constexpr const char* kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr const char* kPublicHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* kEmptySignatureHex =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
    "4655141438e7a100b";

std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string hex(std::string_view bytes) { return hex_lower(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

std::string pkcs8_pem(std::string_view der_hex) { return pem_encode("PRIVATE KEY", unhex(der_hex)); }

const std::string kSeed = kSeedHex;
// Another seed, whose public key does not belong to kSeed.
const std::string kOtherSeed = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

TEST(Ed25519, Rfc8032TestOneThroughThePemReaders) {
  auto key = read_private_key_pem(pkcs8_pem("302e020100300506032b657004220420" + kSeed));
  ASSERT_TRUE(key) << key.error().message();
  PublicKey pub = public_key_of(*key);
  EXPECT_EQ(hex_lower(pub), kPublicHex);
  Signature sig = sign(*key, "");
  EXPECT_EQ(hex_lower(sig), kEmptySignatureHex);

  auto read_pub = read_public_key_pem(pem_encode("PUBLIC KEY", unhex(std::string("302a300506032b6570032100") + kPublicHex)));
  ASSERT_TRUE(read_pub) << read_pub.error().message();
  EXPECT_EQ(*read_pub, pub);
  EXPECT_TRUE(verify(*read_pub, "", sig));
  EXPECT_FALSE(verify(*read_pub, "x", sig));
  sig[10] ^= 1;
  EXPECT_FALSE(verify(*read_pub, "", sig));
  EXPECT_FALSE(verify(*read_pub, "", std::string_view(kEmptySignatureHex, 63)));
}

TEST(Ed25519, WrittenPemsReadBack) {
  auto key = read_private_key_der(unhex("302e020100300506032b657004220420" + kSeed));
  ASSERT_TRUE(key);
  auto again = read_private_key_pem(private_key_pem(*key));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->seed(), key->seed());
  auto pub = read_public_key_pem(public_key_pem(public_key_of(*key)));
  ASSERT_TRUE(pub);
  EXPECT_EQ(hex_lower(*pub), kPublicHex);
}

TEST(Ed25519, PrivateKeyReaderDescriptions) {
  const std::string good_pub = std::string("812100") + kPublicHex;
  struct Case {
    std::string pem;
    const char* description;  // nullptr: reads
  } cases[] = {
      {pkcs8_pem("3030020100300706032b6570050004220420" + kSeed), "PKCS#8 algorithm parameters malformed"},
      {pkcs8_pem("302d020100300506032b657004210" "41f" + kSeed.substr(0, 62)), "PKCS#8 cryptographic key data malformed"},
      {pkcs8_pem("302f020100300506032b657004230421" + kSeed + "00"), "PKCS#8 cryptographic key data malformed"},
      {pkcs8_pem("3051020101300506032b657004220420" + kSeed + "812100" + std::string(kPublicHex).replace(0, 2, "00")),
       "PKCS#8 cryptographic key data malformed"},
      {pkcs8_pem("3051020101300506032b657004220420" + kOtherSeed + good_pub), "PKCS#8 cryptographic key data malformed"},
      {pkcs8_pem("3051020101300506032b657004220420" + kSeed + "812100" + "01" + std::string(62, '0')),
       "PKCS#8 cryptographic key data malformed"},
      {pkcs8_pem("3051020101300506032b657004220420" + kSeed + good_pub), nullptr},
      {pkcs8_pem("3051020100300506032b657004220420" + kSeed + good_pub), "PKCS#8 ASN.1 error: a public key needs version 2"},
      {pkcs8_pem("3030020100300506032b6570a00004220420" + kSeed), "PKCS#8 ASN.1 error: expected the private key OCTET STRING"},
      {pkcs8_pem("3030020100300506032b657004220420" + kSeed + "a000"), nullptr},
      {pkcs8_pem("302e020102300506032b657004220420" + kSeed), "PKCS#8 ASN.1 error: unsupported version"},
      {pkcs8_pem("302e020100300506032b656e04220420" + kSeed), "public key error: algorithm is not Ed25519"},
      {pem_encode("PUBLIC KEY", unhex("302e020100300506032b657004220420" + kSeed)),
       "PKCS#8 ASN.1 error: PEM label is not PRIVATE KEY"},
      {"", "PKCS#8 ASN.1 error: not a PEM document"},
      {"garbage", "PKCS#8 ASN.1 error: not a PEM document"},
      {"-----BEGIN PRIVATE KEY-----\nMC4C!QAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n",
       "PKCS#8 ASN.1 error: not a PEM document"},
      {pkcs8_pem("302e020100300506032b657004220420" + kSeed.substr(0, 40)), "PKCS#8 ASN.1 error: unexpected end of DER data"},
      {pkcs8_pem("30802e020100"), "PKCS#8 ASN.1 error: invalid DER length encoding"},
      {pkcs8_pem("302e020100300506032b657004220420" + kSeed + "00"), "PKCS#8 ASN.1 error: trailing data after the key"},
  };
  const std::string seed_b64 = base64_encode(unhex(kSeed)).substr(0, 40);
  for (const auto& c : cases) {
    auto key = read_private_key_pem(c.pem);
    if (!c.description) {
      EXPECT_TRUE(key) << c.pem << key.error().message();
      continue;
    }
    ASSERT_FALSE(key) << c.pem;
    EXPECT_EQ(key.error().message(), c.description) << c.pem;
    // No description carries key bytes.
    EXPECT_EQ(key.error().message().find(kSeed.substr(0, 16)), std::string::npos);
    EXPECT_EQ(key.error().message().find(seed_b64.substr(0, 12)), std::string::npos);
  }
}

TEST(Ed25519, PublicKeyReaderRefusals) {
  struct Case {
    std::string pem;
    const char* detail;
  } cases[] = {
      {pem_encode("PUBLIC KEY", unhex(std::string("302a300506032b656e032100") + kPublicHex)), "algorithm is not Ed25519"},
      {pem_encode("PUBLIC KEY", unhex(std::string("302c300706032b65700500032100") + kPublicHex)),
       "algorithm parameters present"},
      {pem_encode("PUBLIC KEY", unhex(std::string("3029300506032b6570032000") + std::string(kPublicHex).substr(2))),
       "public key is not 32 bytes"},
      {pem_encode("PRIVATE KEY", unhex("302e020100300506032b657004220420" + kSeed)), "PEM label is not PUBLIC KEY"},
      {"", "not a PEM document"},
      {pem_encode("PUBLIC KEY", unhex("302a3005")), "SPKI ASN.1 error: unexpected end of DER data"},
  };
  for (const auto& c : cases) {
    auto key = read_public_key_pem(c.pem);
    ASSERT_FALSE(key) << c.pem;
    EXPECT_EQ(key.error().message(), c.detail);
  }
}

// y coordinates (little-endian hex, sign bit clear) of the points of small
// order: identity, order 2, order 4, and the two of order 8.
const char* const kSmallOrderY[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
};

std::string with_sign_bit(std::string y_hex) {
  y_hex[62] = "89abcdef"[std::stoi(y_hex.substr(62, 1), nullptr, 16) & 7];
  return y_hex;
}

TEST(Ed25519, PublicKeysThatForgeAreRefused) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* y : kSmallOrderY) {
    cases.push_back({y, "public key has small order"});
    // Sign bit set: the other point with this y, or, where x is 0, a second
    // encoding of the same point.
    cases.push_back({with_sign_bit(y), "public key has small order"});
  }
  // y of p or more: p (a second encoding of y = 0), p + 1 (of the identity),
  // p + 2 and 2^255 - 1, with either sign.
  for (const char* y : {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                        "efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
    cases.push_back({y, "public key is not canonically encoded"});
    cases.push_back({with_sign_bit(y), "public key is not canonically encoded"});
  }
  for (const auto& [key_hex, detail] : cases) {
    auto key = read_public_key_pem(pem_encode("PUBLIC KEY", unhex("302a300506032b6570032100" + key_hex)));
    ASSERT_FALSE(key) << key_hex;
    EXPECT_EQ(key.error().message(), detail) << key_hex;
  }
  // The largest canonical y and ordinary keys still read.
  EXPECT_TRUE(read_public_key_pem(pem_encode("PUBLIC KEY", unhex(std::string("302a300506032b6570032100") + kPublicHex))));
  auto edge = read_public_key_pem(pem_encode(
      "PUBLIC KEY", unhex("302a300506032b6570032100ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
  EXPECT_TRUE(edge) << edge.error().message();
}

TEST(Ed25519, PemWithAnythingButWhiteSpaceAroundIsRefused) {
  auto key = read_private_key_der(unhex("302e020100300506032b657004220420" + kSeed));
  ASSERT_TRUE(key);
  const std::string priv = private_key_pem(*key);
  const std::string pub = public_key_pem(public_key_of(*key));
  EXPECT_TRUE(read_private_key_pem(" \n" + priv + "\n\t"));
  EXPECT_TRUE(read_public_key_pem("\r\n" + pub + "  "));
  for (const std::string& extra : {std::string("note\n"), pub, priv}) {
    EXPECT_FALSE(read_public_key_pem(extra + pub)) << extra;
    EXPECT_FALSE(read_public_key_pem(pub + extra)) << extra;
    auto p = read_private_key_pem(priv + extra);
    ASSERT_FALSE(p) << extra;
    EXPECT_EQ(p.error().message(), "PKCS#8 ASN.1 error: not a PEM document");
  }
}

}  // namespace
}  // namespace mq::ed25519
