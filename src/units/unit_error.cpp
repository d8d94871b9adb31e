#include "units/unit_error.h"

namespace mq {

UnitError UnitError::not_found(std::string symbol) {
  UnitError e;
  e.kind = Kind::UnitNotFound;
  e.symbol = std::move(symbol);
  return e;
}

UnitError UnitError::incompatible(Dimension from, Dimension to) {
  UnitError e;
  e.kind = Kind::IncompatibleDimensions;
  e.from_dimension = std::move(from);
  e.to_dimension = std::move(to);
  return e;
}

UnitError UnitError::not_defined(std::string from, std::string to) {
  UnitError e;
  e.kind = Kind::ConversionNotDefined;
  e.from = std::move(from);
  e.to = std::move(to);
  return e;
}

UnitError UnitError::zero_base_factor() {
  UnitError e;
  e.kind = Kind::ZeroBaseFactor;
  return e;
}

UnitError UnitError::duplicate(std::string symbol) {
  UnitError e;
  e.kind = Kind::DuplicateUnit;
  e.symbol = std::move(symbol);
  return e;
}

UnitError UnitError::overflow(std::string from, std::string to) {
  UnitError e;
  e.kind = Kind::ConversionOverflow;
  e.from = std::move(from);
  e.to = std::move(to);
  return e;
}

std::string UnitError::message() const {
  switch (kind) {
    case Kind::UnitNotFound: return "Unit not found: " + symbol;
    case Kind::IncompatibleDimensions:
      return "Cannot convert between " + from_dimension.debug() + " and " + to_dimension.debug();
    case Kind::ConversionNotDefined: return "Conversion not defined from " + from + " to " + to;
    case Kind::ZeroBaseFactor: return "Unit base_factor cannot be zero";
    case Kind::DuplicateUnit: return "Unit already registered: " + symbol;
    case Kind::ConversionOverflow:
      return "Conversion from " + from + " to " + to + " overflows the decimal range";
  }
  return {};
}

}  // namespace mq
