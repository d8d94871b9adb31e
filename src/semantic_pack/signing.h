// Ed25519 signatures over a pack's content hash.
#pragma once

#include <string>
#include <string_view>

#include "semantic_pack/pack.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"

namespace mq::pack {

// The first line of every signed message: 30 characters and a newline.
inline constexpr std::string_view kSigningTag = "marrowquill-semantic-pack-v0.3\n";

// Tag line, content hash, pack_id and schema_version, each ending in "\n".
std::string pack_signing_message(const SemanticPack& pack, std::string_view content_hash);

// Whether the pack's signature verifies under `public_key_pem`; any key,
// Base64 or length fault is false. Only the signature itself is consulted.
bool pack_signature_verifies(const SemanticPack& pack, std::string_view public_key_pem);

// The operations on texts. sign_pack fails for an unreadable pack
// (InvalidPack) or key (SigningKey); verify_pack_signature only for an
// unreadable pack.
Expected<std::string, PackArgumentError> sign_pack(std::string_view pack_json, std::string_view private_key_pem);
Expected<bool, PackArgumentError> verify_pack_signature(std::string_view pack_json, std::string_view public_key_pem);

}  // namespace mq::pack
