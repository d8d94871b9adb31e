// A comprehension's contributed values folded as they arrive, each brought
// into the target unit (when there is one) as it is read: a quantity from
// its own unit, a plain number from the first unit met, so that plain
// numbers read before any unit is met wait for it (and are taken as they
// are when none is). The outcome is the one of reading every value first, then
// converting them all, then reducing: of the failures met, the first value
// that cannot be read wins; then, when some value was read and some unit
// was met, a lookup of the first unit met or of the target; then the first
// value whose unit cannot be found or converted; then the arithmetic of the
// fold. Each unit is looked up once, the registry locked only for that.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/decimal_fold.h"
#include "policy/policy_error.h"
#include "evaluation/quantity_column.h"
#include "support/decimal.h"
#include "support/json_value.h"
#include "units/unit.h"

namespace mq {

class ContributionFold {
 public:
  // `target_unit` null for none; it outlives the fold.
  ContributionFold(AggregateFunction function, const std::string* target_unit);

  // A contributed value: numbers and texts as decimals, quantity objects by
  // their value member, in their unit; other values add nothing.
  void add(const json::Value& value);
  // The quantity `column` holds at `position`, held there in plain decimal
  // text, as add takes its quantity object; its unit found by unit number.
  void add_held(const AttributeQuantityColumn& column, uint32_t position);
  // A number contributed as a JSON number.
  void add_number(double value) {
    int64_t whole;
    if (DecimalFold::whole(value, whole)) add_integer(whole);
    else add_fraction(value);
  }
  // A number contributed as an integer of magnitude at most 2^53.
  void add_integer(int64_t value) {
    if (unreadable_) return;
    if (target_unit_) return add_read(Decimal::from_i64(value));
    read_ = true;
    if (folding()) fold_.add_integer(value);
  }

  // `n` values read and, with a target unit, converted elsewhere, exactly
  // summing to `sum`, the least `least` and the greatest `greatest`, into
  // a fold that holds none yet.
  void add_decimals(const Decimal& sum, const Decimal& least, const Decimal& greatest, size_t n) {
    if (unreadable_ || n == 0) return;
    read_ = true;
    if (folding()) fold_.start_with_decimals(sum, least, greatest, n);
  }

  // Whether no value failed to read: past such a failure no further value
  // changes the outcome, and adding one does nothing.
  bool readable() const { return !unreadable_; }

  // The fold's value as a JSON number, null when no value was read, or the
  // first failure by the order above.
  PolicyExpected<json::Value> result();

 private:
  // A unit met, as the registry holds it, or why values in it cannot be
  // brought into the target.
  struct FromUnit {
    std::optional<Unit> unit;
    std::optional<PolicyError> error;
  };
  // A quantity object whose value member read as `value` and whose unit
  // member is the text `unit`; `slot`, when given, keeps what the unit's
  // lookup found for the next value that comes with the same slot.
  void add_quantity(const Decimal& value, std::string_view unit, const FromUnit** slot = nullptr);
  // add_number of a number that is no whole number add_integer takes.
  void add_fraction(double value);
  // A value read without a unit, into the fold while it can still decide.
  void add_read(const Decimal& value);
  void meet_first_unit(std::string_view unit);
  const FromUnit& from_unit(std::string_view unit);
  // The value brought from `from` into the target, into the fold.
  void add_converted(const Decimal& value, const FromUnit& from);
  // Whether the fold's value can still be the outcome: no value failed to
  // read and no unit failed.
  bool folding() const { return !unreadable_ && !units_error_ && !conversion_error_; }

  DecimalFold fold_;
  const std::string* target_unit_;
  bool read_ = false;
  bool unit_met_ = false;
  std::optional<Unit> target_;
  std::optional<PolicyError> unreadable_, units_error_, conversion_error_;
  // Kept by: a unit's name alone (the target unit is the fold's own).
  std::map<std::string, FromUnit, std::less<>> units_;
  // With a target unit: the plain numbers read before any unit was met, in
  // order, and the first unit met once it is.
  std::vector<Decimal> waiting_;
  std::string first_unit_;
  // The unit of the last value converted: a run of values in one unit
  // finds it without a search.
  const std::pair<const std::string, FromUnit>* last_ = nullptr;
  // The units of the column last read, by unit number, as they are met.
  const AttributeQuantityColumn* column_ = nullptr;
  std::vector<const FromUnit*> column_units_;
};

}  // namespace mq
