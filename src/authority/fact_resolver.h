// The first half of an evaluation: facts taken from the request's context,
// and the trust verdict on every supplied fact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authority/allowed_paths.h"
#include "authority/enums.h"
#include "authority/types/fact.h"
#include "authority/types/fact_source.h"
#include "support/ed25519.h"
#include "support/expected.h"
#include "support/json_value.h"
#include "support/time.h"

namespace mq::authority {

struct FactTrustDecision {
  std::string fact_path;
  std::vector<SourceClass> required_sources;  // the registered source's class, or empty
  SourceClass observed_source = SourceClass::UnknownSource;
  bool trusted = false;
  std::string reason;  // "trusted" or the failed check
  std::optional<std::string> evidence_ref;
};

// A registered source with its public key read and its allowed paths
// indexed once, when the source is registered, so that no fact reads or
// checks the key again or tries every allowed path.
struct RegisteredSource {
  explicit RegisteredSource(FactSource s);

  FactSource source;
  AllowedPaths allowed_paths;  // source.allowed_paths, indexed
  // Empty when the source names no key; else the key, or why it is refused.
  std::optional<Expected<ed25519::PublicKey, ed25519::KeyError>> key;
};

// Looks a registered source up by id.
class SourceLookup {
 public:
  virtual ~SourceLookup() = default;
  virtual const RegisteredSource* find_source(std::string_view id) const = 0;
};

// Every non-object member of an object `context`, walked depth first with
// keys in byte order, as a CallerSupplied fact from "caller" observed `now`,
// marked as coming from the context.
std::vector<FactEnvelope> flatten_context_facts(const json::Value& context, const DateTime& now);

// Whether an allowed path admits a fact path: equal; or it ends with "." and
// prefixes the path; or the path continues it after a ".". (A source asks
// all its paths at once through AllowedPaths.)
bool path_allowed(std::string_view allowed, std::string_view path);

// The bytes a signer signs for a fact: the tag line "marrowquill-fact/v1",
// then path, compact value (keys in byte order), source_id and observed_at
// (RFC 3339, "+00:00", shortest exact fraction), each followed by "\n".
inline constexpr std::string_view kFactSigningTag = "marrowquill-fact/v1";
std::string fact_signing_message(const FactEnvelope& fact);

// Checks the fact's signature with a source's key as read from its PEM
// text: empty when it verifies, else the failure text ("public key parse
// error: ...", "base64 decode error: ...", "invalid signature format",
// "signature does not verify").
std::optional<std::string> verify_fact_signature(const FactEnvelope& fact,
                                                 const Expected<ed25519::PublicKey, ed25519::KeyError>& key);

// An evidence reference that is empty or renders as nothing (white space,
// controls, default-ignorable characters) names nothing.
bool has_evidence_ref(const FactEnvelope& fact);

// How far past the evaluation's clock a fact's observed_at may lie (clocks
// of sources drift); a fact observed later than that is not trusted.
inline constexpr int64_t kFutureObservationSeconds = 5 * 60;

// The verdict on one supplied fact at `now`. A fact whose signature was
// checked against its source's key comes back with `signature_verified`.
FactTrustDecision judge_fact(FactEnvelope& fact, const SourceLookup& sources, const DateTime& now);

}  // namespace mq::authority
