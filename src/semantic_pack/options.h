// The settings a caller passes to concept resolution and graph validation.
#pragma once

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

  static json::ReadResult<ValidationOptions> read_json(std::string_view text);
};

const json::Record<ValidationOptions>& json_record(const ValidationOptions*);

}  // namespace mq::pack
