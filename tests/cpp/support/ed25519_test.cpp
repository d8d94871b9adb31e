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

// A DER element in hex from a tag and content in hex (content below 256 bytes).
std::string der(std::string_view tag, const std::string& content) {
  const size_t n = content.size() / 2;
  const std::string len = hex(std::string(1, static_cast<char>(n)));
  return std::string(tag) + (n < 0x80 ? len : "81" + len) + content;
}

// The test-1 seed, version 1, with [0] attributes holding `attributes`
// (hex) and the matching public key.
std::string pkcs8_with_attributes(const std::string& attributes) {
  return pkcs8_pem(der("30", "020101300506032b657004220420" + kSeed + der("a0", attributes) + "812100" + kPublicHex));
}

TEST(Ed25519, PrivateKeyAttributesAreReadAsDer) {
  const std::string type = "06092a864886f70d010914";  // 1.2.840.113549.1.9.20, friendlyName
  auto attribute = [&](const std::string& values) { return der("30", type + der("31", values)); };
  struct Case {
    std::string attributes;
    const char* detail;  // nullptr: reads
  } cases[] = {
      {"", nullptr},
      {attribute("1e0400410042"), nullptr},
      // Two attributes, a value nested in constructed ones, a value of tag
      // number 42, and a primitive value whose bytes are anything.
      {attribute("0c024142") + der("30", "06032a0304" + der("31", "3008300602010504010c")), nullptr},
      {attribute("1f2a0100"), nullptr},
      {attribute("0403ffffff"), nullptr},
      {"ffffff", "invalid DER length encoding"},
      {"0400", "expected an attribute SEQUENCE"},
      {"3000", "unexpected end of DER data"},
      {der("30", "0500" + der("31", "0c00")), "expected an attribute type OID"},
      {der("30", "06028001" + der("31", "0c00")), "expected an attribute type OID"},
      {der("30", "06022a86" + der("31", "0c00")), "expected an attribute type OID"},
      {der("30", "0600" + der("31", "0c00")), "expected an attribute type OID"},
      {der("30", type), "unexpected end of DER data"},
      {der("30", type + "3000"), "expected a SET of attribute values"},
      {attribute(""), "expected an attribute value"},
      {der("30", type + der("31", "0c00") + "0500"), "expected the end of the attribute"},
      {attribute("3003048105"), "invalid DER length encoding"},
      {attribute("3003ffffff"), "unexpected end of DER data"},
      {attribute("3003" "0c0541"), "unexpected end of DER data"},
      {attribute("1f81"), "unexpected end of DER data"},
      {attribute("0c024142") + "00", "unexpected end of DER data"},
      {attribute("0c80"), "invalid DER length encoding"},
  };
  for (const auto& c : cases) {
    auto key = read_private_key_pem(pkcs8_with_attributes(c.attributes));
    if (!c.detail) {
      ASSERT_TRUE(key) << c.attributes << " " << key.error().message();
      EXPECT_EQ(hex_lower(key->seed()), kSeed);
      continue;
    }
    ASSERT_FALSE(key) << c.attributes;
    EXPECT_EQ(key.error().message(), std::string("PKCS#8 ASN.1 error: ") + c.detail) << c.attributes;
  }
  // The example of RFC 8410, section 10.3: an attribute and the public key.
  auto example = read_private_key_pem(
      "-----BEGIN PRIVATE KEY-----\n"
      "MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
      "oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB\n"
      "Z9w7lshQhqowtrbLDFw4rXAxZuE=\n"
      "-----END PRIVATE KEY-----\n");
  ASSERT_TRUE(example) << example.error().message();
  EXPECT_EQ(hex_lower(public_key_of(*example)), "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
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

TEST(Ed25519, PublicKeysOutsideThePrimeOrderSubgroupAreRefused) {
  // The key of RFC 8032 test 1 plus a point of order 2, 4 (both) and 8 (all four).
  for (const char* key_hex : {"16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5",
                              "40c7570f4dd54835b9131184410ed4a0cc93e7d9ad053cbc6d07a62426999582",
                              "ad38a8f0b22ab7ca46ecee7bbef12b5f336c182652fac34392f859dbd9666a7d",
                              "3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d",
                              "5ca7ced5657291c4cb376e2929ebbb0747dee3aee81452ea424f42974f81fdba",
                              "9158312a9a8d6e3b34c891d6d61444f8b8211c5117ebad15bdb0bd68b07e0245",
                              "b2a4b8a3b47d22ea8d86603ab90b393fc1b87399ab55b3806ba4cb815cd509f2"}) {
    const std::string der = unhex(std::string("302a300506032b6570032100") + key_hex);
    for (auto key : {read_public_key_der(der), read_public_key_pem(pem_encode("PUBLIC KEY", der))}) {
      ASSERT_FALSE(key) << key_hex;
      EXPECT_EQ(key.error().message(), "public key is not in the prime-order subgroup") << key_hex;
    }
  }
  // A key that names no point (y = 2 is off the curve) is still read:
  // verification refuses every signature under it.
  auto off_curve = read_public_key_der(unhex("302a300506032b6570032100" "02" + std::string(62, '0')));
  ASSERT_TRUE(off_curve);
  EXPECT_FALSE(verify(*off_curve, "", std::string(kSignatureSize, '\0')));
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
