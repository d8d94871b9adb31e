// The Graph class. Its method table is put together from several files:
// graph.cpp holds the building, counting, lookup and listing methods, and
// any other file adds its own methods with a GraphMethods object (see the
// top of graph.cpp).
#pragma once

#include "python/binding_object.h"
#include "graph/graph.h"

#include <initializer_list>

namespace mq::py {

template <>
struct BindingClass<mq::Graph> {
  static const ClassDescription& description();
};

// Adds methods to the Graph class. Define one at namespace scope in the
// contributing file; the class orders all methods by its fixed method order.
struct GraphMethods {
  GraphMethods(std::initializer_list<PyMethodDef> defs);
};

}  // namespace mq::py
