// Linear conversion of a quantity between two units of one dimension.
#pragma once

#include "support/decimal.h"
#include "support/expected.h"
#include "units/unit.h"
#include "units/unit_error.h"

namespace mq {

// (value * from.base_factor) / to.base_factor, exact. Currencies convert
// only into themselves. The registry is not consulted.
Expected<Decimal, UnitError> convert_quantity(const Decimal& value, const Unit& from, const Unit& to);

}  // namespace mq
