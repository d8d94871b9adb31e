// Module registration: the rows added to a new module, in order.
#pragma once

#include "python/type.h"

#include <span>

namespace mq::py {

// One row: a class (plain or enum) or a module function.
struct RegistrationRow {
  const ClassDescription* cls = nullptr;
  PyMethodDef* function = nullptr;
};

// The rows in registration order (registration.cpp).
std::span<const RegistrationRow> registration_table();

// Appends `name` to the module's __all__ (made on first use), then sets the
// attribute. 0, or -1 with an error set.
int module_add(PyObject* module, const char* name, PyObject* value);
// Adds a built-in function bound to the module, by the same rule.
int module_add_function(PyObject* module, PyMethodDef* def);

// Adds the test-only module when the test environment asks for it.
int install_test_hooks();

}  // namespace mq::py
