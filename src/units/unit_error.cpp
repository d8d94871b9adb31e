/*
 * Builds each error kind with designated initialisers, filling only the fields its kind uses and
 * leaving the rest empty, and renders the message from the kind alone.
 */
#include "units/unit_error.h"

namespace mq {

UnitError UnitError::not_found(std::string symbol) {
  return {.kind = Kind::UnitNotFound, .symbol = std::move(symbol)};
}

UnitError UnitError::incompatible(Dimension from, Dimension to) {
  return {.kind = Kind::IncompatibleDimensions, .from_dimension = std::move(from), .to_dimension = std::move(to)};
}

UnitError UnitError::not_defined(std::string from, std::string to) {
  return {.kind = Kind::ConversionNotDefined, .from = std::move(from), .to = std::move(to)};
}

// No fields are set: the message for this kind is fixed text.
UnitError UnitError::zero_base_factor() { return {.kind = Kind::ZeroBaseFactor}; }

UnitError UnitError::duplicate(std::string symbol) {
  return {.kind = Kind::DuplicateUnit, .symbol = std::move(symbol)};
}

UnitError UnitError::overflow(std::string from, std::string to) {
  return {.kind = Kind::ConversionOverflow, .from = std::move(from), .to = std::move(to)};
}

std::string UnitError::message() const {
  switch (kind) {
    case Kind::UnitNotFound: return "Unit not found: " + symbol;
    case Kind::IncompatibleDimensions:
      // Uses debug rather than display, so a custom dimension shows as Custom("name") and cannot
      // read as a named one.
      return "Cannot convert between " + from_dimension.debug() + " and " + to_dimension.debug();
    case Kind::ConversionNotDefined: return "Conversion not defined from " + from + " to " + to;
    case Kind::ZeroBaseFactor: return "Unit base_factor cannot be zero";
    case Kind::DuplicateUnit: return "Unit already registered: " + symbol;
    case Kind::ConversionOverflow:
      return "Conversion from " + from + " to " + to + " overflows the decimal range";
  }
  // Reached only if kind holds a value outside the enum; every listed kind returns inside the
  // switch.
  return {};
}

}  // namespace mq
