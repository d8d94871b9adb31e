// The one error of the authority subsystem: a message, a kind from a closed
// list, a retry flag and an optional operator hint. Shown as "[kind] message".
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

// Fixed message texts, used verbatim by construction, validation and evaluation.
namespace msg {
inline constexpr std::string_view kNotValidated = "Environment not validated. Call validate() first.";
inline constexpr std::string_view kLoweringVersionRequired = "Compatibility lowering version is required";
inline constexpr std::string_view kUnknownPermissionAllow = "Unknown permission must not default to Allow";
inline constexpr std::string_view kUnknownProhibitionAllow = "Unknown prohibition must not default to Allow";
inline constexpr std::string_view kUnknownObligationAllow = "Unknown obligation must not default to Allow";
inline constexpr std::string_view kUnknownOverrideAllow = "Unknown override must not default to Allow";
inline constexpr std::string_view kFailedToParsePack = "Failed to parse pack: ";
inline constexpr std::string_view kPackIdRequired = "Pack id is required";
inline constexpr std::string_view kPolicyIdRequired = "policy_id is required";
inline constexpr std::string_view kFactSourceIdRequired = "Fact source id is required";
inline constexpr std::string_view kTransformMustBePure =
    "Transform must be pure (no network, filesystem, clock, random, side effects, or global state access)";
inline constexpr std::string_view kImpureInRegistry = "Impure transform found in registry";
inline constexpr std::string_view kTransformKeyFormat = "Transform key must be in format id@version";
inline constexpr std::string_view kTransformNotRegistered = "Transform not registered";
inline constexpr std::string_view kRequestIdRequired = "request_id is required";
inline constexpr std::string_view kActorIdRequired = "actor.id is required";
inline constexpr std::string_view kOperationRequired = "operation is required";
inline constexpr std::string_view kResourceIdOrType = "resource must include at least id or type";
inline constexpr std::string_view kTracePersistence =
    "Trace persistence failed: Cannot confirm high-impact decision without trace persistence";
inline constexpr std::string_view kTracePersistenceHint = "Check evidence sink availability and retry";
}  // namespace msg

struct AuthorityError {
  std::string text;
  AuthorityErrorKind kind = AuthorityErrorKind::InvalidAuthorityEnvironment;
  bool retryable = false;
  std::optional<std::string> operator_action_hint;

  static AuthorityError make(AuthorityErrorKind kind, std::string message);  // `new`
  static AuthorityError environment(std::string message);
  static AuthorityError invalid_request(std::string message);
  // "Transform '{transform}' invalid: {reason}"
  static AuthorityError invalid_transform(std::string_view transform, std::string_view reason);
  // The one retryable error, with its operator hint.
  static AuthorityError trace_persistence();

  // "[" + kind + "] " + message
  std::string message() const;
};

}  // namespace mq::authority
