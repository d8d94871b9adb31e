#include "units/convert.h"

namespace mq {

std::optional<UnitError> conversion_refused(const Unit& from, const Unit& to) {
  if (!(from.dimension == to.dimension)) return UnitError::incompatible(from.dimension, to.dimension);
  if (from.dimension.kind() == Dimension::Kind::Currency && from.symbol != to.symbol)
    return UnitError::not_defined(from.symbol, to.symbol);
  // A unit built by a caller never went through registration and may carry
  // a zero factor; dividing by it has no result.
  if (to.base_factor.is_zero()) return UnitError::zero_base_factor();
  return std::nullopt;
}

Expected<Decimal, UnitError> convert_between(const Decimal& value, const Unit& from, const Unit& to) {
  auto product = value.checked_mul(from.base_factor);
  if (!product) return unexpected(UnitError::overflow(from.symbol, to.symbol));
  auto quotient = product->checked_div(to.base_factor);
  if (!quotient) return unexpected(UnitError::overflow(from.symbol, to.symbol));
  return *quotient;
}

Expected<Decimal, UnitError> convert_quantity(const Decimal& value, const Unit& from, const Unit& to) {
  if (auto refused = conversion_refused(from, to)) return unexpected(std::move(*refused));
  return convert_between(value, from, to);
}

}  // namespace mq
