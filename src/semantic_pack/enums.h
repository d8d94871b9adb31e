// Enumerations of semantic packs and their validation, with their JSON
// names. Order is fixed: the ordinal is the sort key and the Python integer
// value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mq::pack {

enum class ApprovalState : uint8_t { Candidate, Approved, Rejected };
enum class SignatureState : uint8_t { Unsigned, Signed, InvalidSignature };
enum class ConceptKind : uint8_t { Entity, Resource, Role, Flow, Policy, Metric, Dimension, Unit, External };
enum class ConceptStatus : uint8_t { Active, Proposed, Deprecated, Rejected, ExternalOnly };
enum class AliasStatus : uint8_t { Approved, Deprecated, Ambiguous, Blocked };
enum class ReviewDecision : uint8_t {
  Approve,
  Reject,
  Deprecate,
  MergeInto,
  SplitRequired,
  NeedsDefinition,
  NeedsOwner,
  MinorAmendmentNoSemanticChange,
};
enum class ValidationMode : uint8_t { Off, Warn, Strict };
enum class UnknownConceptPolicy : uint8_t { Ignore, Warning, Error };
enum class DeprecatedConceptPolicy : uint8_t { Allow, Warn, ErrorInStrict, ErrorAlways };
enum class SemanticTruth : uint8_t { Valid, Invalid, Unknown };
enum class DiagnosticSeverity : uint8_t { Error, Warning, Info, Hint };
enum class SemanticValidationStatus : uint8_t { Passed, Failed, Unknown, Blocked };
enum class SemanticDiagnosticCode : uint8_t {
  UnknownConcept,
  DeprecatedConcept,
  AmbiguousConcept,
  AmbiguousAlias,
  AliasConflict,
  RejectedConcept,
  ProposedConcept,
  InvalidRelation,
  InvalidPredicate,
  UnknownMetric,
  UnknownDimension,
  UnknownUnit,
  UnitMismatch,
  DimensionMismatch,
  MissingDefinition,
  MissingOwner,
  DuplicateCanonicalName,
  DuplicateConceptId,
  UnreviewedConcept,
  PackUnavailable,
  PackSchemaMismatch,
  PackVersionMismatch,
  PackHashMismatch,
  PackUnsigned,
  PackSignatureInvalid,
  PackSetConflict,
  MappingRequired,
  MeaningVersionNotBumped,
  MeaningVersionBaselineMissing,
  AmbiguousAliasGroup,
};

// JSON names, in ordinal order (found by the record kit through lookup).
inline constexpr std::string_view kApprovalStateNames[] = {"candidate", "approved", "rejected"};
inline constexpr std::string_view kSignatureStateNames[] = {"unsigned", "signed", "invalid_signature"};
inline constexpr std::string_view kConceptKindNames[] = {"entity", "resource", "role",      "flow",    "policy",
                                                         "metric", "dimension", "unit", "external"};
inline constexpr std::string_view kConceptStatusNames[] = {"active", "proposed", "deprecated", "rejected",
                                                           "external_only"};
inline constexpr std::string_view kAliasStatusNames[] = {"approved", "deprecated", "ambiguous", "blocked"};
inline constexpr std::string_view kReviewDecisionNames[] = {
    "approve",          "reject",      "deprecate", "merge_into", "split_required", "needs_definition",
    "needs_owner", "minor_amendment_no_semantic_change"};
inline constexpr std::string_view kValidationModeNames[] = {"off", "warn", "strict"};
inline constexpr std::string_view kUnknownConceptPolicyNames[] = {"ignore", "warning", "error"};
inline constexpr std::string_view kDeprecatedConceptPolicyNames[] = {"allow", "warn", "error_in_strict",
                                                                     "error_always"};
inline constexpr std::string_view kSemanticTruthNames[] = {"valid", "invalid", "unknown"};
inline constexpr std::string_view kDiagnosticSeverityNames[] = {"error", "warning", "info", "hint"};
inline constexpr std::string_view kSemanticValidationStatusNames[] = {"passed", "failed", "unknown", "blocked"};
inline constexpr std::string_view kSemanticDiagnosticCodeNames[] = {
    "unknown_concept",
    "deprecated_concept",
    "ambiguous_concept",
    "ambiguous_alias",
    "alias_conflict",
    "rejected_concept",
    "proposed_concept",
    "invalid_relation",
    "invalid_predicate",
    "unknown_metric",
    "unknown_dimension",
    "unknown_unit",
    "unit_mismatch",
    "dimension_mismatch",
    "missing_definition",
    "missing_owner",
    "duplicate_canonical_name",
    "duplicate_concept_id",
    "unreviewed_concept",
    "pack_unavailable",
    "pack_schema_mismatch",
    "pack_version_mismatch",
    "pack_hash_mismatch",
    "pack_unsigned",
    "pack_signature_invalid",
    "pack_set_conflict",
    "mapping_required",
    "meaning_version_not_bumped",
    "meaning_version_baseline_missing",
    "ambiguous_alias_group",
};

inline std::span<const std::string_view> json_enum_names(ApprovalState) { return kApprovalStateNames; }
inline std::span<const std::string_view> json_enum_names(SignatureState) { return kSignatureStateNames; }
inline std::span<const std::string_view> json_enum_names(ConceptKind) { return kConceptKindNames; }
inline std::span<const std::string_view> json_enum_names(ConceptStatus) { return kConceptStatusNames; }
inline std::span<const std::string_view> json_enum_names(AliasStatus) { return kAliasStatusNames; }
inline std::span<const std::string_view> json_enum_names(ReviewDecision) { return kReviewDecisionNames; }
inline std::span<const std::string_view> json_enum_names(ValidationMode) { return kValidationModeNames; }
inline std::span<const std::string_view> json_enum_names(UnknownConceptPolicy) { return kUnknownConceptPolicyNames; }
inline std::span<const std::string_view> json_enum_names(DeprecatedConceptPolicy) {
  return kDeprecatedConceptPolicyNames;
}
inline std::span<const std::string_view> json_enum_names(SemanticTruth) { return kSemanticTruthNames; }
inline std::span<const std::string_view> json_enum_names(DiagnosticSeverity) { return kDiagnosticSeverityNames; }
inline std::span<const std::string_view> json_enum_names(SemanticValidationStatus) {
  return kSemanticValidationStatusNames;
}
inline std::span<const std::string_view> json_enum_names(SemanticDiagnosticCode) {
  return kSemanticDiagnosticCodeNames;
}

// The JSON text of a diagnostic code.
inline std::string_view as_str(SemanticDiagnosticCode c) { return kSemanticDiagnosticCodeNames[static_cast<size_t>(c)]; }

// "Passed", "Failed", "Unknown", "Blocked".
inline std::string_view display_name(SemanticValidationStatus s) {
  constexpr std::string_view kNames[] = {"Passed", "Failed", "Unknown", "Blocked"};
  return kNames[static_cast<size_t>(s)];
}

}  // namespace mq::pack
