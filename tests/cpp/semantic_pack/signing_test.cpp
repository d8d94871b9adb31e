/*
 * Tests Ed25519 signing of pack JSON. Key pairs come from fixed 32-byte seeds as PEM text,
 * sign_pack returns the signed text, and verify_pack_signature returns true or false or an error.
 * The tests fix that signing is repeatable and idempotent, that the signed message covers the
 * content hash, pack id and schema version but not created_at, signed_by or the signature state,
 * and which bad inputs are errors rather than false.
 */
#include "semantic_pack/signing.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/base64.h"
#include "support/ed25519.h"

namespace mq::pack {
namespace {

using testing::concept_json;
using testing::pack_json;

const uint8_t kSeedA[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// A second, distinct seed whose other 31 bytes are zero.
const uint8_t kSeedB[32] = {9};

struct Keys {
  std::string priv, pub;
};
Keys keys(const uint8_t* seed) {
  ed25519::PrivateKey k(seed);
  return {ed25519::private_key_pem(k), ed25519::public_key_pem(ed25519::public_key_of(k))};
}

// Records a failure and returns an empty string, so later comparisons fail instead of
// dereferencing an error.
std::string signed_pack(const std::string& text, const Keys& k) {
  auto s = sign_pack(text, k.priv);
  EXPECT_TRUE(s) << s.error().message();
  return s ? *s : "";
}

// An error is recorded as a test failure; false is returned both for errors and for text that
// parsed but did not verify.
bool verifies(const std::string& text, const Keys& k) {
  auto v = verify_pack_signature(text, k.pub);
  EXPECT_TRUE(v) << v.error().message();
  return v && *v;
}

// Replaces only the first occurrence and flags a missing pattern, so a tamper row cannot silently
// check unchanged text.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(PackSigning, SignAndVerify) {
  const Keys a = keys(kSeedA), b = keys(kSeedB);
  const std::string text = pack_json();
  const std::string once = signed_pack(text, a);
  EXPECT_EQ(signed_pack(text, a), once);   // deterministic
  EXPECT_EQ(signed_pack(once, a), once);   // re-signing changes nothing
  EXPECT_TRUE(verifies(once, a));
  EXPECT_FALSE(verifies(once, b));
  EXPECT_FALSE(verifies(text, a));  // no signature

  // The content hash is the same before and after signing, so it leaves out the signature fields.
  auto before = SemanticPack::read_json(text), after = SemanticPack::read_json(once);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->content_hash(), after->content_hash());
  EXPECT_EQ(after->trust.signature_alg, "ed25519");
  EXPECT_EQ(after->trust.signature_state, SignatureState::Signed);
  ASSERT_TRUE(after->trust.signature);
  // A 64-byte signature in padded Base64 takes 22 groups of 4, that is 88 characters.
  EXPECT_EQ(after->trust.signature->size(), 88u);

  // Another key changes only the signature.
  auto other = SemanticPack::read_json(signed_pack(once, b));
  ASSERT_TRUE(other);
  EXPECT_NE(other->trust.signature, after->trust.signature);
  // With the old signature copied back the packs are equal, so re-signing with b replaced the
  // signature and changed nothing else.
  other->trust.signature = after->trust.signature;
  EXPECT_EQ(*other, *after);

  // The message: tag line, hash, id, schema version.
  EXPECT_EQ(pack_signing_message(*after, "H"), "marrowquill-semantic-pack-v0.3\nH\np1\n0.3\n");
}

// True rows show the edited field lies outside the signed message; false rows show the edit or the
// malformed signature is caught.
TEST(PackSigning, TamperTable) {
  const Keys a = keys(kSeedA);
  const std::string good = signed_pack(pack_json({{"trust", R"({"approval_state":"approved","signature_state":"unsigned","signed_by":"ops"})"}}), a);
  auto sig = SemanticPack::read_json(good)->trust.signature.value();
  struct Case {
    const char* what;
    std::string text;
    bool verifies;
  } cases[] = {
      {"definition text", replaced(good, "A definition", "Another"), false},
      {"approval state", replaced(good, R"("approval_state":"approved")", R"("approval_state":"candidate")"), false},
      {"pack id", replaced(good, R"("pack_id":"p1")", R"("pack_id":"p2")"), false},
      {"created_at", replaced(good, "2026-01-01T00:00:00+00:00", "2030-05-05T00:00:00+00:00"), true},
      {"signed_by", replaced(good, R"("signed_by":"ops")", R"("signed_by":"someone")"), true},
      {"state unsigned", replaced(good, R"("signature_state":"signed")", R"("signature_state":"unsigned")"), true},
      {"padding removed", replaced(good, sig, sig.substr(0, sig.size() - 2)), false},
      {"63 bytes", replaced(good, sig, base64_encode(base64_decode(sig)->substr(0, 63))), false},
      {"not Base64", replaced(good, sig, "!!!!"), false},
      {"state signed, no signature", replaced(good, R"(,"signature":")" + sig + "\"", ""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(verifies(c.text, a), c.verifies) << c.what;
  // A key of the wrong kind, or none, is false rather than an error.
  for (const std::string& key : {std::string(""), std::string("garbage"), a.priv}) {
    auto v = verify_pack_signature(good, key);
    ASSERT_TRUE(v);
    EXPECT_FALSE(*v);
  }
}

// Unparseable text is an InvalidPack error when signing and an error, not false, when verifying.
// Any key that is not a private-key PEM, the public key included, is a SigningKey error with the
// PKCS#8 parse prefix.
TEST(PackSigning, Errors) {
  const Keys a = keys(kSeedA);
  auto bad_pack = sign_pack("{", a.priv);
  ASSERT_FALSE(bad_pack);
  EXPECT_EQ(bad_pack.error().kind, PackArgumentError::Kind::InvalidPack);
  EXPECT_FALSE(verify_pack_signature("{", a.pub));
  for (const std::string& key : {std::string(""), std::string("garbage"), a.pub}) {
    auto s = sign_pack(pack_json(), key);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, PackArgumentError::Kind::SigningKey);
    EXPECT_TRUE(s.error().message().starts_with("KeyParseError(\"PKCS#8 ASN.1 error: ")) << s.error().message();
  }
  // The full text for an empty key fixes how the parse error is quoted.
  auto quoted = sign_pack(pack_json(), "");
  EXPECT_EQ(quoted.error().message(), "KeyParseError(\"PKCS#8 ASN.1 error: not a PEM document\")");
}

}  // namespace
}  // namespace mq::pack
