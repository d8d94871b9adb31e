/*
 * Turns a PolicyError into its display text. message() picks the template at the kind's index in
 * kTexts and fills {s}, {t}, {v} and {d} from subject, target, value and detail through
 * fill_message. The table must follow the order of PolicyError::Kind. The static_assert checks
 * only the count, so each new kind's text has to go at the same position as its enumerator.
 */
#include "policy/policy_error.h"

#include <string_view>

#include "support/message_template.h"

namespace mq {
namespace {

// One text per kind, in the order of PolicyError::Kind: {s} is the subject,
// {t} the target, {v} the value, {d} the detail.
constexpr std::string_view kTexts[] = {
    // Reading policies and building expressions
    "{d}",
    "Invalid {s} timestamp: {d}",
    "Start time must be before or equal to end time",
    // Expansion
    "Expression nesting exceeds {v} levels",
    "Unknown collection: {s}",
    "Collection expression must be a variable or array literal",
    "Group key must evaluate to a literal",
    "Group key must be a string, number, bool, or null literal, got {v}",
    "{s} operand is not {t}",
    "Division by zero",
    // Decimals
    "{d}",
    "{d}",
    "Unable to represent {v} as Decimal",
    // Aggregation
    "{s} requires a field specification",
    "Projection in aggregation comprehension must reduce to a literal",
    "Quantity value must be a string",
    "Window duration {v} exceeds supported range",
    "Invalid window unit '{s}' in aggregation window",
    // Run-time values, quantities and units
    "Failed to lock unit registry: {d}",
    "{d}",
    "Expected a runtime-resolvable expression (literal, member access, or aggregation)",
    "Expected literal value",
    "Expected string value",
    "Expected numeric value, got: {v}",
    "Expected __quantity_unit to be string, got: {v}",
    "Invalid __quantity_value: {d}",
    "Quantity object must include both __quantity_value and __quantity_unit",
    "Invalid cast operand: {d}",
    "Cannot cast non-numeric value {v} to {t}",
    "Unknown target unit '{t}': {d}",
    "Unknown unit '{s}': {d}",
    "Cannot cast from '{s}' ({v}) to '{t}' ({d})",
    "Unit conversion failed: {d}",
    "Cannot compare unitless value to quantity with unit '{s}'",
    "Cannot compare quantity with unit '{s}' to unitless value",
    "Invalid unit '{s}': {d}",
    // Evaluation
    "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)",
    "Arithmetic operations not supported in boolean context",
    "Negate operator not supported in boolean context",
    "'during' operator requires interval semantics which are not yet implemented. Use 'before' and 'after' for "
    "timestamp comparisons.",
    "Pattern '{s}' not found in namespace '{t}'",
    "Pattern '{s}' failed to evaluate: {d}",
    "Failed to parse {s} timestamp '{v}': {d}",
    "Expected boolean literal, got: {v}",
    "Expected boolean from cast, got: {v}",
    "Expected boolean value for member '{s}', but found {v}",
    "Cannot evaluate {s} literal in boolean context",
    "Cannot convert quantity to boolean; compare against a threshold instead",
    "Cannot convert {s} to boolean; use temporal comparison operators",
    "Cannot evaluate unexpanded variable: {s}",
    "Cannot evaluate non-expanded {s}",
    "Cannot evaluate role reference outside application policy context",
};
// kKindCount is the last enumerator plus one, so a kind added without a text, or a text without a
// kind, stops the build.
static_assert(std::size(kTexts) == PolicyError::kKindCount, "one text per kind");

}  // namespace

// For example, OperandNotOfType with subject "Left" and target "numeric" gives "Left operand is
// not numeric". Fields a kind does not use are left empty.
std::string PolicyError::message() const {
  // The kind's enum value is its row in kTexts.
  const std::string_view text = kTexts[static_cast<size_t>(kind)];
  std::string out;
  fill_message(out, text, {{"s", subject}, {"t", target}, {"v", value}, {"d", detail}});
  return out;
}

}  // namespace mq
