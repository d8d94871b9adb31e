/*
 * Maps each error problem to the kind it reports under, its retry flag and its message. Each
 * problem has one table row holding its kind and a text template. The message puts the kind name
 * in brackets, then fills the template's placeholders from the error's subject, target, value and
 * detail. Builders set only the fields a problem needs, and trace persistence failures alone are
 * marked retryable and given an operator hint.
 */
#include "authority/types/error.h"

#include <array>

#include "support/message_template.h"

namespace mq::authority {

namespace {
// Indexed by the kind's underlying value, so the names must follow the declaration order of
// AuthorityErrorKind.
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

using Kind = AuthorityErrorKind;

// A row of the problem table: the kind that errors of this problem report and their message
// template.
struct Entry {
  Kind kind;
  std::string_view text;
};

// One kind and text per problem, in the order of AuthorityError::Problem:
// {s} is the subject, {t} the target, {v} the value, {d} the detail.
constexpr Entry kTable[] = {
    // Building the environment
    {Kind::InvalidFactSourceError, "Fact source id is required"},
    {Kind::InvalidTransform,
     "Transform '{s}' invalid: Transform must be pure (no network, filesystem, clock, random, side effects, or global "
     "state access)"},
    {Kind::InvalidTransform, "Transform '{s}' invalid: Transform key must be in format id@version"},
    {Kind::InvalidPolicyPack, "Failed to parse pack: {d}"},
    {Kind::InvalidPolicyPack, "Pack id is required"},
    {Kind::InvalidPolicyPack, "Pack '{s}' version is required"},
    {Kind::PolicyParseError, "policy_id is required"},
    {Kind::PolicyParseError, "Override policy '{s}' must have override_spec"},
    {Kind::InvalidPolicyPack, "Pack '{s}' requires semantics '{t}' but '{v}' is supported"},
    {Kind::InvalidAuthorityEnvironment, "Compatibility lowering version is required"},
    // Validation
    {Kind::InvalidFactSourceError, "Source '{s}' must declare allowed_paths"},
    {Kind::InvalidTransform, "Transform '{s}' invalid: Impure transform found in registry"},
    {Kind::InvalidAuthorityEnvironment,
     "Compiler semantics version '{s}' does not match resolver semantics version '{t}'"},
    {Kind::InvalidAuthorityEnvironment,
     "Compiler compatibility version '{s}' does not match configured compatibility lowering version '{t}'"},
    {Kind::InvalidAuthorityEnvironment,
     "Compatibility auditor version '{s}' does not match configured compatibility lowering version '{t}'"},
    {Kind::InvalidAuthorityEnvironment,
     "Resolver semantics version '{s}' does not match configured semantics version '{t}'"},
    {Kind::InvalidAuthorityEnvironment,
     "Resolver compatibility version '{s}' does not match configured compatibility lowering version '{t}'"},
    {Kind::ConflictingSpecificityProfileError, "Packs '{s}' and '{t}' require incompatible specificity profiles"},
    {Kind::InvalidAuthorityEnvironment, "Unknown permission must not default to Allow"},
    {Kind::InvalidAuthorityEnvironment, "Unknown prohibition must not default to Allow"},
    {Kind::InvalidAuthorityEnvironment, "Unknown obligation must not default to Allow"},
    {Kind::InvalidAuthorityEnvironment, "Unknown override must not default to Allow"},
    // Evaluation
    {Kind::InvalidAuthorityEnvironment, "Environment not validated. Call validate() first."},
    {Kind::InvalidRequest, "request_id is required"},
    {Kind::InvalidRequest, "actor.id is required"},
    {Kind::InvalidRequest, "operation is required"},
    {Kind::InvalidRequest, "resource must include at least id or type"},
    {Kind::InvalidTransform, "Transform '{s}' invalid: Transform not registered"},
    {Kind::SpecificityConflict, "Incomparable specificity between '{s}' and '{t}'"},
    {Kind::TracePersistenceFailure,
     "Trace persistence failed: Cannot confirm high-impact decision without trace persistence"},
};
// Adding a problem without a row here, or a row without a problem, stops the build.
static_assert(std::size(kTable) == AuthorityError::kProblemCount, "one entry per problem");

constexpr std::string_view kTracePersistenceHint = "Check evidence sink availability and retry";

}  // namespace

std::string_view kind_name(AuthorityErrorKind k) { return kKindNames[static_cast<size_t>(k)]; }

// The kind is looked up from the problem's row, so several problems can share one kind, as the
// InvalidTransform rows do. Arguments left out stay empty in the message.
AuthorityError AuthorityError::make(Problem problem, std::string subject, std::string target, std::string value) {
  AuthorityError e;
  e.kind = kTable[static_cast<size_t>(problem)].kind;
  e.problem = problem;
  e.subject = std::move(subject);
  e.target = std::move(target);
  e.value = std::move(value);
  // A decision that could not be recorded may be asked for again.
  if (problem == Problem::TracePersistence) {
    // No other problem sets the retry flag or the hint here.
    e.retryable = true;
    e.operator_action_hint = std::string(kTracePersistenceHint);
  }
  return e;
}

// Subject, target and value stay empty; the detail feeds {d}, as in the pack parse row.
AuthorityError AuthorityError::with_detail(Problem problem, std::string detail) {
  AuthorityError e = make(problem);
  e.detail = std::move(detail);
  return e;
}

// The transform key becomes the subject in {s}, and `reason` chooses which transform row applies.
AuthorityError AuthorityError::invalid_transform(std::string_view transform, Problem reason) {
  return make(reason, std::string(transform));
}

std::string AuthorityError::message() const {
  // The template comes from the problem's row, while the bracketed name comes from the stored
  // kind.
  const std::string_view text = kTable[static_cast<size_t>(problem)].text;
  const std::string_view kind_text = kind_name(kind);
  std::string out;
  out += '[';
  out += kind_text;
  out += "] ";
  // For example, subject "p1" and target "p2" on the incomparable-specificity row give
  // "[SpecificityConflict] Incomparable specificity between 'p1' and 'p2'".
  fill_message(out, text, {{"s", subject}, {"t", target}, {"v", value}, {"d", detail}});
  return out;
}

}  // namespace mq::authority
