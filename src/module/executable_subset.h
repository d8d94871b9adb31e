// The part of the policy language a generated application can evaluate as
// an operation's precondition: the operation's input, the state entity's
// fields, the caller's role and plain scalars.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "module/resolution_context.h"
#include "policy/expression.h"
#include "support/hash_tables.h"

namespace mq::modules {

// Field names view the declarations they name, which outlive the scope.
struct ExecutableScope {
  TextViewSet input_fields;
  // Absent when the operation has no resolved state.
  std::optional<TextViewSet> state_fields;
  const ResolutionContext& ctx;
  size_t policy_module;  // where role names are looked up
};

// Every place where `e` leaves the executable subset, as reasons in
// depth-first order (left operand before right); empty when it stays inside.
std::vector<std::string> check_executable_subset(const Expression& e, const ExecutableScope& scope);

}  // namespace mq::modules
