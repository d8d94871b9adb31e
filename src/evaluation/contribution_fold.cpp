/*
 * Folds a comprehension's contributed values one at a time into a DecimalFold, reading numbers,
 * decimal texts and quantity objects and, when there is a target unit, converting each into it.
 * Failures land in three slots that folding() checks: once any is set, no later value reaches the
 * fold, and result() reports them in the order read, unit lookup, conversion. Unit lookups are
 * cached in units_, a std::map whose entries never move, so last_ and column_units_ can keep
 * pointers to them across insertions.
 */
#include "evaluation/contribution_fold.h"

#include <utility>

#include "evaluation/eval_numbers.h"
#include "evaluation/registry_lock.h"
#include "units/convert.h"

namespace mq {

using Kind = PolicyError::Kind;

ContributionFold::ContributionFold(AggregateFunction function, const std::string* target_unit)
    : fold_(function), target_unit_(target_unit) {}

void ContributionFold::add(const json::Value& v) {
  // Past a failed read nothing changes the outcome, so the value is not even looked at.
  if (unreadable_) return;
  if (v.is_number()) {
    add_number(v.to_f64());
  } else if (v.is_string()) {
    auto d = decimal_via_double_or_text(v);
    if (!d) {
      unreadable_ = std::move(d).error();
      return;
    }
    add_read(*d);
  } else if (v.is_object()) {
    const json::Value* unit = v.find("__quantity_unit");
    // A unit member that is not text counts as absent, so the value is then read as a plain
    // number.
    if (unit && !unit->is_string()) unit = nullptr;
    // A unit is met even where no value comes with it.
    if (unit && !unit_met_) meet_first_unit(unit->as_string());
    const json::Value* value = v.find("__quantity_value");
    if (!value) return;
    if (!value->is_string()) {
      unreadable_ = PolicyError{Kind::QuantityValueNotString};
      return;
    }
    auto d = Decimal::parse(value->as_string());
    if (!d) {
      unreadable_ = policy_failure(Kind::InvalidDecimal, std::move(d).error().message()).error;
      return;
    }
    if (unit) {
      add_quantity(*d, unit->as_string());
      return;
    }
    add_read(*d);
  }
}

void ContributionFold::add_fraction(double value) {
  if (unreadable_) return;
  auto d = decimal_via_double(json::Value(value));
  if (!d) {
    unreadable_ = std::move(d).error();
    return;
  }
  add_read(*d);
}

void ContributionFold::add_read(const Decimal& value) {
  read_ = true;
  if (!folding()) return;
  // With no target unit, values go in as they are; with one, a plain number takes the first unit
  // met, or waits in waiting_ until one is.
  if (!target_unit_) return fold_.add(value);
  if (!unit_met_) return waiting_.push_back(value);
  add_converted(value, from_unit(first_unit_));
}

void ContributionFold::add_quantity(const Decimal& value, std::string_view unit, const FromUnit** slot) {
  if (unreadable_) return;
  if (!unit_met_) meet_first_unit(unit);
  read_ = true;
  if (!folding()) return;
  if (!target_unit_) {
    fold_.add(value);
    return;
  }
  // With a slot, the FromUnit found for this unit number is kept there, so later values of the
  // same column skip even from_unit's search.
  if (!slot) {
    add_converted(value, from_unit(unit));
    return;
  }
  if (!*slot) *slot = &from_unit(unit);
  add_converted(value, **slot);
}

void ContributionFold::add_held(const AttributeQuantityColumn& column, uint32_t position) {
  // A new column has its own unit numbering, so the per-number cache starts empty.
  if (column_ != &column) {
    column_ = &column;
    column_units_.assign(column.unit_names.size(), nullptr);
  }
  const uint16_t index = column.units[position];
  add_quantity(column.values[position], column.unit_names[index], &column_units_[index]);
}

void ContributionFold::add_converted(const Decimal& value, const FromUnit& from) {
  // Callers reach here only while folding(), so the error kept is the first failing value's.
  if (from.error) {
    conversion_error_ = *from.error;
    return;
  }
  auto converted = convert_between(value, *from.unit, *target_);
  if (!converted) {
    conversion_error_ = unit_failure(converted.error());
    return;
  }
  // A whole number joins the fold's running sum of integers.
  if (converted->scale() == 0 && converted->mantissa() <= (uint64_t{1} << 53)) {
    const auto whole = static_cast<int64_t>(converted->mantissa());
    fold_.add_integer(converted->is_negative() ? -whole : whole);
    return;
  }
  fold_.add(*converted);
}

void ContributionFold::meet_first_unit(std::string_view unit) {
  unit_met_ = true;
  if (!target_unit_) return;
  first_unit_ = unit;
  // The first unit is looked up before the target, so an unknown unit is
  // reported before an unknown target.
  auto registry = lock_unit_registry_for_policy();
  if (!registry) {
    units_error_ = std::move(registry).error();
    return;
  }
  auto first = (*registry)->get_unit(unit);
  if (!first) {
    units_error_ = unit_failure(first.error());
    return;
  }
  auto target = (*registry)->get_unit(*target_unit_);
  if (!target) {
    units_error_ = unit_failure(target.error());
    return;
  }
  target_ = **target;
  // The plain numbers read so far come before any value after them.
  if (!waiting_.empty() && folding()) {
    const FromUnit& from = from_unit(first_unit_);
    for (const Decimal& value : waiting_) {
      if (!folding()) break;
      add_converted(value, from);
    }
  }
  // Reached only after both lookups succeed; values skipped because folding stopped are dropped,
  // since result() reports the failure instead.
  waiting_.clear();
}

const ContributionFold::FromUnit& ContributionFold::from_unit(std::string_view unit) {
  // A run of values in one unit returns here; otherwise std::less<> lets the map be searched with
  // the view, without building a string.
  if (last_ && last_->first == unit) return last_->second;
  auto it = units_.find(unit);
  // A failure is stored like a success, so each unit is looked up once; target_ is already set,
  // since callers get here only after meet_first_unit succeeded.
  if (it == units_.end()) {
    FromUnit from;
    if (auto registry = lock_unit_registry_for_policy(); !registry) {
      from.error = std::move(registry).error();
    } else if (auto found = (*registry)->get_unit(unit); !found) {
      from.error = unit_failure(found.error());
    } else if (auto refused = conversion_refused(**found, *target_)) {
      from.error = unit_failure(*refused);
    } else {
      from.unit = **found;
    }
    it = units_.emplace(std::string(unit), std::move(from)).first;
  }
  last_ = &*it;
  return it->second;
}

PolicyExpected<json::Value> ContributionFold::result() {
  if (unreadable_) return unexpected(*unreadable_);
  // Nothing read gives null even when a unit lookup failed, since a unit met without a value adds
  // nothing.
  if (!read_) return json::Value();
  if (units_error_) return unexpected(*units_error_);
  if (conversion_error_) return unexpected(*conversion_error_);
  // No unit was met: the plain numbers are taken as they are.
  for (const Decimal& value : waiting_) fold_.add(value);
  waiting_.clear();
  return fold_.result(json::Value());
}

}  // namespace mq
