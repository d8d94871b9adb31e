/*
 * Turns an AiError into the text shown to the user. message() switches on the kind and uses only
 * the fields that kind needs (what, value, detail), so callers build errors with AiError::of and
 * never format text themselves.
 */
#include "projection/ai_error.h"

namespace mq::ai {

std::string AiError::message() const {
  switch (kind) {
    case Kind::InvalidRecipe:
      return "invalid recipe: " + detail;
    case Kind::SplitSum:
      // value already holds the sum as text, so it is printed exactly as the caller formatted it;
      // value "0.9" gives "split ratios must sum to 1.0, got 0.9".
      return "split ratios must sum to 1.0, got " + value;
    case Kind::SplitRange:
      return "split ratio out of range: " + value;
    case Kind::UnknownValue:
      // All three fields are used here; what "format", value "xml", detail "json, csv" gives
      // "unknown format 'xml' (supported: json, csv)".
      return "unknown " + what + " '" + value + "' (supported: " + detail + ")";
    case Kind::InvalidIdentifier:
      return what + " '" + value + "' is not a valid " + detail +
             " identifier (letters, digits, and underscore; must not start with a digit)";
    case Kind::ThresholdRange:
      return what + " out of range: " + value + " (expected 0.0..=1.0)";
    case Kind::InvalidAuthorityConfig:
      return "invalid authority config: " + detail;
    case Kind::AuthorityCreate:
      return "failed to create authority environment: " + detail;
    case Kind::AuthorityValidation:
      return "authority environment validation failed: " + detail;
    case Kind::AuthorityEvaluation:
      return "authority evaluation failed for " + what + ": " + detail;
    // Only what is read; value and detail are ignored for this kind.
    case Kind::RequiresAuthority:
      return what +
             " requires resolver-grounded labels: provide an authority environment via --authority-config or "
             "the recipe's 'authority_config' field";
    case Kind::NoDecisiveCase:
      return what +
             " projection requires at least one decisive authority case (allow/deny/escalate); the provided "
             "authority environment produced only 'unknown' tuples";
    // This kind reads no field at all, so an error built with AiError::of(Kind::NoPolicyAction) is
    // enough.
    case Kind::NoPolicyAction:
      return "baml projection requires at least one authority policy action; the provided authority environment "
             "declares none";
    case Kind::ReservedPythonName:
      return what + " '" + value + "' is a reserved Python name (keyword or a name the generated " + detail +
             " uses)";
    case Kind::BamlFunctionCase:
      return what + " '" + value + "' is not a valid BAML function name (must start with an upper-case letter)";
    case Kind::ReservedBamlName:
      return what + " '" + value + "' is a reserved BAML name (a class or enum the generated files declare)";
    case Kind::BamlClientName:
      return what + " '" + value + "' is a reserved BAML name (the LLM client the generated files name)";
    case Kind::BamlScalarName:
      return what + " '" + value + "' is a reserved BAML name (a scalar type name)";
    case Kind::BamlCliReservedName:
      return what + " '" + value + "' is a reserved BAML name (baml-cli reserves it)";
  }
  // Reached only when kind holds a number outside the enumerators, since every listed case
  // returns; the raw detail is then the whole message.
  return detail;
}

}  // namespace mq::ai
