// Argument kinds: the C++ type of a body parameter selects how the Python
// argument is converted.
//
//   std::string_view, std::string        text
//   std::optional<std::string>           optional text (omitted or None: empty)
//   uint64_t / int64_t                   unsigned / signed integer via __index__
//   std::optional<uint64_t>              optional unsigned integer
//   double                               number
//   bool                                 flag (bool or numpy's boolean scalar only)
//   std::optional<bool>                  optional flag
//   Shared<R>                            object of the class of R, borrowed shared
//   std::optional<Shared<R>>             optional object
//   an engine enum with a class          member of that enum class
//   PyObject*                            any value (borrowed)
//   Omittable<T>                         T, or empty only when omitted (a
//                                        default other than None)
#pragma once

#include "python/binding_object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace mq::py {

template <class T>
struct Omittable : std::optional<T> {};

// Each converter returns false with the Python error set.
bool convert_text(PyObject* o, std::string_view& out);
bool convert_u64(PyObject* o, uint64_t& out);
bool convert_i64(PyObject* o, int64_t& out);
bool convert_number(PyObject* o, double& out);
bool convert_flag(PyObject* o, bool& out);
// 1: accepted as a flag; 0: not a flag (no error); -1: error raised.
int try_flag(PyObject* o, bool& out);

template <class T>
struct Arg;  // static bool convert(PyObject* o, T& out); o is never null
             // unless kOmittable

template <>
struct Arg<std::string_view> {
  static bool convert(PyObject* o, std::string_view& out) { return convert_text(o, out); }
};
template <>
struct Arg<std::string> {
  static bool convert(PyObject* o, std::string& out) {
    std::string_view v;
    if (!convert_text(o, v)) return false;
    out.assign(v);
    return true;
  }
};
template <>
struct Arg<unsigned long> {
  static bool convert(PyObject* o, unsigned long& out) {
    uint64_t v = 0;
    if (!convert_u64(o, v)) return false;
    out = v;
    return true;
  }
};
template <>
struct Arg<long> {
  static bool convert(PyObject* o, long& out) {
    int64_t v = 0;
    if (!convert_i64(o, v)) return false;
    out = v;
    return true;
  }
};
template <>
struct Arg<double> {
  static bool convert(PyObject* o, double& out) { return convert_number(o, out); }
};
template <>
struct Arg<bool> {
  static bool convert(PyObject* o, bool& out) { return convert_flag(o, out); }
};
template <>
struct Arg<PyObject*> {
  static bool convert(PyObject* o, PyObject*& out) {
    out = o;
    return true;
  }
};

template <class R>
struct Arg<Shared<R>> {
  static bool convert(PyObject* o, Shared<R>& out) {
    if (!is_instance<R>(o)) {
      raise_type_check(o, BindingClass<R>::description().name);
      return false;
    }
    Result<SharedBorrow> b = SharedBorrow::take(as_object<R>(o)->borrow);
    if (!b) {
      raise(b.error());
      return false;
    }
    out = Shared<R>(o, std::move(*b));
    return true;
  }
};

template <class E>
  requires(std::is_enum_v<E> && BoundRecord<E>)
struct Arg<E> {
  static bool convert(PyObject* o, E& out) {
    if (!is_instance<E>(o)) {
      raise_type_check(o, BindingClass<E>::description().name);
      return false;
    }
    out = as_object<E>(o)->record;  // members are never borrowed exclusively
    return true;
  }
};

// An argument that may be left out: `out` holds no value when it is omitted
// (or, where `kNoneIsAbsent`, None), else the converted T.
template <class T, class Holder, bool kNoneIsAbsent>
struct OmittableArg {
  static constexpr bool kOmittable = true;
  static bool convert(PyObject* o, Holder& out) {
    if (!o || (kNoneIsAbsent && o == Py_None)) {
      out.reset();
      return true;
    }
    T v{};
    if (!Arg<T>::convert(o, v)) return false;
    out.emplace(std::move(v));
    return true;
  }
};

// Optional kinds: omitted or None gives no value.
template <class T>
struct Arg<std::optional<T>> : OmittableArg<T, std::optional<T>, true> {};

// A default other than None: only omission gives no value.
template <class T>
struct Arg<Omittable<T>> : OmittableArg<T, Omittable<T>, false> {};

template <class T>
concept OmittableKind = requires { Arg<T>::kOmittable; };

}  // namespace mq::py
