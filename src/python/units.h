// The Unit and Dimension classes: plain values, never registered.
#pragma once

#include "python/binding_object.h"
#include "units/dimension.h"
#include "units/unit.h"

namespace mq::py {

template <>
struct BindingClass<mq::Unit> {
  static const ClassDescription& description();
};
template <>
struct BindingClass<mq::Dimension> {
  static const ClassDescription& description();
};

}  // namespace mq::py
