// Enumerations of semantic packs and their validation. Order is fixed: the
// ordinal is the sort key and the Python integer value.
#pragma once

#include <cstdint>

namespace mq::pack {

enum class ApprovalState : uint8_t { Candidate, Approved, Rejected };
enum class SignatureState : uint8_t { Unsigned, Signed, InvalidSignature };
enum class ConceptKind : uint8_t { Entity, Resource, Role, Flow, Policy, Metric, Dimension, Unit, External };
enum class ConceptStatus : uint8_t { Active, Proposed, Deprecated, Rejected, ExternalOnly };
enum class AliasStatus : uint8_t { Approved, Deprecated, Ambiguous, Blocked };
enum class ValidationMode : uint8_t { Off, Warn, Strict };
enum class SemanticTruth : uint8_t { Valid, Invalid, Unknown };
enum class DiagnosticSeverity : uint8_t { Error, Warning, Info, Hint };
enum class SemanticValidationStatus : uint8_t { Passed, Failed, Unknown, Blocked };

}  // namespace mq::pack
