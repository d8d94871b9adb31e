/*
 * Validates a semantic pack against itself and turns the outcome into a SemanticValidationResult.
 * validate_with_pack first applies an optional signature gate; if the gate fails, it returns a
 * Blocked result with one error. Otherwise it takes the pack's self-validation findings, sorts
 * them into a fixed order, orders each finding's suggestions and derives the status from the
 * validation mode. validate_graph_with_pack is the JSON-text form: it reads the pack, then the
 * options, and returns either the result's JSON or the first argument error.
 */
#include "semantic_pack/graph_validation.h"

#include <algorithm>
#include <tuple>

#include "semantic_pack/entry_points.h"
#include "semantic_pack/signing.h"
#include "support/content_hash.h"

namespace mq::pack {
namespace {

// Builds a result holding exactly one Error diagnostic with Invalid truth, tied to the pack's
// whole-document source ref. Its status is Blocked in every mode, so status_of is never consulted
// on this path.
SemanticValidationResult blocked(const SemanticPack& pack, const PackRef& pack_ref, ValidationMode mode,
                                 SemanticDiagnosticCode code, std::string message, std::string hint) {
  SemanticValidationResult r = SemanticValidationResult::for_pack_ref(pack_ref, mode);
  r.status = SemanticValidationStatus::Blocked;
  r.diagnostics.push_back(SemanticDiagnostic{code, DiagnosticSeverity::Error, SemanticTruth::Invalid,
                                             std::move(message), pack_source_ref(pack.pack_id), pack_ref, {},
                                             std::move(hint)});
  return r;
}

// Off always passes, even with errors. Otherwise any Error fails, and Unknown truth without an
// Error is judged by the mode.
SemanticValidationStatus status_of(const std::vector<SemanticDiagnostic>& diagnostics, ValidationMode mode) {
  if (mode == ValidationMode::Off) return SemanticValidationStatus::Passed;
  bool unknown = false;
  for (const SemanticDiagnostic& d : diagnostics) {
    // The first Error decides at once, so under Warn the findings [Unknown warning, Error] give
    // Failed, not Unknown.
    if (d.severity == DiagnosticSeverity::Error) return SemanticValidationStatus::Failed;
    unknown = unknown || d.semantic_truth == SemanticTruth::Unknown;
  }
  if (!unknown) return SemanticValidationStatus::Passed;
  // One Unknown warning and no Error gives Failed under Strict and Unknown under Warn or any other
  // non-Off mode.
  return mode == ValidationMode::Strict ? SemanticValidationStatus::Failed : SemanticValidationStatus::Unknown;
}

}  // namespace

SemanticValidationResult validate_with_pack(const SemanticPack& pack, std::string_view source,
                                            const ValidationOptions& options) {
  // Computed before the gate so that even a blocked result names the pack by its content hash.
  // content_hash copies and sorts the whole pack.
  const PackRef pack_ref = PackRef::for_pack(pack);
  // The test-fixture flag switches off both checks below, for signed and unsigned packs alike, and
  // require_signed_pack false skips them as well.
  if (options.require_signed_pack && !options.allow_unsigned_test_fixtures) {
    if (pack.trust.signature_state != SignatureState::Signed) {
      return blocked(pack, pack_ref, options.mode, SemanticDiagnosticCode::PackUnsigned,
                     "Pack '" + pack.pack_id + "' is unsigned but signature is required",
                     "Sign the pack or use --allow-unsigned-for-test-fixtures");
    }
    // Anyone can write "signed": the claim counts only with a signature
    // that verifies under the publisher's key.
    if (!pack_signature_verifies(pack, options.signing_public_key_pem)) {
      // Reached only when the pack claims Signed, so an unsigned pack is always reported as
      // PackUnsigned rather than as an invalid signature.
      return blocked(pack, pack_ref, options.mode, SemanticDiagnosticCode::PackSignatureInvalid,
                     "Pack '" + pack.pack_id + "' signature could not be verified",
                     "Pass the publisher's key as signing_public_key_pem or use --allow-unsigned-for-test-fixtures");
    }
  }
  SemanticValidationResult r = SemanticValidationResult::for_pack_ref(pack_ref, options.mode);
  // Findings start in the order self_validate found them; the stable sort below keeps that order
  // among findings with identical keys.
  r.diagnostics = pack.self_validate();
  std::stable_sort(r.diagnostics.begin(), r.diagnostics.end(),
                   [](const SemanticDiagnostic& a, const SemanticDiagnostic& b) {
                     // Order is by source uri, then start byte, then the code's text, then the
                     // message, all compared bytewise. Two findings at the same place thus sort by
                     // code name.
                     return std::tuple(std::string_view(a.source_ref.uri), a.source_ref.start_byte, as_str(a.code),
                                       std::string_view(a.message)) <
                            std::tuple(std::string_view(b.source_ref.uri), b.source_ref.start_byte, as_str(b.code),
                                       std::string_view(b.message));
                   });
  // Each finding's suggestions are put in order separately, after the findings themselves are
  // sorted.
  for (SemanticDiagnostic& d : r.diagnostics) order_suggestions(d.suggestions);
  r.status = status_of(r.diagnostics, options.mode);
  // The input hash depends only on the pack id and the source name, not on the pack's content or
  // the options.
  r.input_hash = canonical_json_hash(json::Object{{"pack_id", pack.pack_id}, {"source_uri", std::string(source)}});
  // Records the option as passed, whether or not the signature gate would have run.
  r.unsigned_fixture_bypass_used = options.allow_unsigned_test_fixtures;
  return r;
}

Expected<std::string, PackArgumentError> validate_graph_with_pack(std::string_view pack_json, std::string_view source,
                                               std::string_view options_json) {
  auto pack = read_pack_argument(pack_json);
  // read_pack_argument already yields a PackArgumentError, so its kind and text pass through
  // unchanged.
  if (!pack) return unexpected(std::move(pack.error()));
  auto options = ValidationOptions::read_json(options_json);
  // The options reader's message becomes the text of an InvalidOptions error.
  if (!options) return unexpected(PackArgumentError::of(PackArgumentError::Kind::InvalidOptions, options.error().message()));
  return validate_with_pack(*pack, source, *options).to_json();
}

}  // namespace mq::pack
