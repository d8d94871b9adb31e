/*
 * Builds the human-readable reason for each `LeanError` kind. `text` and `detail` are spliced in
 * only for the kinds that carry them; the other kinds have fixed wording. The result feeds the
 * documentation of obligations and the error reports of package building.
 */
#include "projection/lean/lean_error.h"

namespace mq::projection::lean {

// Only UnsupportedNumericLiteral and ExceedsScale read `detail`. For example, ExceedsScale with
// text "1.234" and detail "2" reads "decimal 1.234 exceeds shared scale 2". Empty `text` is
// spliced in as is: FreeVariable with no name gives "uses free variable `` (not auto-groundable)".
std::string LeanError::message() const {
  switch (kind) {
    case Kind::UnsupportedLiteral: return "unsupported literal " + text + " (not auto-groundable)";
    case Kind::TimeLiteral: return "uses a time literal (not auto-groundable)";
    case Kind::IntervalLiteral: return "uses an interval literal (not auto-groundable)";
    case Kind::FreeVariable: return "uses free variable `" + text + "` (not auto-groundable)";
    case Kind::GroupBy: return "uses group-by (not auto-groundable)";
    case Kind::Cast: return "uses a cast (not auto-groundable)";
    // Quantifier, UnsupportedOperator and MemberAccess end in "in v1", unlike the other
    // translation kinds.
    case Kind::Quantifier: return "uses quantifier " + text + " (not auto-groundable in v1)";
    case Kind::MemberAccess: return "references " + text + " (only Flow.quantity is auto-groundable in v1)";
    case Kind::Aggregation: return "uses aggregation (not auto-groundable)";
    case Kind::RoleReference: return "uses role reference (not auto-groundable outside application policy)";
    case Kind::UnsupportedExpression: return "unsupported expression";
    case Kind::BooleanOperands: return "boolean operator applied to non-propositions";
    case Kind::EqualityOperands: return "equality on mismatched or non-comparable operands";
    case Kind::OrderingOperands: return "ordering comparison on non-numeric operands";
    case Kind::ArithmeticOperands: return "arithmetic on non-numeric operands";
    case Kind::NegationOperand: return "negation of a non-proposition";
    case Kind::ArithmeticNegationOperand: return "arithmetic negation of a non-number";
    case Kind::UnsupportedOperator: return "uses operator " + text + " (not auto-groundable in v1)";
    case Kind::UnsupportedNumericLiteral: return "unsupported numeric literal " + text + ": " + detail;
    case Kind::GroundLiteral: return "unsupported literal " + text;
    case Kind::NoFlowBound: return "no flow bound";
    case Kind::GroundExpression: return "unsupported expression " + text;
    case Kind::ArithmeticOverflow: return "arithmetic overflow";
    case Kind::UnaryTypeError: return "type error in unary operator";
    case Kind::NotAProposition: return "expression is not a proposition";
    case Kind::FlowsUndeclared: return "references Flow.quantity but the model declares no flows";
    case Kind::ExceedsScale: return "decimal " + text + " exceeds shared scale " + detail;
    case Kind::ScaleTooLarge: return "scale " + text + " too large";
    case Kind::ScaledOverflow: return "scaled value of " + text + " overflows";
    case Kind::UnknownFlowParty: return "flow " + text + " references an unknown entity or resource";
    case Kind::UnknownRelationRole: return "relation " + text + " references an unknown role";
  }
  // Reached only when `kind` holds a value that matches none of the listed cases, for example one
  // cast from an integer; the message is then the bare `text`.
  return text;
}

}  // namespace mq::projection::lean
