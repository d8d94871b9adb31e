// How failures of the binding layer become Python exceptions.
#pragma once

#include "python/py_ref.h"
#include "support/expected.h"

#include <string>
#include <string_view>
#include <utility>

namespace mq::py {

// A failure of a call body. `Raised` means the Python error is already set.
struct Failure {
  enum class Kind { Raised, Value, Key, Runtime, Type, Panic };
  Kind kind = Kind::Raised;
  std::string message;

  static Failure raised() { return {Kind::Raised, {}}; }
  static Failure value(std::string m) { return {Kind::Value, std::move(m)}; }
  static Failure key(std::string m) { return {Kind::Key, std::move(m)}; }
  static Failure runtime(std::string m) { return {Kind::Runtime, std::move(m)}; }
  static Failure type(std::string m) { return {Kind::Type, std::move(m)}; }
  static Failure panic(std::string m) { return {Kind::Panic, std::move(m)}; }
};

template <class T>
using Result = mq::Expected<T, Failure>;

// Sets the Python error that a failure stands for.
void raise(const Failure& failure);

// Raises `type` with `text` as its message, kept whole: embedded NULs stay,
// and bytes that are not UTF-8 become U+FFFD rather than a decoding error.
void raise_text(PyObject* type, std::string_view text);

// The exception class of internal faults: derived from BaseException,
// created once per process, not reachable as a module attribute.
// Returns a borrowed reference, or null with an error set.
PyObject* panic_exception_type();
// Raises the internal-fault exception; a null message gets a fixed text.
void raise_panic(const char* message);

// The TypeError of a failed type check, naming the target class.
void raise_type_check(PyObject* obj, std::string_view target_name);
std::string type_check_text(PyObject* obj, std::string_view target_name);

// Attaches "while processing '<param>'" to the pending exception; the
// exception is left unchanged if the note cannot be added.
void add_argument_note(const char* param);

// The qualified name of an object's class, or "unknown".
std::string qualified_type_name(PyObject* obj);

}  // namespace mq::py
