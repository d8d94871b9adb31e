/*
 * Keeps one constant row of facts per binary operator and answers each lookup by indexing the
 * table with the operator's enum value. Two compile-time checks hold the table to the enum: the
 * row count must equal kBinaryOpCount, and each row's op must equal its own index. Adding,
 * removing or reordering a BinaryOp without matching the table therefore fails to build, instead
 * of handing back another operator's facts. folds_literal_operands is a read of the folds column
 * of that lookup.
 */
#include "policy/operator_facts.h"

#include <iterator>

namespace mq {
namespace {

using F = OperatorFamily;

// In operator order: operator, folds, family, flattens, swapped, negated.
constexpr OperatorFacts kOperators[] = {
    {BinaryOp::And, true, F::Logical, true, std::nullopt, std::nullopt},
    {BinaryOp::Or, true, F::Logical, true, std::nullopt, std::nullopt},
    {BinaryOp::Equal, true, F::Equality, true, BinaryOp::Equal, BinaryOp::NotEqual},
    {BinaryOp::NotEqual, true, F::Equality, true, BinaryOp::NotEqual, BinaryOp::Equal},
    {BinaryOp::GreaterThan, true, F::Ordering, false, BinaryOp::LessThan, BinaryOp::LessThanOrEqual},
    {BinaryOp::LessThan, true, F::Ordering, false, BinaryOp::GreaterThan, BinaryOp::GreaterThanOrEqual},
    {BinaryOp::GreaterThanOrEqual, true, F::Ordering, false, BinaryOp::LessThanOrEqual, BinaryOp::LessThan},
    {BinaryOp::LessThanOrEqual, true, F::Ordering, false, BinaryOp::GreaterThanOrEqual, BinaryOp::GreaterThan},
    {BinaryOp::Plus, true, F::Arithmetic, true, std::nullopt, std::nullopt},
    {BinaryOp::Minus, true, F::Arithmetic, false, std::nullopt, std::nullopt},
    {BinaryOp::Multiply, true, F::Arithmetic, true, std::nullopt, std::nullopt},
    {BinaryOp::Divide, true, F::Arithmetic, false, std::nullopt, std::nullopt},
    {BinaryOp::Contains, true, F::Text, false, std::nullopt, std::nullopt},
    {BinaryOp::StartsWith, true, F::Text, false, std::nullopt, std::nullopt},
    {BinaryOp::EndsWith, true, F::Text, false, std::nullopt, std::nullopt},
    {BinaryOp::Matches, false, F::Pattern, false, std::nullopt, std::nullopt},
    {BinaryOp::HasRole, false, F::Role, false, std::nullopt, std::nullopt},
    {BinaryOp::Before, false, F::Temporal, false, std::nullopt, std::nullopt},
    {BinaryOp::After, false, F::Temporal, false, std::nullopt, std::nullopt},
    {BinaryOp::During, false, F::Temporal, false, std::nullopt, std::nullopt},
};
// One row per enumerator; a missing or extra row stops the build here.
static_assert(std::size(kOperators) == kBinaryOpCount);
// Checks every row against its position, e.g. row 4 must be GreaterThan, so that indexing by the
// enum value finds the right row.
constexpr bool in_operator_order() {
  for (size_t i = 0; i < std::size(kOperators); ++i)
    if (static_cast<size_t>(kOperators[i].op) != i) return false;
  return true;
}
static_assert(in_operator_order());

}  // namespace

// Direct indexing with no search; `op` must be one of the BinaryOp enumerators, whose values run 0
// to kBinaryOpCount - 1.
const OperatorFacts& operator_facts(BinaryOp op) { return kOperators[static_cast<size_t>(op)]; }

bool folds_literal_operands(BinaryOp op) { return operator_facts(op).folds; }

}  // namespace mq
