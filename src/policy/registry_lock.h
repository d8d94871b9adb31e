// Shared access to the process-wide unit registry for policy evaluation,
// with a refused lock reported as a message instead of an exception.
#pragma once

#include <string>
#include <system_error>

#include "support/expected.h"
#include "units/unit_registry.h"

namespace mq {

inline Expected<UnitRegistryReader> lock_unit_registry_for_policy() {
  try {
    unit_registry_init();
    return read_unit_registry();
  } catch (const std::system_error& e) {
    return unexpected("Failed to lock unit registry: " + std::string(e.what()));
  }
}

}  // namespace mq
