// Why a policy expression has no closed Lean term or ground value, and the
// failures of building the Lean package. Each kind's message is built in
// one place, `message()`.
#pragma once

#include <cstdint>
#include <string>

namespace mq::projection::lean {

struct LeanError {
  enum class Kind : uint8_t {
    // Translation to a Lean term
    UnsupportedLiteral,  // text: the literal as compact JSON
    TimeLiteral,
    IntervalLiteral,
    FreeVariable,  // text: the name
    GroupBy,
    Cast,
    Quantifier,    // text: the quantifier word
    MemberAccess,  // text: "object.member"
    Aggregation,
    RoleReference,
    UnsupportedExpression,
    BooleanOperands,
    EqualityOperands,
    OrderingOperands,
    ArithmeticOperands,
    NegationOperand,
    ArithmeticNegationOperand,
    UnsupportedOperator,       // text: the operator's name
    UnsupportedNumericLiteral,  // text: the literal, detail: the decimal failure
    // Ground evaluation
    GroundLiteral,     // text: the literal as compact JSON
    NoFlowBound,
    GroundExpression,  // text: the expression's debug text
    ArithmeticOverflow,
    UnaryTypeError,
    // Deciding a policy
    NotAProposition,
    FlowsUndeclared,
    // Scaling to the shared scale
    ExceedsScale,      // text: the decimal, detail: the scale
    ScaleTooLarge,     // text: the scale
    ScaledOverflow,    // text: the decimal
    // The package
    UnknownFlowParty,     // text: the flow's id
    UnknownRelationRole,  // text: the relation's name
  };
  Kind kind = Kind::UnsupportedExpression;
  std::string text;
  std::string detail;

  static LeanError of(Kind kind, std::string text = {}, std::string detail = {}) {
    LeanError e;
    e.kind = kind;
    e.text = std::move(text);
    e.detail = std::move(detail);
    return e;
  }

  std::string message() const;
};

}  // namespace mq::projection::lean
