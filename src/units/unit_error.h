// Failures of unit lookup, registration and conversion.
#pragma once

#include <string>

#include "units/dimension.h"

namespace mq {

struct UnitError {
  enum class Kind : uint8_t {
    UnitNotFound,
    IncompatibleDimensions,
    ConversionNotDefined,
    ZeroBaseFactor,
    DuplicateUnit,
    // The converted value does not fit the decimal range.
    ConversionOverflow,
  };
  Kind kind = Kind::UnitNotFound;
  std::string symbol;                 // UnitNotFound, DuplicateUnit
  Dimension from_dimension, to_dimension;  // IncompatibleDimensions
  std::string from, to;               // ConversionNotDefined, ConversionOverflow

  static UnitError not_found(std::string symbol);
  static UnitError incompatible(Dimension from, Dimension to);
  static UnitError not_defined(std::string from, std::string to);
  static UnitError zero_base_factor();
  static UnitError duplicate(std::string symbol);
  static UnitError overflow(std::string from, std::string to);

  std::string message() const;
};

}  // namespace mq
