// The prefixes the binding puts before an engine error's message when it
// raises it as a ValueError, from one table (error_prefixes.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mq::py {

enum class ErrorPrefix : uint8_t {
  AddEntity,
  AddResource,
  AddFlow,
  AddInstance,
  AddRole,
  AddRelation,
  AddAssociation,
  AddPolicy,
  InvalidPolicyJson,
  PolicyEvaluation,
  Parse,
  Serialization,
  InvalidUuid,
  InvalidDecimalValue,
  InvalidTimestamp,
  InvalidResultJson,
  // Authority: the environment's constructor and validate/evaluate methods
  InvalidConfigJson,
  InvalidRequestJson,
  InvalidFactsJson,
  Authority,
  Validation,
  Evaluation,
  // Authority: the one-call evaluate_authority
  InvalidConfig,
  InvalidRequest,
  InvalidFacts,
  Environment,
  // CALM import
  InvalidJson,
  Import,
  // Pack operations: the argument that does not read, or the signing key
  InvalidPackJson,
  InvalidOldPackJson,
  InvalidNewPackJson,
  InvalidBuildInputJson,
  InvalidOptionsJson,
  Signing,
  // The formatter's own faults
  Internal,
};

// "Add entity error: ", "Invalid Policy JSON: ", ...
std::string_view error_prefix(ErrorPrefix prefix);

// The prefix followed by `message`.
std::string prefixed(ErrorPrefix prefix, std::string_view message);

}  // namespace mq::py
