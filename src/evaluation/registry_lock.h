// Shared access to the process-wide unit registry for policy evaluation,
// with a refused lock reported as an error instead of an exception.
#pragma once

#include <string>
#include <system_error>

#include "policy/policy_error.h"
#include "units/unit_registry.h"

namespace mq {

inline PolicyExpected<UnitRegistryReader> lock_unit_registry_for_policy() {
  try {
    unit_registry_init();
    return read_unit_registry();
  } catch (const std::system_error& e) {
    return policy_failure(PolicyError::Kind::RegistryLock, e.what());
  }
}

}  // namespace mq
