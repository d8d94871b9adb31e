// The entries through which the interpreter reaches a body, and the tables
// entries that describe a class's methods and properties.
//
// A body is a plain function. Its first parameter decides the borrow of the
// instance: `const R&` shared, `R&` exclusive (static methods, module
// functions and constructors have none). The other parameters are argument
// kinds (arguments.h), the return type a result kind (results.h), possibly
// wrapped in Result<...> to report a failure.
//
// A class is then a table, for example:
//
//   Result<json::Value> get_attribute(const Entity& e, std::string_view key);
//   constexpr CallableDescription kGetAttribute{"Entity", "get_attribute", {"key"}, 1};
//   PyMethodDef entity_methods[] = {
//       method<kGetAttribute, &get_attribute>("get_attribute($self, key)\n--\n\n"),
//       {nullptr, nullptr, 0, nullptr}};
//   PyGetSetDef entity_properties[] = {property<&entity_name>("name"), {}};
//   const ClassDescription& BindingClass<Entity>::description() {
//     static TypeObjectCell cell;
//     static const ClassDescription d = binding_class<Entity>({.name = "Entity",
//         .doc = "Entity(name, namespace=None)\n--\n\n",
//         .constructor = &constructor_entry<kNew, &entity_new>, .repr = &unary_entry<&entity_repr>,
//         .methods = entity_methods, .properties = entity_properties, .cell = &cell});
//     return d;
//   }
//
// and a row in registration.cpp. src/python/testing.cpp is a complete,
// working example of every kind.
#pragma once

#include "python/arguments.h"
#include "python/call.h"
#include "python/results.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace mq::py {

// ----------------------------------------------------------- body traits

template <class F>
struct FnTraits;
template <class Ret, class... A>
struct FnTraits<Ret (*)(A...)> {
  using Return = Ret;
  using Args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<mq::Expected<T, Failure>> : std::true_type {};

// Turns a body's return value into a Python result.
template <class Ret>
PyObject* finish(Ret&& ret) {
  using V = std::remove_cvref_t<Ret>;
  if constexpr (IsResult<V>::value) {
    if (!ret) return failed(ret.error());
    if constexpr (std::is_void_v<typename V::value_type>) {
      Py_RETURN_NONE;
    } else {
      return to_python(std::move(*ret));
    }
  } else {
    return to_python(std::forward<Ret>(ret));
  }
}

// Calls `f` and converts its outcome; void bodies give None.
template <class F>
PyObject* call_and_finish(F&& f) {
  using Ret = decltype(f());
  if constexpr (std::is_void_v<Ret>) {
    f();
    Py_RETURN_NONE;
  } else {
    return finish(f());
  }
}

// No C++ exception may reach the interpreter: memory that cannot be had
// (a size beyond what a string can hold, such as a huge indent width) is
// MemoryError, anything else thrown the internal-fault exception.
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic(nullptr);
  }
  if constexpr (std::is_pointer_v<decltype(f())>) {
    return nullptr;
  } else {
    return -1;
  }
}

// ------------------------------------------------------ instance borrows

// Enum members are never borrowed exclusively (no body takes one as `E&`),
// so reading one needs no borrow.
struct NoBorrow {
  static Result<NoBorrow> take(std::atomic<int64_t>&) { return NoBorrow{}; }
};

template <class SelfParam>
struct SelfBorrow {
  using Record = std::remove_cvref_t<SelfParam>;
  static constexpr bool kExclusive = !std::is_const_v<std::remove_reference_t<SelfParam>>;
  static_assert(!(kExclusive && std::is_enum_v<Record>), "enum members are never borrowed exclusively");
  using Guard = std::conditional_t<kExclusive, ExclusiveBorrow,
                                   std::conditional_t<std::is_enum_v<Record>, NoBorrow, SharedBorrow>>;
  static Result<Guard> take(PyObject* self) { return Guard::take(as_object<Record>(self)->borrow); }
  static SelfParam record(PyObject* self) { return as_object<Record>(self)->record; }
};

// ------------------------------------------------- argument conversion

template <class Param>
bool convert_slot(const CallableDescription& d, int index, PyObject* slot, Param& out) {
  if (!slot) {
    if constexpr (OmittableKind<Param>) {
      return Arg<Param>::convert(nullptr, out);
    } else {
      raise_panic("a parameter without default was omitted");
      return false;
    }
  } else {
    if (Arg<Param>::convert(slot, out)) return true;
    add_argument_note(d.params[index]);
    return false;
  }
}

// Converts the slots into the body's argument values, in parameter order,
// stopping at the first failure, then hands them to `f`.
template <const CallableDescription& D, class ArgsTuple, size_t... I, class F>
PyObject* convert_then(PyObject** slots, std::index_sequence<I...>, F&& f) {
  std::tuple<std::remove_cvref_t<std::tuple_element_t<I, ArgsTuple>>...> values;
  bool ok = (convert_slot(D, static_cast<int>(I), slots[I], std::get<I>(values)) && ...);
  if (!ok) return nullptr;
  return f(std::move(std::get<I>(values))...);
}

template <const CallableDescription& D, class ArgsTuple, class F>
PyObject* convert_then(PyObject** slots, F&& f) {
  return convert_then<D, ArgsTuple>(slots, std::make_index_sequence<std::tuple_size_v<ArgsTuple>>{},
                                    std::forward<F>(f));
}

template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

// Every parameter given by position, none by keyword: nothing to check, so
// the general matching (and its messages) is left for the other shapes.
template <const CallableDescription& D>
bool match_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) {
  constexpr int kCount = D.count();
  if (!kwnames && nargs == kCount) {
    for (int i = 0; i < kCount; ++i) slots[i] = args[i];
    return true;
  }
  return match_vector(D, args, nargs, kwnames, slots);
}

// --------------------------------------------------------------- entries

// Instance method with arguments (fast call with keywords).
template <const CallableDescription& D, auto Body>
PyObject* method_entry(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    using Traits = FnTraits<decltype(Body)>;
    using SelfParam = std::tuple_element_t<0, typename Traits::Args>;
    using Rest = typename DropFirst<typename Traits::Args>::type;
    static_assert(std::tuple_size_v<Rest> == static_cast<size_t>(D.count()), "parameters and description differ");
    PyObject* slots[kMaxParams] = {};
    if (!match_arguments<D>(args, PyVectorcall_NARGS(nargsf), kwnames, slots)) return nullptr;
    auto borrow = SelfBorrow<SelfParam>::take(self);
    if (!borrow) return failed(borrow.error());
    return convert_then<D, Rest>(slots, [&](auto&&... values) -> PyObject* {
      return call_and_finish(
          [&]() { return Body(SelfBorrow<SelfParam>::record(self), std::forward<decltype(values)>(values)...); });
    });
  });
}

// Static method or module function (fast call with keywords, no instance).
template <const CallableDescription& D, auto Body>
PyObject* function_entry(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    using Args = typename FnTraits<decltype(Body)>::Args;
    static_assert(std::tuple_size_v<Args> == static_cast<size_t>(D.count()), "parameters and description differ");
    PyObject* slots[kMaxParams] = {};
    if (!match_arguments<D>(args, PyVectorcall_NARGS(nargsf), kwnames, slots)) return nullptr;
    return convert_then<D, Args>(slots, [&](auto&&... values) -> PyObject* {
      return call_and_finish([&]() { return Body(std::forward<decltype(values)>(values)...); });
    });
  });
}

// Instance body without arguments: methods, __repr__, __str__, __int__.
template <auto Body>
PyObject* unary_entry(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    using SelfParam = std::tuple_element_t<0, typename FnTraits<decltype(Body)>::Args>;
    auto borrow = SelfBorrow<SelfParam>::take(self);
    if (!borrow) return failed(borrow.error());
    return call_and_finish([&]() { return Body(SelfBorrow<SelfParam>::record(self)); });
  });
}

template <auto Body>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
  return unary_entry<Body>(self);
}

// Read-only property.
template <auto Body>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  return unary_entry<Body>(self);
}

// The new object of class `cls` from the matched arguments: the body
// returns its record.
template <const CallableDescription& D, auto Body>
PyObject* construct_from_slots(PyTypeObject* cls, PyObject** slots) {
  using Args = typename FnTraits<decltype(Body)>::Args;
  static_assert(std::tuple_size_v<Args> == static_cast<size_t>(D.count()), "parameters and description differ");
  return convert_then<D, Args>(slots, [&](auto&&... values) -> PyObject* {
    auto made = Body(std::forward<decltype(values)>(values)...);
    using Made = decltype(made);
    if constexpr (IsResult<Made>::value) {
      if (!made) return failed(made.error());
      using R = typename Made::value_type;
      Result<PyObject*> obj = new_object<R>(cls, std::move(*made));
      return obj ? *obj : failed(obj.error());
    } else {
      Result<PyObject*> obj = new_object<Made>(cls, std::move(made));
      return obj ? *obj : failed(obj.error());
    }
  });
}

// Constructor, reached through __new__.
template <const CallableDescription& D, auto Body>
PyObject* constructor_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* slots[kMaxParams] = {};
    if (!match_tuple(D, args, kwargs, slots)) return nullptr;
    return construct_from_slots<D, Body>(cls, slots);
  });
}

// The same constructor for a call of the class itself, with the arguments
// as they were passed (no argument tuple and dictionary to build). The
// outcome and every message are those of the entry above.
template <const CallableDescription& D, auto Body>
PyObject* vector_constructor_entry(PyObject* cls, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    PyObject* slots[kMaxParams] = {};
    if (!match_arguments<D>(args, PyVectorcall_NARGS(nargsf), kwnames, slots)) return nullptr;
    return construct_from_slots<D, Body>(reinterpret_cast<PyTypeObject*>(cls), slots);
  });
}

// Rich comparison: Body(const R&, PyObject* self, PyObject* other, int op)
// returns a new reference (True, False or NotImplemented).
template <auto Body>
PyObject* richcmp_entry(PyObject* self, PyObject* other, int op) noexcept {
  return guarded([&]() -> PyObject* {
    using SelfParam = std::tuple_element_t<0, typename FnTraits<decltype(Body)>::Args>;
    auto borrow = SelfBorrow<SelfParam>::take(self);
    if (!borrow) return failed(borrow.error());
    return finish(Body(SelfBorrow<SelfParam>::record(self), self, other, op));
  });
}

// Hash: Body(const R&) returns the hash value.
template <auto Body>
Py_hash_t hash_entry(PyObject* self) noexcept {
  return guarded([&]() -> Py_hash_t {
    using SelfParam = std::tuple_element_t<0, typename FnTraits<decltype(Body)>::Args>;
    auto borrow = SelfBorrow<SelfParam>::take(self);
    if (!borrow) {
      raise(borrow.error());
      return -1;
    }
    Py_hash_t h = static_cast<Py_hash_t>(Body(SelfBorrow<SelfParam>::record(self)));
    return h == -1 ? -2 : h;  // -1 means failure to the interpreter
  });
}

// ------------------------------------------------------- table entries

template <const CallableDescription& D, auto Body>
PyMethodDef method(const char* doc) {
  return {D.function_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<D, Body>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

template <auto Body>
PyMethodDef method_noargs(const char* name, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&noargs_entry<Body>)), METH_NOARGS, doc};
}

template <const CallableDescription& D, auto Body>
PyMethodDef static_method(const char* doc) {
  return {D.function_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<D, Body>)),
          METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
}

template <const CallableDescription& D, auto Body>
PyMethodDef module_function(const char* doc) {
  return {D.function_name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<D, Body>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

template <auto Body>
PyGetSetDef property(const char* name, const char* doc = nullptr) {
  return {name, &getter_entry<Body>, nullptr, doc, nullptr};
}

}  // namespace mq::py
