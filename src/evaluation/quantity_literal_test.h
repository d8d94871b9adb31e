// An ordering test of many values against one quantity literal, as the
// evaluators decide it leaf by leaf. With the literal on the right it is
// converted into each unit the values carry once, not once per value; with
// it on the left each value is converted into the literal's unit, and the
// two units are looked up once per unit met. A value a quantity column
// holds is read from the column, its unit's lookups kept by unit number.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "evaluation/reference/evaluate.h"
#include "policy/expression.h"
#include "evaluation/operator_truth.h"
#include "policy/policy_error.h"
#include "evaluation/quantity_column.h"
#include "evaluation/runtime_value.h"
#include "support/decimal_bound.h"
#include "support/json_value.h"
#include "units/exact_conversion.h"
#include "units/unit.h"

namespace mq {

class QuantityLiteralTest {
 public:
  // Whether this test decides `op` with `literal` as one operand.
  static bool applies(BinaryOp op, const Expression& literal);

  QuantityLiteralTest(BinaryOp op, const Expression& literal, const Graph& graph, bool literal_left = false);

  // The truth of Binary(op, Literal(value), literal) (the literal first
  // when it is on the left) in `logic`, or its error, as
  // evaluate_binary_leaf gives it.
  PolicyExpected<TriState> evaluate(Logic logic, const json::Value& value);
  // The same for the quantity `column` holds at `position` (held there),
  // each of its units looked up once.
  PolicyExpected<TriState> evaluate(Logic logic, const AttributeQuantityColumn& column, uint32_t position);

  // Whether a value held as the double `d` is a plain number whose decimal
  // reads (a finite number of magnitude below 10^28).
  static bool plain(double d) { return d > -1e28 && d < 1e28; }
  // The outcome for every plain number whose decimal reads, when it does
  // not depend on the number: the literal has a unit, or fails to read.
  // None when it is a plain number itself.
  const std::optional<PolicyExpected<TriState>>& against_plain(Logic logic);

 private:
  // The literal's value in `unit` for each logic: the conversion's error
  // (two-valued) or none (three-valued) when it cannot be converted.
  struct InUnit {
    PolicyExpected<Decimal> two_valued = Decimal();
    std::optional<Decimal> three_valued;
    std::optional<DecimalBound> bound;  // the converted literal, when it converts
  };
  PolicyExpected<const InUnit*> in_unit(const std::string& unit);

  // The literal on the left: a value in `unit` and the literal's unit as
  // the registry holds them, or the error of looking either up.
  // Where a value converts exactly (see ExactConversion) and the literal
  // converts exactly the other way, into `back`, the test compares the
  // value with `back` instead of converting it: the same truth.
  struct Units {
    PolicyExpected<std::pair<Unit, Unit>> units = std::pair<Unit, Unit>();
    std::optional<ExactConversion> exact;
    std::optional<DecimalBound> back;
  };
  PolicyExpected<const Units*> units_from(const std::string& unit);
  PolicyExpected<TriState> evaluate_left(Logic logic, const json::Value& value);

  // What a unit of the column compares through, looked up on first use:
  // the registry's refusal, or the literal in that unit (literal on the
  // right) or both units (literal on the left); neither for the literal's
  // own unit.
  struct ColumnUnit {
    bool looked_up = false;
    std::optional<PolicyError> error;
    const InUnit* in = nullptr;
    const Units* units = nullptr;
  };
  const ColumnUnit& column_unit(const AttributeQuantityColumn& column, uint16_t index) {
    if (column_ == &column && column_units_[index].looked_up) return column_units_[index];
    return look_up(column, index);
  }
  const ColumnUnit& look_up(const AttributeQuantityColumn& column, uint16_t index);

  // The outcomes that need no conversion, `l` and `r` the test's operands
  // in order: neither has a unit, one has, or both have the same; none
  // when their units differ.
  std::optional<PolicyExpected<TriState>> without_conversion(const Quantity& l, const Quantity& r,
                                                             bool two_valued) const;
  // `value` against the literal brought into the value's unit.
  PolicyExpected<TriState> against(const InUnit& in, const Decimal& value, bool two_valued) const;
  // The literal (on the left) against `value` brought into its unit.
  PolicyExpected<TriState> against(const Units& units, const Decimal& value, bool two_valued) const;

  // The truth of `op` for operands ordered as `order` (left <=> right),
  // read from the answers for less, equal and greater.
  bool holds(std::strong_ordering order) const { return truths_[(order > 0) - (order < 0) + 1]; }

  BinaryOp op_;
  bool truths_[3];
  PolicyExpected<Quantity> literal_;
  std::optional<DecimalBound> literal_bound_;
  bool literal_left_;
  // Each kept by: a unit's name alone (the literal is the test's own).
  std::map<std::string, InUnit, std::less<>> converted_;
  std::map<std::string, Units, std::less<>> units_;
  const AttributeQuantityColumn* column_ = nullptr;
  std::vector<ColumnUnit> column_units_;
  std::optional<PolicyExpected<TriState>> plain_[2];
  bool plain_known_[2] = {false, false};
};

}  // namespace mq
