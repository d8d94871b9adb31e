// Result kinds: the C++ type a body returns selects the Python value.
//
//   void                        None
//   std::string(_view)          str
//   std::optional<T>            None, or T's value
//   bool                        True / False
//   unsigned / signed integers  int
//   double                      float
//   std::pair<A, B>             tuple of two
//   a record with a class       new object holding it
//   const R* (R with a class)   None when null, else a new object holding a
//                               copy of *R, made in place
//   std::vector<T>              new list
//   an engine enum with a class its cached member
//   json::Value                 json_value_to_python
//   Uuid                        str of its hyphenated text
//   PyRef                       the object itself
#pragma once

#include "python/binding_object.h"
#include "python/convert.h"
#include "python/enum_members.h"
#include "python/uuid_arg.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mq::py {

template <class T>
struct EnumClassOf;  // specialised by enums.h: static const EnumDescription& description();

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline PyObject* failed(const Failure& f) {
  raise(f);
  return nullptr;
}

// New reference, or null with the Python error set.
template <class T>
PyObject* to_python(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, PyRef>) {
    return value.release();
  } else if constexpr (std::is_same_v<V, bool>) {
    return PyBool_FromLong(value ? 1 : 0);
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
  } else if constexpr (std::is_same_v<V, double> || std::is_same_v<V, float>) {
    return PyFloat_FromDouble(value);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    return PyLong_FromUnsignedLongLong(value);
  } else if constexpr (std::is_integral_v<V>) {
    return PyLong_FromLongLong(value);
  } else if constexpr (std::is_same_v<V, json::Value>) {
    return json_value_to_python(value);
  } else if constexpr (std::is_same_v<V, Uuid>) {
    return uuid_to_python(value);
  } else if constexpr (IsOptional<V>::value) {
    if (!value) Py_RETURN_NONE;
    return to_python(std::forward<T>(value).value());
  } else if constexpr (IsPair<V>::value) {
    PyRef first = PyRef::steal(to_python(std::forward<T>(value).first));
    if (!first) return nullptr;
    PyRef second = PyRef::steal(to_python(std::forward<T>(value).second));
    if (!second) return nullptr;
    return PyTuple_Pack(2, first.get(), second.get());
  } else if constexpr (IsVector<V>::value) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(value.size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (auto& element : value) {
      PyObject* item = to_python(std::move(element));
      if (!item) return nullptr;  // the list releases what was built
      PyList_SET_ITEM(list.get(), i++, item);
    }
    return list.release();
  } else if constexpr (std::is_enum_v<V>) {
    Result<PyObject*> member = member_object(EnumClassOf<V>::description(), static_cast<int>(value));
    return member ? *member : failed(member.error());
  } else if constexpr (std::is_pointer_v<V> && BoundRecord<std::remove_cv_t<std::remove_pointer_t<V>>>) {
    if (!value) Py_RETURN_NONE;
    Result<PyObject*> object = object_holding<std::remove_cv_t<std::remove_pointer_t<V>>>(*value);
    return object ? *object : failed(object.error());
  } else if constexpr (BoundRecord<V>) {
    Result<PyObject*> object = object_holding<V>(std::forward<T>(value));
    return object ? *object : failed(object.error());
  } else {
    static_assert(sizeof(V) == 0, "no Python result kind for this type");
  }
}

}  // namespace mq::py
