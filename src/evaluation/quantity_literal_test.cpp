/*
 * Decides an ordering comparison (<, >, <=, >=) between many values and one quantity literal, read
 * once when the test is built. Each comparison runs in two-valued logic, where failures are
 * errors, or in three-valued logic, where most failures become Unknown. Each evaluate entry point
 * first settles the cases that need no conversion. The rest are converted through records cached
 * by unit name: in_unit converts the literal into the value's unit when the literal is on the
 * right, and units_from prepares the value-to-literal conversion when it is on the left. The
 * column path keeps pointers into those caches, one per column unit number; the pointers stay
 * valid because std::map never moves its nodes.
 */
#include "evaluation/quantity_literal_test.h"

#include <utility>

#include "evaluation/registry_lock.h"
#include "policy/operator_facts.h"
#include "support/json_write.h"
#include "units/convert.h"

namespace mq {

using Kind = PolicyError::Kind;

namespace {

TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

}  // namespace

// Equality operators and literals of any other kind are refused.
bool QuantityLiteralTest::applies(BinaryOp op, const Expression& literal) {
  return is_ordering(op) && literal.kind() == ExprKind::QuantityLiteral;
}

// A literal that fails to read keeps its error in literal_, which only evaluations that need the
// literal report, and literal_bound_ is then left empty.
QuantityLiteralTest::QuantityLiteralTest(BinaryOp op, const Expression& literal, const Graph& graph,
                                         bool literal_left)
    : op_(op), literal_(quantity_operand(literal, graph)), literal_left_(literal_left) {
  if (literal_) literal_bound_.emplace(literal_->value);
  // truths_ holds the operator's answer for less, equal and greater, in the order holds() indexes
  // them; for GreaterThanOrEqual it is {false, true, true}.
  const std::strong_ordering orders[] = {std::strong_ordering::less, std::strong_ordering::equal,
                                         std::strong_ordering::greater};
  for (size_t i = 0; i < 3; ++i) {
    const std::strong_ordering order = orders[i];
    // applies() admits the four orderings only.
    switch (op_) {
      case BinaryOp::GreaterThan: truths_[i] = order > 0; break;
      case BinaryOp::LessThan: truths_[i] = order < 0; break;
      case BinaryOp::GreaterThanOrEqual: truths_[i] = order >= 0; break;
      default: truths_[i] = order <= 0;  // LessThanOrEqual
    }
  }
}

// Cached per value unit, conversion failures included, so each unit is converted at most once;
// only a failure to lock the registry returns before caching, and the next call tries again. Needs
// a literal that read with a unit.
PolicyExpected<const QuantityLiteralTest::InUnit*> QuantityLiteralTest::in_unit(const std::string& unit) {
  if (auto it = converted_.find(unit); it != converted_.end()) return &it->second;
  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  InUnit in;
  const Quantity& q = *literal_;
  // The literal is converted out of its own unit into the value's; a failed lookup or conversion
  // puts the error in two_valued and leaves three_valued and bound empty.
  auto right_unit = (*registry)->get_unit(*q.unit);
  auto left_unit = (*registry)->get_unit(unit);
  if (!right_unit) {
    in.two_valued = unexpected(PolicyError{.kind = Kind::InvalidUnit, .subject = *q.unit,
                                           .detail = right_unit.error().message()});
  } else if (!left_unit) {
    in.two_valued =
        unexpected(PolicyError{.kind = Kind::InvalidUnit, .subject = unit, .detail = left_unit.error().message()});
  } else if (auto converted = convert_quantity(q.value, **right_unit, **left_unit); !converted) {
    in.two_valued = policy_failure(Kind::UnitConversionFailed, converted.error().message());
  } else {
    in.two_valued = *converted;
    in.three_valued = *converted;
    in.bound.emplace(*converted);
  }
  return &converted_.emplace(unit, std::move(in)).first->second;
}

// Cached by the value's unit like in_unit, with only a registry-lock failure left uncached; `from`
// is the value's unit and `to` the literal's, the direction against() converts values.
PolicyExpected<const QuantityLiteralTest::Units*> QuantityLiteralTest::units_from(const std::string& unit) {
  if (auto it = units_.find(unit); it != units_.end()) return &it->second;
  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  Units in;
  const std::string& literal_unit = *literal_->unit;
  auto from = (*registry)->get_unit(unit);
  auto to = (*registry)->get_unit(literal_unit);
  if (!from) {
    in.units = unexpected(PolicyError{.kind = Kind::InvalidUnit, .subject = unit, .detail = from.error().message()});
  } else if (!to) {
    in.units =
        unexpected(PolicyError{.kind = Kind::InvalidUnit, .subject = literal_unit, .detail = to.error().message()});
  } else {
    in.units = std::pair(**from, **to);
    // The literal brought back into the value's unit is exact when it
    // converts exactly and gives the literal again.
    in.exact = ExactConversion::between(**from, **to);
    // Example: for a value in g against 2 kg, if the registry converts kg to g by 1000, back is
    // 2000 and is kept only when 2000 g converts to exactly 2 kg.
    auto back = convert_quantity(literal_->value, **to, **from);
    if (in.exact && back && in.exact->exact(*back)) {
      auto again = convert_between(*back, **from, **to);
      if (again && *again == literal_->value) in.back.emplace(*back);
    }
  }
  return &units_.emplace(unit, std::move(in)).first->second;
}

PolicyExpected<TriState> QuantityLiteralTest::evaluate_left(Logic logic, const json::Value& value) {
  // The literal is read before the value, and the value is brought into
  // the literal's unit.
  const bool two_valued = logic == Logic::TwoValued;
  if (two_valued && !literal_) return unexpected(literal_.error());
  auto read = quantity_from_object(value);
  if (two_valued) {
    if (!read) return unexpected(std::move(read).error());
    if (!*read) return unexpected(PolicyError{.kind = Kind::ExpectedNumeric, .value = json::to_compact(value)});
  } else if (value.is_null() || !literal_ || !read || !*read) {
    return TriState::Unknown;
  }
  const Quantity& l = *literal_;
  const Quantity& r = **read;
  if (auto outcome = without_conversion(l, r, two_valued)) return std::move(*outcome);
  // Both units are present and differ here, so the conversion records are keyed by the value's
  // unit.
  auto in = units_from(*r.unit);
  if (!in) return unexpected(std::move(in).error());
  return against(**in, r.value, two_valued);
}

PolicyExpected<TriState> QuantityLiteralTest::evaluate(Logic logic, const json::Value& left) {
  if (literal_left_) return evaluate_left(logic, left);
  // Two-valued logic fails where three-valued logic gives Unknown: on a
  // value that is no quantity, on a unit against none, on a unit the
  // literal cannot be brought into.
  const bool two_valued = logic == Logic::TwoValued;
  auto read = quantity_from_object(left);
  // The value is the left operand here, so its read errors come before the literal's.
  if (two_valued) {
    if (!read) return unexpected(std::move(read).error());
    if (!*read) return unexpected(PolicyError{.kind = Kind::ExpectedNumeric, .value = json::to_compact(left)});
    if (!literal_) return unexpected(literal_.error());
  } else if (left.is_null() || !literal_ || !read || !*read) {
    return TriState::Unknown;
  }
  const Quantity& l = **read;
  const Quantity& r = *literal_;
  if (auto outcome = without_conversion(l, r, two_valued)) return std::move(*outcome);
  // Both units are present and differ, which meets in_unit's need for a literal with a unit.
  auto in = in_unit(*l.unit);
  if (!in) return unexpected(std::move(in).error());
  return against(**in, l.value, two_valued);
}

std::optional<PolicyExpected<TriState>> QuantityLiteralTest::without_conversion(const Quantity& l, const Quantity& r,
                                                                                bool two_valued) const {
  using Outcome = PolicyExpected<TriState>;
  if (!l.unit && !r.unit) return Outcome(from_bool(compares(op_, l.value, r.value)));
  // In two-valued logic the error names the unit that is present: UnitlessVersusUnit when the left
  // operand lacks one, UnitVersusUnitless otherwise.
  if (!l.unit || !r.unit) {
    if (!two_valued) return Outcome(TriState::Unknown);
    if (!l.unit) return Outcome(unexpected(PolicyError{.kind = Kind::UnitlessVersusUnit, .subject = *r.unit}));
    return Outcome(unexpected(PolicyError{.kind = Kind::UnitVersusUnitless, .subject = *l.unit}));
  }
  if (*l.unit != *r.unit) return std::nullopt;
  // Equal units still take the registry lock, so a registry that cannot be locked fails the
  // comparison whether or not the units differ.
  auto registry = lock_unit_registry_for_policy();
  if (!registry) return Outcome(unexpected(std::move(registry).error()));
  return Outcome(from_bool(compares(op_, l.value, r.value)));
}

PolicyExpected<TriState> QuantityLiteralTest::against(const InUnit& in, const Decimal& value, bool two_valued) const {
  // bound is set exactly when the conversion succeeded; otherwise two_valued holds the error.
  if (in.bound) return from_bool(holds(in.bound->order(value)));
  if (two_valued) return unexpected(in.two_valued.error());
  return TriState::Unknown;
}

PolicyExpected<TriState> QuantityLiteralTest::against(const Units& units, const Decimal& value, bool two_valued) const {
  if (!units.units) {
    if (!two_valued) return TriState::Unknown;
    return unexpected(units.units.error());
  }
  // literal op value * from / to holds as literal * to / from op value.
  if (units.back && units.exact->exact(value)) return from_bool(holds(0 <=> units.back->order(value)));
  // Without the exact shortcut the value is converted into the literal's unit on each call, and
  // the literal stays the left operand of compares.
  const auto& [from, to] = *units.units;
  auto converted = convert_quantity(value, from, to);
  if (!converted) {
    if (!two_valued) return TriState::Unknown;
    return policy_failure(Kind::UnitConversionFailed, converted.error().message());
  }
  return from_bool(compares(op_, literal_->value, *converted));
}

const QuantityLiteralTest::ColumnUnit& QuantityLiteralTest::look_up(const AttributeQuantityColumn& column,
                                                                    uint16_t index) {
  // The cache is tied to one column by address; a different column resets it to one empty entry
  // per unit name, so the unit numbers of two columns never mix.
  if (column_ != &column) {
    column_ = &column;
    column_units_.assign(column.unit_names.size(), ColumnUnit{});
  }
  ColumnUnit& u = column_units_[index];
  if (u.looked_up) return u;
  u.looked_up = true;
  const std::string& unit = column.unit_names[index];
  // The literal's own unit needs no conversion, only the registry lock that without_conversion
  // also takes; in and units stay null, and evaluate compares with literal_bound_.
  if (unit == *literal_->unit) {
    if (auto registry = lock_unit_registry_for_policy(); !registry) u.error = std::move(registry).error();
  } else if (literal_left_) {
    // The only errors in_unit and units_from return are registry-lock failures, since conversion
    // failures live inside the cached records; such an error is kept for the unit like any other
    // result.
    if (auto in = units_from(unit)) u.units = *in;
    else u.error = std::move(in).error();
  } else {
    if (auto in = in_unit(unit)) u.in = *in;
    else u.error = std::move(in).error();
  }
  return u;
}

PolicyExpected<TriState> QuantityLiteralTest::evaluate(Logic logic, const AttributeQuantityColumn& column, uint32_t position) {
  // The column holds only quantities with a unit whose value reads, and a
  // quantity literal (the only literal applies() admits) always reads, with
  // its unit: the outcomes left are those of evaluate() past reading both.
  const bool two_valued = logic == Logic::TwoValued;
  const uint16_t index = column.units[position];
  const Decimal& value = column.values[position];
  const ColumnUnit& u = column_unit(column, index);
  // The comparisons most values come to, read here without a call.
  if (u.in && u.in->bound) return from_bool(holds(u.in->bound->order(value)));
  if (u.units && u.units->back && u.units->exact->exact(value))
    return from_bool(holds(0 <=> u.units->back->order(value)));
  // A stored error is returned in either logic, as a registry failure is in evaluate() on a JSON
  // value.
  if (u.error) return unexpected(*u.error);
  if (u.in) return against(*u.in, value, two_valued);
  if (u.units) return against(*u.units, value, two_valued);
  // Neither record is set and there is no error, so the unit is the literal's own; with the
  // literal on the left, 0 <=> order reverses the value's ordering against it into the left <=>
  // right form that holds() reads.
  const std::strong_ordering order = literal_bound_->order(value);
  return from_bool(holds(literal_left_ ? 0 <=> order : order));
}

const std::optional<PolicyExpected<TriState>>& QuantityLiteralTest::against_plain(Logic logic) {
  // Slot 0 is for two-valued logic and slot 1 for three-valued; each slot is computed once.
  const size_t i = logic == Logic::TwoValued ? 0 : 1;
  if (!plain_known_[i]) {
    plain_known_[i] = true;
    // A plain number against a quantity with a unit meets the same refusal
    // (or Unknown) whatever its value; so does one against a literal that
    // does not read, once the number has read.
    if (!literal_ || literal_->unit) plain_[i] = evaluate(logic, json::Value(int64_t{0}));
  }
  return plain_[i];
}

}  // namespace mq
