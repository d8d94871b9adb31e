// The result document of a graph validated against a pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/diagnostic.h"
#include "semantic_pack/enums.h"
#include "semantic_pack/references.h"
#include "support/json_record.h"

namespace mq::pack {

struct SemanticValidationResult {
  SemanticValidationStatus status = SemanticValidationStatus::Passed;
  std::vector<SemanticDiagnostic> diagnostics;
  PackSetRef pack_set_ref;
  std::string input_hash;
  ValidationMode validation_mode = ValidationMode::Warn;
  std::vector<ExpectedHashCheck> expected_hashes;
  bool unsigned_fixture_bypass_used = false;
  bool first_approved_version_bypass_used = false;
  std::optional<std::string> evidence_ref;

  // Passed, no findings, the one pack as the set, no input hash.
  static SemanticValidationResult for_pack_ref(const PackRef& pack_ref, ValidationMode mode);
  static json::ReadResult<SemanticValidationResult> read_json(std::string_view text);
  // Compact JSON; `evidence_ref` (and an absent `actual_hash`) left out.
  std::string to_json() const;
};

const json::Record<SemanticValidationResult>& json_record(const SemanticValidationResult*);

}  // namespace mq::pack
