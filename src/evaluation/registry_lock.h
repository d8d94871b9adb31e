// Shared access to the process-wide unit registry for policy evaluation,
// with a refused lock reported as an error instead of an exception, and a
// unit the registry fails on as the error evaluation reports.
#pragma once

#include <string>
#include <system_error>

#include "policy/policy_error.h"
#include "units/unit_error.h"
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

inline PolicyError unit_failure(const UnitError& e) {
  return policy_failure(PolicyError::Kind::UnitLookup, e.message()).error;
}

}  // namespace mq
