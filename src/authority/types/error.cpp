#include "authority/types/error.h"

#include <array>

namespace mq::authority {

namespace {
constexpr std::array<std::string_view, kAuthorityErrorKindCount> kKindNames = {
    "InvalidAuthorityEnvironment",
    "InvalidPolicyPack",
    "FactTrustViolation",
    "SourceUnavailable",
    "InvalidTransform",
    "SpecificityConflict",
    "AmbiguousCompatibilityLowering",
    "TracePersistenceFailure",
    "MissingConfigError",
    "ParseError",
    "SchemaError",
    "UnsupportedKindError",
    "MissingCredentialError",
    "PolicyParseError",
    "PolicyEvaluationError",
    "InvalidReloadError",
    "ConflictingSpecificityProfileError",
    "InvalidFactSourceError",
    "InvalidTransformError",
    "ResolverSemanticsHashMismatch",
    "PackHashMismatch",
    "InvalidRequest",
    "ConflictResolutionError",
};
}  // namespace

std::string_view kind_name(AuthorityErrorKind k) { return kKindNames[static_cast<size_t>(k)]; }

AuthorityError AuthorityError::make(AuthorityErrorKind kind, std::string message) {
  AuthorityError e;
  e.text = std::move(message);
  e.kind = kind;
  return e;
}

AuthorityError AuthorityError::environment(std::string message) {
  return make(AuthorityErrorKind::InvalidAuthorityEnvironment, std::move(message));
}

AuthorityError AuthorityError::invalid_request(std::string message) {
  return make(AuthorityErrorKind::InvalidRequest, std::move(message));
}

AuthorityError AuthorityError::invalid_transform(std::string_view transform, std::string_view reason) {
  std::string m = "Transform '";
  m += transform;
  m += "' invalid: ";
  m += reason;
  return make(AuthorityErrorKind::InvalidTransform, std::move(m));
}

AuthorityError AuthorityError::trace_persistence() {
  AuthorityError e = make(AuthorityErrorKind::TracePersistenceFailure, std::string(msg::kTracePersistence));
  e.retryable = true;
  e.operator_action_hint = std::string(msg::kTracePersistenceHint);
  return e;
}

std::string AuthorityError::message() const {
  std::string s = "[";
  s += kind_name(kind);
  s += "] ";
  s += text;
  return s;
}

}  // namespace mq::authority
