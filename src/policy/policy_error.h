// Why the policy layer refused an expression, a policy text or an
// evaluation: a kind, the names and values it concerns, and one message
// built from the table in policy_error.cpp, so callers can branch on the
// kind and every text of the layer lives in one place.
#pragma once

#include <cstdint>
#include <string>

#include "support/expected.h"

namespace mq {

struct PolicyError {
  // Fields: s = subject, t = target, v = value (compact JSON text unless
  // said otherwise), d = detail (the message of the layer below: decimal,
  // time, units, JSON reader, pattern). Kinds without a note have none.
  enum class Kind : uint8_t {
    // Reading policies and building expressions
    InvalidJson,               // d: the JSON reader's positioned message
    InvalidIntervalBound,      // s: "start" or "end"; d: the time parser's message
    IntervalReversed,
    // Expansion
    NestingTooDeep,            // v: the level limit
    UnknownCollection,         // s: the variable's name
    InvalidCollection,
    GroupKeyNotLiteral,
    GroupKeyNotScalar,         // v: the key
    OperandNotOfType,          // s: "Left" or "Right"; t: "numeric", "boolean" or "string"
    DivisionByZero,
    // Decimals
    InvalidDecimal,            // d: the decimal parser's message
    DecimalArithmetic,         // d: the decimal type's message (overflow, ...)
    UnrepresentableNumber,     // v: the float as plain decimal text
    // Aggregation
    MissingAggregateField,     // s: the function's name ("SUM", ...)
    ProjectionNotLiteral,
    QuantityValueNotString,
    WindowOutOfRange,          // v: the duration
    InvalidWindowUnit,         // s: the window's unit
    // Run-time values, quantities and units
    RegistryLock,              // d: the system error's text
    UnitLookup,                // d: the unit registry's or converter's message
    NotRuntimeResolvable,
    ExpectedLiteral,
    ExpectedString,
    ExpectedNumeric,           // v: the value
    QuantityUnitNotString,     // v: the unit member
    InvalidQuantityValue,      // d: the value member's own error message
    IncompleteQuantityObject,
    InvalidCastOperand,        // d: the operand's own error message
    CastNonNumeric,            // v: the value; t: the target unit
    UnknownTargetUnit,         // t: the target unit; d: the registry's message
    UnknownUnit,               // s: the unit; d: the registry's message
    CastDimensionMismatch,     // s, t: the units; v, d: their dimensions as displayed
    UnitConversionFailed,      // d: the converter's message
    UnitlessVersusUnit,        // s: the right operand's unit
    UnitVersusUnitless,        // s: the left operand's unit
    InvalidUnit,               // s: the unit; d: the registry's message
    // Evaluation
    AggregationInBooleanContext,
    ArithmeticInBooleanContext,
    NegateInBooleanContext,
    DuringNotImplemented,
    PatternNotFound,           // s: the pattern's name; t: the policy's namespace
    PatternFailed,             // s: the pattern's name; d: the matcher's message
    TimestampUnparsable,       // s: "left" or "right"; v: the text (raw); d: the time parser's message
    ExpectedBooleanLiteral,    // v: the literal
    ExpectedBooleanFromCast,   // v: the cast's value
    ExpectedBooleanMember,     // s: "object.member"; v: the value in debug form
    LiteralInBooleanContext,   // s: "quantity", "time" or "interval"
    QuantityToBoolean,
    TemporalToBoolean,         // s: "time" or "interval"
    UnexpandedVariable,        // s: the variable's name
    NotExpanded,               // s: "group_by", "quantifier", "aggregation" or "aggregation comprehension"
    RoleReferenceOutsideApplication,
  };
  static constexpr size_t kKindCount = static_cast<size_t>(Kind::RoleReferenceOutsideApplication) + 1;

  Kind kind = Kind::InvalidJson;
  std::string subject;
  std::string target;
  std::string value;
  std::string detail;

  // The display text, e.g. "Unknown collection: widgets".
  std::string message() const;
};

template <class T>
using PolicyExpected = Expected<T, PolicyError>;
using PolicyStatus = Expected<void, PolicyError>;

// The error of a lower layer's text, kept as the detail of `kind`.
inline Unexpected<PolicyError> policy_failure(PolicyError::Kind kind, std::string detail) {
  PolicyError error;
  error.kind = kind;
  error.detail = std::move(detail);
  return unexpected(std::move(error));
}

}  // namespace mq
