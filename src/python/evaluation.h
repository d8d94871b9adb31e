// The Python classes of policy-evaluation outcomes: Violation and
// EvaluationResult.
#pragma once

#include "python/binding_object.h"
#include "evaluation/reference/evaluate.h"
#include "policy/policy.h"

namespace mq::py {

template <>
struct BindingClass<mq::Violation> {
  static const ClassDescription& description();
};
template <>
struct BindingClass<mq::PolicyEvaluation> {
  static const ClassDescription& description();
};

}  // namespace mq::py
