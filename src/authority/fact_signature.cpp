// Checking a supplied fact's Ed25519 signature against its source's key.
#include "authority/fact_resolver.h"

#include <utility>

#include "support/base64.h"

namespace mq::authority {

// Builds `allowed_paths` from `source.allowed_paths`, which relies on `source` being declared
// before `allowed_paths` in the struct so that it is initialised first.
RegisteredSource::RegisteredSource(FactSource s) : source(std::move(s)), allowed_paths(source.allowed_paths) {
  // A PEM that fails to parse is kept as an error, so each fact from this source later reports the
  // parse failure.
  if (source.public_key_pem) key = ed25519::read_public_key_pem(*source.public_key_pem);
}

std::optional<std::string> verify_fact_signature(const FactEnvelope& fact,
                                                 const Expected<ed25519::PublicKey, ed25519::KeyError>& key) {
  // The key is checked first, so a broken key is reported even when the signature is also
  // malformed.
  if (!key) return "public key parse error: " + key.error().message();
  if (!fact.signature) return std::string("missing signature");
  auto bytes = base64_decode(*fact.signature);
  if (!bytes) return "base64 decode error: " + bytes.error().message();
  // A correctly decoded signature of the wrong length is rejected before any verification is
  // attempted.
  if (bytes->size() != ed25519::kSignatureSize) return std::string("invalid signature format");
  if (!ed25519::verify(*key, fact_signing_message(fact), *bytes)) return std::string("signature does not verify");
  return std::nullopt;
}

}  // namespace mq::authority
