// Every authority error text, built from its problem and fields.
#include <gtest/gtest.h>

#include <set>

#include "authority/types/error.h"

namespace mq::authority {
namespace {

using P = AuthorityError::Problem;

// Each row pairs a built error with its full expected text: a bracketed kind, then a fixed
// sentence with any fields inside single quotes. make takes zero, one, two or three fields
// depending on the problem. invalid_transform takes a transform key and a reason constant,
// with_detail takes free text, and trace_persistence takes nothing.
TEST(AuthorityErrorTable, EveryProblemsText) {
  // The table needs exactly one row per problem, because the loop fails on a repeated problem and
  // the final count must equal kProblemCount. The four invalid_transform rows share one text
  // prefix, so for the test to pass their reason constants must yield four distinct problems.
  const std::pair<AuthorityError, std::string_view> cases[] = {
      {AuthorityError::make(P::FactSourceIdRequired), "[InvalidFactSourceError] Fact source id is required"},
      {AuthorityError::invalid_transform("t", msg::kTransformMustBePure),
       "[InvalidTransform] Transform 't' invalid: Transform must be pure (no network, filesystem, clock, random, "
       "side effects, or global state access)"},
      {AuthorityError::invalid_transform("a@b@1", msg::kTransformKeyFormat),
       "[InvalidTransform] Transform 'a@b@1' invalid: Transform key must be in format id@version"},
      {AuthorityError::with_detail(P::PackUnreadable, "missing field `id` at line 1 column 2"),
       "[InvalidPolicyPack] Failed to parse pack: missing field `id` at line 1 column 2"},
      {AuthorityError::make(P::PackIdRequired), "[InvalidPolicyPack] Pack id is required"},
      {AuthorityError::make(P::PackVersionRequired, "core"), "[InvalidPolicyPack] Pack 'core' version is required"},
      {AuthorityError::make(P::PolicyIdRequired), "[PolicyParseError] policy_id is required"},
      {AuthorityError::make(P::OverrideWithoutSpec, "o"), "[PolicyParseError] Override policy 'o' must have override_spec"},
      {AuthorityError::make(P::PackSemanticsUnsupported, "core", "2.0", "1.0"),
       "[InvalidPolicyPack] Pack 'core' requires semantics '2.0' but '1.0' is supported"},
      {AuthorityError::make(P::LoweringVersionRequired),
       "[InvalidAuthorityEnvironment] Compatibility lowering version is required"},
      {AuthorityError::make(P::SourceWithoutPaths, "hr"), "[InvalidFactSourceError] Source 'hr' must declare allowed_paths"},
      {AuthorityError::invalid_transform("n", msg::kImpureInRegistry),
       "[InvalidTransform] Transform 'n' invalid: Impure transform found in registry"},
      {AuthorityError::make(P::CompilerSemanticsMismatch, "a", "b"),
       "[InvalidAuthorityEnvironment] Compiler semantics version 'a' does not match resolver semantics version 'b'"},
      {AuthorityError::make(P::CompilerCompatibilityMismatch, "a", "b"),
       "[InvalidAuthorityEnvironment] Compiler compatibility version 'a' does not match configured compatibility "
       "lowering version 'b'"},
      {AuthorityError::make(P::AuditorCompatibilityMismatch, "a", "b"),
       "[InvalidAuthorityEnvironment] Compatibility auditor version 'a' does not match configured compatibility "
       "lowering version 'b'"},
      {AuthorityError::make(P::ResolverSemanticsMismatch, "a", "b"),
       "[InvalidAuthorityEnvironment] Resolver semantics version 'a' does not match configured semantics version 'b'"},
      {AuthorityError::make(P::ResolverCompatibilityMismatch, "a", "b"),
       "[InvalidAuthorityEnvironment] Resolver compatibility version 'a' does not match configured compatibility "
       "lowering version 'b'"},
      {AuthorityError::make(P::IncompatibleProfiles, "core", "default"),
       "[ConflictingSpecificityProfileError] Packs 'core' and 'default' require incompatible specificity profiles"},
      {AuthorityError::make(P::UnknownPermissionAllows),
       "[InvalidAuthorityEnvironment] Unknown permission must not default to Allow"},
      {AuthorityError::make(P::UnknownProhibitionAllows),
       "[InvalidAuthorityEnvironment] Unknown prohibition must not default to Allow"},
      {AuthorityError::make(P::UnknownObligationAllows),
       "[InvalidAuthorityEnvironment] Unknown obligation must not default to Allow"},
      {AuthorityError::make(P::UnknownOverrideAllows),
       "[InvalidAuthorityEnvironment] Unknown override must not default to Allow"},
      {AuthorityError::make(P::NotValidated),
       "[InvalidAuthorityEnvironment] Environment not validated. Call validate() first."},
      {AuthorityError::make(P::RequestIdRequired), "[InvalidRequest] request_id is required"},
      {AuthorityError::make(P::ActorIdRequired), "[InvalidRequest] actor.id is required"},
      {AuthorityError::make(P::OperationRequired), "[InvalidRequest] operation is required"},
      {AuthorityError::make(P::ResourceIdOrTypeRequired), "[InvalidRequest] resource must include at least id or type"},
      {AuthorityError::invalid_transform("ghost@1", msg::kTransformNotRegistered),
       "[InvalidTransform] Transform 'ghost@1' invalid: Transform not registered"},
      {AuthorityError::make(P::IncomparableSpecificity, "p1", "p2"),
       "[SpecificityConflict] Incomparable specificity between 'p1' and 'p2'"},
      {AuthorityError::trace_persistence(),
       "[TracePersistenceFailure] Trace persistence failed: Cannot confirm high-impact decision without trace "
       "persistence"},
  };
  // Problems seen so far, used to catch a repeated row and to count coverage at the end.
  std::set<P> seen;
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message(), text);
    // Only the trace persistence problem may be retryable. Every other row must have retryable
    // false; streaming the text names the failing row.
    EXPECT_EQ(error.retryable, error.problem == P::TracePersistence) << text;
    // The operator hint follows the same rule: present only for trace persistence, absent for
    // every other problem.
    EXPECT_EQ(error.operator_action_hint.has_value(), error.problem == P::TracePersistence) << text;
    // insert returns false in second when the problem is already in the set, so a duplicated row
    // fails here with its own text.
    EXPECT_TRUE(seen.insert(error.problem).second) << text;
  }
  // With no duplicates, a set of size kProblemCount means each problem has exactly one row.
  EXPECT_EQ(seen.size(), AuthorityError::kProblemCount);
}

// Fields go into the text verbatim. Braces are never read as placeholders, and an empty field
// still gets its surrounding quotes.
TEST(AuthorityErrorTable, FieldsAreInsertedAsGiven) {
  // A name that looks like a placeholder stays as it is.
  EXPECT_EQ(AuthorityError::make(P::IncomparableSpecificity, "{t}", "{s}{d}").message(),
            "[SpecificityConflict] Incomparable specificity between '{t}' and '{s}{d}'");
  // An empty pack name yields '' rather than dropping the quotes or the word.
  EXPECT_EQ(AuthorityError::make(P::PackVersionRequired, "").message(), "[InvalidPolicyPack] Pack '' version is required");
  // A lone opening brace in detail text passes through unchanged instead of being treated as an
  // unfinished placeholder.
  EXPECT_EQ(AuthorityError::with_detail(P::PackUnreadable, "{").message(), "[InvalidPolicyPack] Failed to parse pack: {");
}

}  // namespace
}  // namespace mq::authority
