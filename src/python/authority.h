// The AuthorityEnvironment class and the module function evaluate_authority.
#pragma once

#include "authority/environment.h"
#include "python/binding_object.h"
#include "python/py_ref.h"

namespace mq::py {

template <>
struct BindingClass<mq::authority::AuthorityEnvironment> {
  static const ClassDescription& description();
};

PyMethodDef* evaluate_authority_function();

}  // namespace mq::py
