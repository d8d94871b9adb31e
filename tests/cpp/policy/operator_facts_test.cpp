/*
 * Checks operator_facts against plain double comparisons. Each comparison operator must have a
 * swapped and a negated partner, each its own inverse, that agree with the arithmetic on sample
 * values. A table fixes the family predicates and the flattens flag reported for a spread of
 * operators.
 */
#include "policy/operator_facts.h"

#include <gtest/gtest.h>

#include <array>

namespace mq {
namespace {

// The six comparisons on two numbers, written out here so that the table's
// swapped and negated rows are checked against what they claim.
bool holds(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Equal: return a == b;
    case BinaryOp::NotEqual: return a != b;
    case BinaryOp::GreaterThan: return a > b;
    case BinaryOp::LessThan: return a < b;
    case BinaryOp::GreaterThanOrEqual: return a >= b;
    case BinaryOp::LessThanOrEqual: return a <= b;
    // Only comparisons reach holds, so any other operator fails the test here.
    default: ADD_FAILURE() << "not a comparison"; return false;
  }
}

TEST(OperatorFacts, SwappedAndNegatedComparisonsMeanWhatTheySay) {
  const std::array<double, 4> values{-1.5, 0.0, 2.0, 2.0};
  // Every operator index below kBinaryOpCount is checked. Swapped and negated partners must exist
  // exactly when the operator compares values.
  for (size_t i = 0; i < kBinaryOpCount; ++i) {
    const auto op = static_cast<BinaryOp>(i);
    const auto& facts = operator_facts(op);
    ASSERT_EQ(facts.swapped.has_value(), compares_values(op)) << i;
    ASSERT_EQ(facts.negated.has_value(), compares_values(op)) << i;
    if (!compares_values(op)) continue;
    // Applying swap twice, or negation twice, must return the starting operator.
    EXPECT_EQ(operator_facts(*facts.swapped).swapped, op);
    EXPECT_EQ(operator_facts(*facts.negated).negated, op);
    for (double a : values)
      for (double b : values) {
        // Pairs include equal values, such as 2.0 with 2.0, where strict and non-strict operators
        // split. Swapping must keep the truth value with the arguments reversed, so LessThan(a, b)
        // must match its partner on (b, a).
        EXPECT_EQ(holds(op, a, b), holds(*facts.swapped, b, a)) << i << ' ' << a << ' ' << b;
        // Negation must flip the truth value on every pair, so the partner of LessThan must behave
        // as >= here.
        EXPECT_NE(holds(op, a, b), holds(*facts.negated, a, b)) << i << ' ' << a << ' ' << b;
      }
  }
}

// Rows fix the families: Equal and NotEqual test both values and texts, orderings test only
// values, and Contains and EndsWith test only texts. And, Plus, Multiply and the two equality
// operators flatten, while Minus does not.
TEST(OperatorFacts, FamiliesAnswerTheTestsTheEvaluatorsAsk) {
  struct Case {
    BinaryOp op;
    bool values, texts, ordering, flattens;
  };
  const Case cases[] = {
      {BinaryOp::Equal, true, true, false, true},        {BinaryOp::NotEqual, true, true, false, true},
      {BinaryOp::LessThan, true, false, true, false},    {BinaryOp::GreaterThanOrEqual, true, false, true, false},
      {BinaryOp::Contains, false, true, false, false},   {BinaryOp::EndsWith, false, true, false, false},
      {BinaryOp::Matches, false, false, false, false},   {BinaryOp::And, false, false, false, true},
      {BinaryOp::Plus, false, false, false, true},       {BinaryOp::Minus, false, false, false, false},
      {BinaryOp::Multiply, false, false, false, true},   {BinaryOp::Before, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compares_values(c.op), c.values) << static_cast<int>(c.op);
    EXPECT_EQ(tests_texts(c.op), c.texts) << static_cast<int>(c.op);
    EXPECT_EQ(is_ordering(c.op), c.ordering) << static_cast<int>(c.op);
    EXPECT_EQ(operator_facts(c.op).flattens, c.flattens) << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace mq
