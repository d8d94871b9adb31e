// The Python classes of policy expressions: Expression, NormalizedExpression
// and WindowSpec.
#pragma once

#include "python/binding_object.h"
#include "policy/expression.h"
#include "policy/normalize/normalized_expression.h"

namespace mq::py {

template <>
struct BindingClass<mq::Expression> {
  static const ClassDescription& description();
};
template <>
struct BindingClass<mq::NormalizedExpression> {
  static const ClassDescription& description();
};
template <>
struct BindingClass<mq::WindowSpec> {
  static const ClassDescription& description();
};

}  // namespace mq::py
