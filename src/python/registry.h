// NamespaceRegistry and NamespaceBinding: the registry file of a project
// and the namespace of each of its files.
#pragma once

#include "python/binding_object.h"
#include "registry/namespace_registry.h"
#include "registry/resolve_files.h"

namespace mq::py {

template <>
struct BindingClass<mq::registry::NamespaceRegistry> {
  static const ClassDescription& description();
};
template <>
struct BindingClass<mq::registry::NamespaceBinding> {
  static const ClassDescription& description();
};

}  // namespace mq::py
