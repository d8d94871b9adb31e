// Class objects built from static descriptions, one per process.
#pragma once

#include "python/errors.h"

#include <atomic>
#include <mutex>

namespace mq::py {

// The process-wide home of one class object. Never freed.
struct TypeObjectCell {
  std::atomic<PyTypeObject*> type{nullptr};
  std::atomic<bool> filled{false};
  std::mutex fill_mutex;
  // Thread currently filling the class attributes (0: none), so that a
  // re-entrant request from that thread gets the stored object at once.
  std::atomic<unsigned long> filler{0};
};

// Everything class creation needs. Slots left null are absent; the
// deallocation slot is always present.
struct ClassDescription {
  const char* name;           // Python name
  const char* doc;            // stored docstring; "" for none
  Py_ssize_t basicsize = 0;   // size of the binding object (binding_class sets it)
  destructor dealloc = nullptr;
  newfunc constructor = nullptr;
  // Optional faster path for calls of the class itself; it must give what
  // `constructor` gives.
  vectorcallfunc vector_constructor = nullptr;
  reprfunc repr = nullptr;
  reprfunc str = nullptr;
  unaryfunc to_int = nullptr;
  hashfunc hash = nullptr;
  richcmpfunc richcmp = nullptr;
  PyMethodDef* methods = nullptr;     // null-terminated table, static
  PyGetSetDef* properties = nullptr;  // null-terminated table, static
  // Sets the class attributes once, right after creation; 0 or -1 with an
  // error set.
  int (*fill_attributes)(PyObject* cls) = nullptr;
  TypeObjectCell* cell;
};

// Blocks on the mutex with the thread detached from the interpreter, so a
// holder that needs the interpreter can proceed.
void lock_detached(std::mutex& m);

// Registering flavour: the class object (borrowed, lives for the process),
// or null with "An error occurred while initializing class X" pending.
PyTypeObject* type_object(const ClassDescription& description);

// Converting flavour, for bodies that must build an object: a creation
// error is printed to stderr and becomes an internal fault.
Result<PyTypeObject*> type_object_for_conversion(const ClassDescription& description);

}  // namespace mq::py
