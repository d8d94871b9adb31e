// An ordering test of many values against one quantity literal on its
// right, as the evaluators decide it leaf by leaf: the literal is converted
// into each unit the values carry once, not once per value.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "policy/evaluate.h"
#include "policy/expression.h"
#include "policy/operator_table.h"
#include "policy/policy_error.h"
#include "policy/runtime_value.h"
#include "support/json_value.h"

namespace mq {

class QuantityLiteralTest {
 public:
  // Whether this test decides `op` with `literal` as the right operand.
  static bool applies(BinaryOp op, const Expression& right);

  QuantityLiteralTest(BinaryOp op, const Expression& literal, const Graph& graph);

  // The truth of Binary(op, Literal(left), literal) in `logic`, or its
  // error, as evaluate_binary_leaf gives it.
  PolicyExpected<TriState> evaluate(Logic logic, const json::Value& left);

 private:
  // The literal's value in `unit` for each logic: the conversion's error
  // (two-valued) or none (three-valued) when it cannot be converted.
  struct InUnit {
    PolicyExpected<Decimal> two_valued = Decimal();
    std::optional<Decimal> three_valued;
  };
  PolicyExpected<const InUnit*> in_unit(const std::string& unit);

  BinaryOp op_;
  PolicyExpected<Quantity> literal_;
  std::map<std::string, InUnit, std::less<>> converted_;
};

}  // namespace mq
