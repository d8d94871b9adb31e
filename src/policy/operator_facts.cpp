#include "policy/operator_facts.h"

#include <iterator>

namespace mq {
namespace {

using F = OperatorFamily;

// In operator order.
constexpr OperatorFacts kOperators[] = {
    {BinaryOp::And, true, F::Logical},
    {BinaryOp::Or, true, F::Logical},
    {BinaryOp::Equal, true, F::Equality},
    {BinaryOp::NotEqual, true, F::Equality},
    {BinaryOp::GreaterThan, true, F::Ordering},
    {BinaryOp::LessThan, true, F::Ordering},
    {BinaryOp::GreaterThanOrEqual, true, F::Ordering},
    {BinaryOp::LessThanOrEqual, true, F::Ordering},
    {BinaryOp::Plus, true, F::Arithmetic},
    {BinaryOp::Minus, true, F::Arithmetic},
    {BinaryOp::Multiply, true, F::Arithmetic},
    {BinaryOp::Divide, true, F::Arithmetic},
    {BinaryOp::Contains, true, F::Text},
    {BinaryOp::StartsWith, true, F::Text},
    {BinaryOp::EndsWith, true, F::Text},
    {BinaryOp::Matches, false, F::Pattern},
    {BinaryOp::HasRole, false, F::Role},
    {BinaryOp::Before, false, F::Temporal},
    {BinaryOp::After, false, F::Temporal},
    {BinaryOp::During, false, F::Temporal},
};
static_assert(std::size(kOperators) == kBinaryOpCount);
constexpr bool in_operator_order() {
  for (size_t i = 0; i < std::size(kOperators); ++i)
    if (static_cast<size_t>(kOperators[i].op) != i) return false;
  return true;
}
static_assert(in_operator_order());

}  // namespace

const OperatorFacts& operator_facts(BinaryOp op) { return kOperators[static_cast<size_t>(op)]; }

bool folds_literal_operands(BinaryOp op) { return operator_facts(op).folds; }

}  // namespace mq
