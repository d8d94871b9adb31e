// Matching the arguments of a call to the parameters of a callable.
#pragma once

#include "python/errors.h"

#include <array>
#include <string>

namespace mq::py {

inline constexpr int kMaxParams = 12;

// One per callable that takes arguments. Every parameter may be given by
// position or by keyword; the required ones are the leading ones.
struct CallableDescription {
  const char* class_name;     // nullptr for a module function
  const char* function_name;  // "__new__" for constructors
  std::array<const char*, kMaxParams> params;
  int required;

  constexpr int count() const {
    int n = 0;
    while (n < kMaxParams && params[n]) ++n;
    return n;
  }
  // "Class.function()" or "function()", as messages show it.
  std::string full_name() const;
};

// Fills `slots[i]` with the (borrowed) argument of parameter i, or null when
// omitted. On mismatch raises the TypeError and returns false.
bool match_vector(const CallableDescription& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  PyObject** slots);
bool match_tuple(const CallableDescription& d, PyObject* args, PyObject* kwargs, PyObject** slots);

}  // namespace mq::py
