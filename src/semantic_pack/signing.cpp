/*
 * Builds the text an Ed25519 signature covers from a tag line, the pack's content hash, pack_id
 * and schema_version, then signs or checks it. sign_pack and verify_pack_signature read a pack
 * from JSON first and pass through any read error. The signed pack comes back as freshly
 * serialized JSON with its trust fields set.
 */
#include "semantic_pack/signing.h"

#include "semantic_pack/entry_points.h"
#include "support/base64.h"
#include "support/ed25519.h"

namespace mq::pack {

// The tag is part of every message, so changing its text breaks all existing signatures; the
// assert guards only its length.
static_assert(kSigningTag.size() == 31);

std::string pack_signing_message(const SemanticPack& pack, std::string_view content_hash) {
  std::string m;
  // The extra 3 are the newlines after the hash, pack_id and schema_version; the tag brings its
  // own.
  m.reserve(kSigningTag.size() + content_hash.size() + pack.pack_id.size() + pack.schema_version.size() + 3);
  m.append(kSigningTag);
  m.append(content_hash).push_back('\n');
  m.append(pack.pack_id).push_back('\n');
  m.append(pack.schema_version).push_back('\n');
  return m;
}

bool pack_signature_verifies(const SemanticPack& pack, std::string_view public_key_pem) {
  auto key = ed25519::read_public_key_pem(public_key_pem);
  if (!key || !pack.trust.signature) return false;
  auto signature = base64_decode(*pack.trust.signature);
  if (!signature || signature->size() != ed25519::kSignatureSize) return false;
  // sign_pack takes the content hash before it writes the trust fields, so a signed pack verifies
  // only while content_hash gives the same value with those fields set.
  return ed25519::verify(*key, pack_signing_message(pack, pack.content_hash()), *signature);
}

Expected<std::string, PackArgumentError> sign_pack(std::string_view pack_json, std::string_view private_key_pem) {
  auto pack = read_pack_argument(pack_json);
  if (!pack) return unexpected(std::move(pack.error()));
  auto key = ed25519::read_private_key_pem(private_key_pem);
  if (!key) return unexpected(PackArgumentError::of(PackArgumentError::Kind::SigningKey, key.error().message()));
  ed25519::Signature sig = ed25519::sign(*key, pack_signing_message(*pack, pack->content_hash()));
  pack->trust.signature = base64_encode(std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size()));
  pack->trust.signature_alg = "ed25519";
  pack->trust.signature_state = SignatureState::Signed;
  return pack->to_json();
}

Expected<bool, PackArgumentError> verify_pack_signature(std::string_view pack_json, std::string_view public_key_pem) {
  auto pack = read_pack_argument(pack_json);
  if (!pack) return unexpected(std::move(pack.error()));
  return pack_signature_verifies(*pack, public_key_pem);
}

}  // namespace mq::pack
