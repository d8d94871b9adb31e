/*
 * Keeps units in a map keyed by symbol, fills a registry from the fixed built-in table, and holds
 * one process-wide registry in a function-local static whose lock the reader and writer objects
 * keep for their lifetime. Building that static registers the table, aborting if any entry is
 * refused. lookup_unit copies a unit out under the shared lock; unit_for_symbol falls back to an
 * ad-hoc custom unit.
 */
#include "units/unit_registry.h"

#include <cstdio>
#include <cstdlib>

namespace mq {
namespace {

struct Builtin {
  const char* symbol;
  const char* name;
  Dimension::Kind dimension;
  uint64_t mantissa;
  uint32_t scale;
  const char* base_unit;
};

// Factors are mantissa and scale: {45359237, 8} is 0.45359237 kg per pound, {1, 3} is 0.001. Each
// base unit precedes the units naming it, so register_unit's dimension check always finds the
// base.
constexpr Builtin kBuiltins[] = {
    {"kg", "kilogram", Dimension::Kind::Mass, 1, 0, "kg"},
    {"g", "gram", Dimension::Kind::Mass, 1, 3, "kg"},
    {"lb", "pound", Dimension::Kind::Mass, 45359237, 8, "kg"},
    {"m", "meter", Dimension::Kind::Length, 1, 0, "m"},
    {"cm", "centimeter", Dimension::Kind::Length, 1, 2, "m"},
    {"in", "inch", Dimension::Kind::Length, 254, 4, "m"},
    {"L", "liter", Dimension::Kind::Volume, 1, 0, "L"},
    {"mL", "milliliter", Dimension::Kind::Volume, 1, 3, "L"},
    {"USD", "US Dollar", Dimension::Kind::Currency, 1, 0, "USD"},
    {"EUR", "Euro", Dimension::Kind::Currency, 1, 0, "EUR"},
    {"GBP", "British Pound", Dimension::Kind::Currency, 1, 0, "GBP"},
    {"s", "second", Dimension::Kind::Time, 1, 0, "s"},
    {"min", "minute", Dimension::Kind::Time, 60, 0, "s"},
    {"h", "hour", Dimension::Kind::Time, 3600, 0, "s"},
    {"ms", "millisecond", Dimension::Kind::Time, 1, 3, "s"},
    {"us", "microsecond", Dimension::Kind::Time, 1, 6, "s"},
    {"ns", "nanosecond", Dimension::Kind::Time, 1, 9, "s"},
    {"units", "units", Dimension::Kind::Count, 1, 0, "units"},
    {"items", "items", Dimension::Kind::Count, 1, 0, "items"},
    {"percent", "percent", Dimension::Kind::Count, 1, 0, "units"},
};

void register_builtin_unit(UnitRegistry& registry, const Builtin& b) {
  auto factor = Decimal::from_parts(b.mantissa, b.scale, false);
  auto done = factor ? registry.register_unit(Unit(b.symbol, b.name, Dimension(b.dimension), *factor, b.base_unit))
                     : Expected<void, UnitError>(unexpected(UnitError::zero_base_factor()));
  if (!done) {
    // The table is fixed; failing here is a programming error, never input.
    std::fputs("builtin unit registration must be valid\n", stderr);
    std::abort();
  }
}

struct Global {
  std::shared_mutex mutex;
  // Built during the static's initialisation, before any reader or writer can take the mutex.
  UnitRegistry registry = build_builtin_unit_registry();
};

Global& global() {
  static Global g;  // initialised once; concurrent first users wait
  return g;
}

}  // namespace

Expected<void, UnitError> UnitRegistry::register_unit(Unit unit) {
  if (units_.find(std::string_view(unit.symbol)) != units_.end()) return unexpected(UnitError::duplicate(unit.symbol));
  if (unit.base_factor.is_zero()) return unexpected(UnitError::zero_base_factor());
  if (unit.dimension.kind() == Dimension::Kind::Temperature)
    return unexpected(UnitError::not_defined(
        unit.symbol, "Temperature (needs affine/offset conversion, unsupported by this linear unit model)"));
  // The unit is not yet inserted, so a self-based unit has nothing to check against; an
  // unregistered base is skipped, letting it be added later.
  if (unit.base_unit != unit.symbol) {
    auto base = units_.find(std::string_view(unit.base_unit));
    if (base != units_.end() && !(base->second.dimension == unit.dimension))
      return unexpected(UnitError::incompatible(unit.dimension, base->second.dimension));
  }
  // Copied rather than moved out of the unit, so the stored Unit keeps its own symbol.
  std::string key = unit.symbol;
  units_.emplace(std::move(key), std::move(unit));
  return {};
}

Expected<const Unit*, UnitError> UnitRegistry::get_unit(std::string_view symbol) const {
  auto it = units_.find(symbol);
  if (it == units_.end()) return unexpected(UnitError::not_found(std::string(symbol)));
  return &it->second;
}

UnitRegistry build_builtin_unit_registry() {
  UnitRegistry registry;
  for (const auto& b : kBuiltins) register_builtin_unit(registry, b);
  return registry;
}

void unit_registry_init() { (void)global(); }

UnitRegistryReader read_unit_registry() {
  Global& g = global();
  return UnitRegistryReader(g.mutex, g.registry);
}

UnitRegistryWriter write_unit_registry() {
  Global& g = global();
  return UnitRegistryWriter(g.mutex, g.registry);
}

Expected<Unit, UnitError> lookup_unit(std::string_view symbol) {
  auto reader = read_unit_registry();
  auto found = reader->get_unit(symbol);
  if (!found) return unexpected(std::move(found).error());
  // The copy is taken while reader still holds the shared lock, which is released on return.
  return **found;
}

Unit unit_for_symbol(std::string_view symbol) {
  auto found = lookup_unit(symbol);
  if (found) return std::move(found).value();
  std::string s(symbol);
  // Each unknown symbol gets its own custom dimension with the text's case intact, so two
  // different unknown symbols are refused as incompatible, while one symbol converts into itself
  // at factor 1.
  return Unit(s, s, Dimension::custom(s), Decimal::from_u64(1), s);
}

}  // namespace mq
