// The settings a caller passes to concept resolution and graph validation.
#pragma once

#include <string>
#include <string_view>

#include "semantic_pack/enums.h"
#include "support/json_record.h"

namespace mq::pack {

struct ValidationOptions {
  ValidationMode mode = ValidationMode::Warn;
  UnknownConceptPolicy unknown_concept_policy = UnknownConceptPolicy::Warning;
  DeprecatedConceptPolicy deprecated_policy = DeprecatedConceptPolicy::Warn;
  bool require_signed_pack = false;
  bool allow_unsigned_test_fixtures = false;
  // The publisher's Ed25519 key (SPKI PEM): a pack that claims to be signed
  // passes the signature gate only when its signature verifies under it.
  std::string signing_public_key_pem;

  static json::ReadResult<ValidationOptions> read_json(std::string_view text);
};

const json::Record<ValidationOptions>& json_record(const ValidationOptions*);

}  // namespace mq::pack
