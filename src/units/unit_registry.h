// The units known by symbol, and the one process-wide registry behind a
// reader-writer lock, created with the 20 built-in units on first use.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/hash_tables.h"
#include "units/unit.h"
#include "units/unit_error.h"

namespace mq {

class UnitRegistry {
 public:
  // Checks in order: symbol taken (DuplicateUnit), zero factor,
  // Temperature (no linear conversion), base unit registered with another
  // dimension (IncompatibleDimensions). An unregistered base unit is fine.
  Expected<void, UnitError> register_unit(Unit unit);
  // Exact, case-sensitive. The pointer lives as long as the registry and is
  // only safe to read while the caller holds the lock.
  Expected<const Unit*, UnitError> get_unit(std::string_view symbol) const;
  size_t size() const { return units_.size(); }

 private:
  TextMap<Unit> units_;
};

// A registry holding exactly the built-in units, in their registration order.
UnitRegistry build_builtin_unit_registry();

// Shared access to the process-wide registry, held for the object's life.
class UnitRegistryReader {
 public:
  const UnitRegistry& operator*() const { return *registry_; }
  const UnitRegistry* operator->() const { return registry_; }

 private:
  friend UnitRegistryReader read_unit_registry();
  UnitRegistryReader(std::shared_mutex& m, const UnitRegistry& r) : lock_(m), registry_(&r) {}
  std::shared_lock<std::shared_mutex> lock_;
  const UnitRegistry* registry_;
};

// Exclusive access to the process-wide registry, held for the object's life.
class UnitRegistryWriter {
 public:
  UnitRegistry& operator*() const { return *registry_; }
  UnitRegistry* operator->() const { return registry_; }

 private:
  friend UnitRegistryWriter write_unit_registry();
  UnitRegistryWriter(std::shared_mutex& m, UnitRegistry& r) : lock_(m), registry_(&r) {}
  std::unique_lock<std::shared_mutex> lock_;
  UnitRegistry* registry_;
};

// Makes sure the process-wide registry exists (thread-safe, once).
void unit_registry_init();
UnitRegistryReader read_unit_registry();
UnitRegistryWriter write_unit_registry();

// A copy of the registered unit, under the shared lock.
Expected<Unit, UnitError> lookup_unit(std::string_view symbol);
// The registered unit, else an ad-hoc one: symbol, name and base unit the
// text, dimension Custom with the text unchanged, factor 1. Never fails.
Unit unit_for_symbol(std::string_view symbol);

}  // namespace mq
