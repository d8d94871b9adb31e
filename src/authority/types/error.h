// The one error of the authority subsystem: a kind from a closed list, what
// was refused and the names it concerns, a retry flag and an optional
// operator hint. Every text is built from the table in error.cpp and shown
// as "[kind] message".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::authority {

enum class AuthorityErrorKind : uint8_t {
  InvalidAuthorityEnvironment,
  InvalidPolicyPack,
  FactTrustViolation,
  SourceUnavailable,
  InvalidTransform,
  SpecificityConflict,
  AmbiguousCompatibilityLowering,
  TracePersistenceFailure,
  MissingConfigError,
  ParseError,
  SchemaError,
  UnsupportedKindError,
  MissingCredentialError,
  PolicyParseError,
  PolicyEvaluationError,
  InvalidReloadError,
  ConflictingSpecificityProfileError,
  InvalidFactSourceError,
  InvalidTransformError,
  ResolverSemanticsHashMismatch,
  PackHashMismatch,
  InvalidRequest,
  ConflictResolutionError,
};
inline constexpr size_t kAuthorityErrorKindCount = 23;

std::string_view kind_name(AuthorityErrorKind k);

struct AuthorityError {
  // What was refused: one text each in the table of error.cpp, which also
  // gives the kind shown with it. Fields: s = subject, t = target, v = value,
  // d = detail (the message of a reader below). Problems without a note have
  // none.
  enum class Problem : uint8_t {
    // Building the environment
    FactSourceIdRequired,
    TransformImpure,             // s: the transform's id
    TransformKeyFormat,          // s: the key "{id}@{version}"
    PackUnreadable,              // d: the pack reader's message
    PackIdRequired,
    PackVersionRequired,         // s: the pack's id
    PolicyIdRequired,
    OverrideWithoutSpec,         // s: the policy's id
    PackSemanticsUnsupported,    // s: the pack's id; t: its semantics version; v: the supported one
    LoweringVersionRequired,
    // Validation
    SourceWithoutPaths,          // s: the source's id
    TransformImpureInRegistry,   // s: the transform's id
    CompilerSemanticsMismatch,   // s: the held version; t: the configured one (so for the four below)
    CompilerCompatibilityMismatch,
    AuditorCompatibilityMismatch,
    ResolverSemanticsMismatch,
    ResolverCompatibilityMismatch,
    IncompatibleProfiles,        // s: the pack's id; t: the resolver's profile id
    UnknownPermissionAllows,
    UnknownProhibitionAllows,
    UnknownObligationAllows,
    UnknownOverrideAllows,
    // Evaluation
    NotValidated,
    RequestIdRequired,
    ActorIdRequired,
    OperationRequired,
    ResourceIdOrTypeRequired,
    TransformNotRegistered,      // s: the key
    IncomparableSpecificity,     // s, t: the first two undominated policies' ids
    TracePersistence,
  };
  static constexpr size_t kProblemCount = static_cast<size_t>(Problem::TracePersistence) + 1;

  AuthorityErrorKind kind = AuthorityErrorKind::InvalidAuthorityEnvironment;
  Problem problem{};
  std::string subject;
  std::string target;
  std::string value;
  std::string detail;
  bool retryable = false;
  std::optional<std::string> operator_action_hint;

  // `problem` with the kind the table gives it; trace persistence comes
  // back retryable, with its operator hint.
  static AuthorityError make(Problem problem, std::string subject = {}, std::string target = {},
                             std::string value = {});
  static AuthorityError with_detail(Problem problem, std::string detail);
  // "Transform '{transform}' invalid: " and the reason's text.
  static AuthorityError invalid_transform(std::string_view transform, Problem reason);
  static AuthorityError trace_persistence() { return make(Problem::TracePersistence); }

  // "[" + kind + "] " + the problem's text with its fields
  std::string message() const;
};

// The reasons a transform is refused, as `invalid_transform` takes them.
namespace msg {
inline constexpr auto kTransformMustBePure = AuthorityError::Problem::TransformImpure;
inline constexpr auto kImpureInRegistry = AuthorityError::Problem::TransformImpureInRegistry;
inline constexpr auto kTransformKeyFormat = AuthorityError::Problem::TransformKeyFormat;
inline constexpr auto kTransformNotRegistered = AuthorityError::Problem::TransformNotRegistered;
}  // namespace msg

}  // namespace mq::authority
