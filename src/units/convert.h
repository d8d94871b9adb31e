// Linear conversion of a quantity between two units of one dimension.
#pragma once

#include <optional>

#include "support/decimal.h"
#include "support/expected.h"
#include "units/unit.h"
#include "units/unit_error.h"

namespace mq {

// (value * from.base_factor) / to.base_factor, exact. Currencies convert
// only into themselves. The registry is not consulted.
Expected<Decimal, UnitError> convert_quantity(const Decimal& value, const Unit& from, const Unit& to);

// Why no value converts from `from` into `to`, if none does; a caller
// converting many values between one pair of units asks once, then calls
// convert_between for each value.
std::optional<UnitError> conversion_refused(const Unit& from, const Unit& to);
// convert_quantity for a pair of units conversion_refused accepts.
Expected<Decimal, UnitError> convert_between(const Decimal& value, const Unit& from, const Unit& to);

}  // namespace mq
