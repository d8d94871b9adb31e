// Checking a supplied fact's Ed25519 signature against its source's key.
#include "authority/fact_resolver.h"
#include "support/base64.h"
#include "support/ed25519.h"

namespace mq::authority {

std::optional<std::string> verify_fact_signature(const FactEnvelope& fact, std::string_view public_key_pem) {
  auto key = ed25519::read_public_key_pem(public_key_pem);
  if (!key) return "public key parse error: " + key.error().message();
  if (!fact.signature) return std::string("missing signature");
  auto bytes = base64_decode(*fact.signature);
  if (!bytes) return "base64 decode error: " + bytes.error().message();
  if (bytes->size() != ed25519::kSignatureSize) return std::string("invalid signature format");
  if (!ed25519::verify(*key, fact_signing_message(fact), *bytes)) return std::string("signature does not verify");
  return std::nullopt;
}

}  // namespace mq::authority
