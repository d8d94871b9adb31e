/*
 * Converts single Python objects into the C++ values of the argument kinds. On failure each
 * converter returns false with a Python error set, so callers can simply stop. Flags accept only
 * Python bool or numpy's boolean scalar, which is recognised by the module and name of its type.
 */
#include "python/arguments.h"

#include <cstring>

namespace mq::py {

bool convert_text(PyObject* o, std::string_view& out) {
  if (!PyUnicode_Check(o)) {
    raise_type_check(o, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(o, &size);  // fails on lone surrogates
  if (!text) return false;
  // The view points into the UTF-8 buffer cached on the str object, so it is valid only while that
  // object lives.
  out = std::string_view(text, static_cast<size_t>(size));
  return true;
}

bool convert_u64(PyObject* o, uint64_t& out) {
  // PyNumber_Index accepts int and objects with __index__ but rejects float, so 3.0 raises
  // TypeError.
  PyRef index = PyRef::steal(PyNumber_Index(o));
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // All ones is also a legal result here, so only an error set alongside it means failure.
  // Negative numbers raise OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool convert_i64(PyObject* o, int64_t& out) {
  long long v = PyLong_AsLongLong(o);
  // -1 is a legal value, so only an error set with it counts as failure.
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool convert_number(PyObject* o, double& out) {
  // ints are accepted too and come back as double.
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

namespace {
// numpy's boolean scalar, recognised by name so numpy is never imported.
bool is_numpy_bool(PyTypeObject* type) {
  PyRef module = PyRef::steal(PyType_GetModuleName(type));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(module.get()) || !PyUnicode_EqualToUTF8(module.get(), "numpy")) return false;
  PyRef name = PyRef::steal(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_EqualToUTF8(name.get(), "bool_") || PyUnicode_EqualToUTF8(name.get(), "bool");
}
}  // namespace

int try_flag(PyObject* o, bool& out) {
  if (PyBool_Check(o)) {
    // An identity test with Py_True is enough because bool has exactly two instances.
    out = o == Py_True;
    return 1;
  }
  if (!is_numpy_bool(Py_TYPE(o))) return 0;
  int truth = PyObject_IsTrue(o);
  if (truth < 0) return -1;
  out = truth == 1;
  return 1;
}

bool convert_flag(PyObject* o, bool& out) {
  int r = try_flag(o, out);
  if (r == 1) return true;
  // Only the not-a-flag case still needs an error raised, because -1 already has one set.
  if (r == 0) raise_type_check(o, "bool");
  return false;
}

}  // namespace mq::py
