// A unit of measure: v in this unit is v * base_factor in base_unit.
#pragma once

#include <string>

#include "support/decimal.h"
#include "support/json_value.h"
#include "units/dimension.h"

namespace mq {

struct Unit {
  std::string symbol;
  std::string name;
  Dimension dimension;
  Decimal base_factor;
  std::string base_unit;

  Unit() = default;
  Unit(std::string symbol, std::string name, Dimension dimension, Decimal base_factor, std::string base_unit)
      : symbol(std::move(symbol)),
        name(std::move(name)),
        dimension(std::move(dimension)),
        base_factor(base_factor),
        base_unit(std::move(base_unit)) {}

  // Members base_factor (decimal text), base_unit, dimension ("Mass", or
  // {"Custom": name}), name, symbol.
  json::Value to_json() const;

  bool operator==(const Unit& o) const {
    return symbol == o.symbol && name == o.name && dimension == o.dimension &&
           base_factor.identical(o.base_factor) && base_unit == o.base_unit;
  }
};

}  // namespace mq
