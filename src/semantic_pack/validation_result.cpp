/*
 * Gives SemanticValidationResult the JSON field table that read_json and to_json both go through.
 * It also builds the starting result for a check against a single pack.
 */
#include "semantic_pack/validation_result.h"

namespace mq::pack {

const json::Record<SemanticValidationResult>& json_record(const SemanticValidationResult*) {
  using R = SemanticValidationResult;
  // Built once, on the first call, and shared by every read and write; evidence_ref is the only
  // entry not required.
  static const json::Record<R> r(
      "SemanticValidationResult",
      {
          json::required("status", &R::status),
          json::required("diagnostics", &R::diagnostics),
          json::required("pack_set_ref", &R::pack_set_ref),
          json::required("input_hash", &R::input_hash),
          json::required("validation_mode", &R::validation_mode),
          json::required("expected_hashes", &R::expected_hashes),
          json::required("unsigned_fixture_bypass_used", &R::unsigned_fixture_bypass_used),
          json::required("first_approved_version_bypass_used", &R::first_approved_version_bypass_used),
          json::optional("evidence_ref", &R::evidence_ref),
      });
  return r;
}

SemanticValidationResult SemanticValidationResult::for_pack_ref(const PackRef& pack_ref, ValidationMode mode) {
  SemanticValidationResult r;
  // A one-pack set takes that pack's content hash as its own hash and holds a copy of the
  // reference.
  r.pack_set_ref = PackSetRef{pack_ref.pack_content_hash, {pack_ref}};
  r.validation_mode = mode;
  return r;
}

json::ReadResult<SemanticValidationResult> SemanticValidationResult::read_json(std::string_view text) {
  return json::from_text<SemanticValidationResult>(text);
}

std::string SemanticValidationResult::to_json() const { return json::to_compact_text(*this); }

}  // namespace mq::pack
