#include "python/type.h"

#include <string>
#include <vector>

namespace mq::py {

namespace {

// Builds the class object exactly as described; new reference or null.
PyObject* build_class(const ClassDescription& d) {
  // "builtins." makes __module__ "builtins", so the host shows the bare name.
  const std::string full_name = std::string("builtins.") + d.name;
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(d.dealloc)});
  if (d.constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(d.constructor)});
  if (d.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(d.repr)});
  if (d.str) slots.push_back({Py_tp_str, reinterpret_cast<void*>(d.str)});
  if (d.to_int) slots.push_back({Py_nb_int, reinterpret_cast<void*>(d.to_int)});
  if (d.hash) slots.push_back({Py_tp_hash, reinterpret_cast<void*>(d.hash)});
  if (d.richcmp) slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(d.richcmp)});
  if (d.doc && d.doc[0] != '\0') slots.push_back({Py_tp_doc, const_cast<char*>(d.doc)});
  if (d.methods) slots.push_back({Py_tp_methods, d.methods});
  if (d.properties) slots.push_back({Py_tp_getset, d.properties});
  slots.push_back({0, nullptr});

  // Neither subclassable nor collected; no constructor means no calling.
  unsigned flags = Py_TPFLAGS_DEFAULT;
  if (!d.constructor) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec shape = {full_name.c_str(), static_cast<int>(d.basicsize), 0, flags, slots.data()};
  PyObject* built = PyType_FromSpec(&shape);  // copies the name and the docstring
  // A class called directly skips __new__'s argument tuple; never
  // inherited, and the classes cannot be subclassed anyway.
  if (built && d.constructor) reinterpret_cast<PyTypeObject*>(built)->tp_vectorcall = d.vector_constructor;
  return built;
}

// Wraps the pending error as the cause of a new RuntimeError.
void wrap_pending(const std::string& text) {
  PyObject* cause = PyErr_GetRaisedException();
  raise_text(PyExc_RuntimeError, text);
  if (!cause) return;
  PyObject* outer = PyErr_GetRaisedException();
  PyRef tb = PyRef::steal(PyException_GetTraceback(cause));
  if (tb) PyException_SetTraceback(outer, tb.get());
  PyException_SetCause(outer, cause);  // steals cause
  PyErr_SetRaisedException(outer);
}

bool fill_class(const ClassDescription& d, PyTypeObject* type) {
  TypeObjectCell& cell = *d.cell;
  const unsigned long me = PyThread_get_thread_ident();
  if (cell.filler.load(std::memory_order_acquire) == me) return true;  // re-entered while filling
  lock_detached(cell.fill_mutex);
  std::lock_guard<std::mutex> hold(cell.fill_mutex, std::adopt_lock);
  if (cell.filled.load(std::memory_order_acquire)) return true;
  cell.filler.store(me, std::memory_order_release);
  int rc = d.fill_attributes ? d.fill_attributes(reinterpret_cast<PyObject*>(type)) : 0;
  cell.filler.store(0, std::memory_order_release);
  if (rc != 0) {
    wrap_pending(std::string("An error occurred while initializing `") + d.name + ".__dict__`");
    return false;
  }
  PyType_Modified(type);
  cell.filled.store(true, std::memory_order_release);
  return true;
}

}  // namespace

void lock_detached(std::mutex& m) {
  if (m.try_lock()) return;
  Py_BEGIN_ALLOW_THREADS
  m.lock();
  Py_END_ALLOW_THREADS
}

PyTypeObject* type_object(const ClassDescription& d) {
  TypeObjectCell& cell = *d.cell;
  PyTypeObject* type = cell.type.load(std::memory_order_acquire);
  if (type && cell.filled.load(std::memory_order_acquire)) return type;
  if (!type) {
    PyObject* built = build_class(d);
    if (!built) {
      wrap_pending(std::string("An error occurred while initializing class ") + d.name);
      return nullptr;
    }
    PyTypeObject* expected = nullptr;
    if (cell.type.compare_exchange_strong(expected, reinterpret_cast<PyTypeObject*>(built),
                                          std::memory_order_acq_rel)) {
      type = reinterpret_cast<PyTypeObject*>(built);  // the cell keeps this reference forever
    } else {
      Py_DECREF(built);  // another thread won; nobody has seen ours
      type = expected;
    }
  }
  if (!fill_class(d, type)) {
    wrap_pending(std::string("An error occurred while initializing class ") + d.name);
    return nullptr;
  }
  return type;
}

Result<PyTypeObject*> type_object_for_conversion(const ClassDescription& d) {
  if (PyTypeObject* type = type_object(d)) return type;
  PyErr_PrintEx(0);
  return mq::unexpected(Failure::panic(std::string("failed to create type object for `") + d.name + "`"));
}

}  // namespace mq::py
