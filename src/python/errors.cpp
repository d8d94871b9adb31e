/*
 * Turns failures of the binding layer into pending Python exceptions. raise maps each Failure kind
 * to a built-in exception class. A Panic goes instead to a BaseException subclass that is created
 * lazily and shared through a process-wide atomic. The type-check helpers build TypeError text
 * from the object's qualified class name. add_argument_note takes the pending exception, tries to
 * attach a note naming the parameter, and then reinstates that same exception.
 */
#include "python/errors.h"

#include <atomic>

namespace mq::py {

namespace {
// Holds the class made by panic_exception_type; only a null value is ever swapped, so once set it
// is not replaced.
std::atomic<PyObject*> g_panic_type{nullptr};
constexpr const char* kFaultWithoutText = "internal error in marrowquill";
}  // namespace

void raise_text(PyObject* type, std::string_view text) {
  // If decoding fails, message is null and the decoding error stays pending in place of the
  // requested exception.
  PyRef message = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(type, message.get());
}

void raise(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::Raised:
      // With Raised, the callee should already have set an error; if none is pending, a panic is
      // raised so the call never returns failure with no exception set.
      if (!PyErr_Occurred()) raise_panic("an error was reported without an exception");
      return;
    case Failure::Kind::Value:
      raise_text(PyExc_ValueError, failure.message);
      return;
    case Failure::Kind::Key:
      raise_text(PyExc_KeyError, failure.message);
      return;
    case Failure::Kind::Runtime:
      raise_text(PyExc_RuntimeError, failure.message);
      return;
    case Failure::Kind::Type:
      raise_text(PyExc_TypeError, failure.message);
      return;
    case Failure::Kind::Panic:
      // An empty message is passed as null so that raise_panic substitutes kFaultWithoutText.
      raise_panic(failure.message.empty() ? nullptr : failure.message.c_str());
      return;
  }
}

PyObject* panic_exception_type() {
  // Acquire pairs with the exchange below, so a thread that sees the pointer also sees a fully
  // built class.
  if (PyObject* t = g_panic_type.load(std::memory_order_acquire)) return t;
  PyObject* made = PyErr_NewExceptionWithDoc(
      "marrowquill.PanicException",
      "An internal invariant of marrowquill was broken.\n\n"
      "Derived from BaseException, so `except Exception` does not catch it.",
      PyExc_BaseException, nullptr);
  if (!made) return nullptr;
  PyObject* expected = nullptr;
  // Two threads may each create a class; the exchange keeps the first one stored, and the loser
  // drops its own and returns the winner's, so every caller gets the same class.
  if (!g_panic_type.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    Py_DECREF(made);  // another thread stored one first
    return expected;
  }
  return made;  // kept for the life of the process
}

void raise_panic(const char* message) {
  PyObject* type = panic_exception_type();
  if (!type) return;  // the creation error is pending instead
  raise_text(type, message ? message : kFaultWithoutText);
}

std::string qualified_type_name(PyObject* obj) {
  // Lookup failures are cleared and reported as "unknown", so building an error message never
  // leaves a different exception pending.
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return "unknown";
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (!text) {
    PyErr_Clear();
    return "unknown";
  }
  return std::string(text, static_cast<size_t>(size));
}

std::string type_check_text(PyObject* obj, std::string_view target_name) {
  std::string text;
  // For example, None against target 'Entity' gives 'None' is not an instance of 'Entity', while
  // an int gives 'int' object is not an instance of 'Entity'.
  if (obj == Py_None) {
    text.append("'None' is not an instance of '");
  } else {
    text.append("'");
    text.append(qualified_type_name(obj));
    text.append("' object is not an instance of '");
  }
  text.append(target_name);
  text.append("'");
  return text;
}

void raise_type_check(PyObject* obj, std::string_view target_name) {
  raise_text(PyExc_TypeError, type_check_text(obj, target_name));
}

void add_argument_note(const char* param) {
  // Takes the pending exception and clears the indicator, so the calls below run with no error
  // set; with nothing pending there is nothing to annotate.
  PyObject* exc = PyErr_GetRaisedException();
  if (!exc) return;
  PyRef note = PyRef::steal(PyUnicode_FromFormat("while processing '%s'", param));
  if (note) {
    PyRef done = PyRef::steal(PyObject_CallMethod(exc, "add_note", "O", note.get()));
    if (!done) PyErr_Clear();
  } else {
    PyErr_Clear();
  }
  // Restores the same exception object whether or not the note was attached.
  PyErr_SetRaisedException(exc);
}

}  // namespace mq::py
