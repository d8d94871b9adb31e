// Enumerations of semantic packs and their validation, each with its JSON
// names. Order is fixed: the ordinal is the sort key and the Python integer
// value.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/named_enum.h"

namespace mq::pack {

// Each ROW pairs an enumerator with its JSON name, and the row order sets the ordinals: Candidate
// 0, Approved 1, Rejected 2. Every enum below follows this pattern. Inserting, removing or
// reordering a row shifts the ordinals of every later row, which changes how stored values sort
// and which integer the Python side sees. Only appending at the end of a row list keeps existing
// ordinals. The quoted names are the text written to and read from JSON, so renaming one changes
// every document that uses it.
#define MQ_APPROVAL_STATE_ROWS(ROW) ROW(Candidate, "candidate") ROW(Approved, "approved") ROW(Rejected, "rejected")
// Each enum is declared from its row list through this one macro, so an enumerator and its JSON
// name are always added or removed together in a single row.
MQ_NAMED_ENUM(ApprovalState, MQ_APPROVAL_STATE_ROWS)

#define MQ_SIGNATURE_STATE_ROWS(ROW) \
  ROW(Unsigned, "unsigned") ROW(Signed, "signed") ROW(InvalidSignature, "invalid_signature")
MQ_NAMED_ENUM(SignatureState, MQ_SIGNATURE_STATE_ROWS)

#define MQ_CONCEPT_KIND_ROWS(ROW) \
  ROW(Entity, "entity") ROW(Resource, "resource") ROW(Role, "role") ROW(Flow, "flow") ROW(Policy, "policy") \
  ROW(Metric, "metric") ROW(Dimension, "dimension") ROW(Unit, "unit") ROW(External, "external")
MQ_NAMED_ENUM(ConceptKind, MQ_CONCEPT_KIND_ROWS)

#define MQ_CONCEPT_STATUS_ROWS(ROW) \
  ROW(Active, "active") ROW(Proposed, "proposed") ROW(Deprecated, "deprecated") ROW(Rejected, "rejected") \
  ROW(ExternalOnly, "external_only")
MQ_NAMED_ENUM(ConceptStatus, MQ_CONCEPT_STATUS_ROWS)

#define MQ_ALIAS_STATUS_ROWS(ROW) \
  ROW(Approved, "approved") ROW(Deprecated, "deprecated") ROW(Ambiguous, "ambiguous") ROW(Blocked, "blocked")
MQ_NAMED_ENUM(AliasStatus, MQ_ALIAS_STATUS_ROWS)

#define MQ_REVIEW_DECISION_ROWS(ROW) \
  ROW(Approve, "approve") ROW(Reject, "reject") ROW(Deprecate, "deprecate") ROW(MergeInto, "merge_into") \
  ROW(SplitRequired, "split_required") ROW(NeedsDefinition, "needs_definition") ROW(NeedsOwner, "needs_owner") \
  ROW(MinorAmendmentNoSemanticChange, "minor_amendment_no_semantic_change")
MQ_NAMED_ENUM(ReviewDecision, MQ_REVIEW_DECISION_ROWS)

#define MQ_VALIDATION_MODE_ROWS(ROW) ROW(Off, "off") ROW(Warn, "warn") ROW(Strict, "strict")
MQ_NAMED_ENUM(ValidationMode, MQ_VALIDATION_MODE_ROWS)

#define MQ_UNKNOWN_CONCEPT_POLICY_ROWS(ROW) ROW(Ignore, "ignore") ROW(Warning, "warning") ROW(Error, "error")
MQ_NAMED_ENUM(UnknownConceptPolicy, MQ_UNKNOWN_CONCEPT_POLICY_ROWS)

#define MQ_DEPRECATED_CONCEPT_POLICY_ROWS(ROW) \
  ROW(Allow, "allow") ROW(Warn, "warn") ROW(ErrorInStrict, "error_in_strict") ROW(ErrorAlways, "error_always")
MQ_NAMED_ENUM(DeprecatedConceptPolicy, MQ_DEPRECATED_CONCEPT_POLICY_ROWS)

#define MQ_SEMANTIC_TRUTH_ROWS(ROW) ROW(Valid, "valid") ROW(Invalid, "invalid") ROW(Unknown, "unknown")
MQ_NAMED_ENUM(SemanticTruth, MQ_SEMANTIC_TRUTH_ROWS)

#define MQ_DIAGNOSTIC_SEVERITY_ROWS(ROW) \
  ROW(Error, "error") ROW(Warning, "warning") ROW(Info, "info") ROW(Hint, "hint")
MQ_NAMED_ENUM(DiagnosticSeverity, MQ_DIAGNOSTIC_SEVERITY_ROWS)

#define MQ_SEMANTIC_VALIDATION_STATUS_ROWS(ROW) \
  ROW(Passed, "passed") ROW(Failed, "failed") ROW(Unknown, "unknown") ROW(Blocked, "blocked")
MQ_NAMED_ENUM(SemanticValidationStatus, MQ_SEMANTIC_VALIDATION_STATUS_ROWS)

#define MQ_SEMANTIC_DIAGNOSTIC_CODE_ROWS(ROW) \
  ROW(UnknownConcept, "unknown_concept") ROW(DeprecatedConcept, "deprecated_concept") \
  ROW(AmbiguousConcept, "ambiguous_concept") ROW(AmbiguousAlias, "ambiguous_alias") \
  ROW(AliasConflict, "alias_conflict") ROW(RejectedConcept, "rejected_concept") \
  ROW(ProposedConcept, "proposed_concept") ROW(InvalidRelation, "invalid_relation") \
  ROW(InvalidPredicate, "invalid_predicate") ROW(UnknownMetric, "unknown_metric") \
  ROW(UnknownDimension, "unknown_dimension") ROW(UnknownUnit, "unknown_unit") \
  ROW(UnitMismatch, "unit_mismatch") ROW(DimensionMismatch, "dimension_mismatch") \
  ROW(MissingDefinition, "missing_definition") ROW(MissingOwner, "missing_owner") \
  ROW(DuplicateCanonicalName, "duplicate_canonical_name") ROW(DuplicateConceptId, "duplicate_concept_id") \
  ROW(UnreviewedConcept, "unreviewed_concept") ROW(PackUnavailable, "pack_unavailable") \
  ROW(PackSchemaMismatch, "pack_schema_mismatch") ROW(PackVersionMismatch, "pack_version_mismatch") \
  ROW(PackHashMismatch, "pack_hash_mismatch") ROW(PackUnsigned, "pack_unsigned") \
  ROW(PackSignatureInvalid, "pack_signature_invalid") ROW(PackSetConflict, "pack_set_conflict") \
  ROW(MappingRequired, "mapping_required") ROW(MeaningVersionNotBumped, "meaning_version_not_bumped") \
  ROW(MeaningVersionBaselineMissing, "meaning_version_baseline_missing") \
  ROW(AmbiguousAliasGroup, "ambiguous_alias_group")
MQ_NAMED_ENUM(SemanticDiagnosticCode, MQ_SEMANTIC_DIAGNOSTIC_CODE_ROWS)
// "Passed", "Failed", "Unknown", "Blocked": the enumerator as written.
inline std::string_view display_name(SemanticValidationStatus s) {
  // The cast ordinal indexes the name table directly, so s must be one of the four declared
  // enumerators. Passed reads entry 0 and Blocked reads entry 3. This capitalized form is separate
  // from the lowercase JSON names in the rows above; changing the row order changes which display
  // text each value gets.
  return kSemanticValidationStatusPythonNames[static_cast<size_t>(s)];
}

}  // namespace mq::pack
