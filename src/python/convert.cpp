/*
 * Converts between Python objects and the generic JSON value, in both directions. Python-to-JSON
 * has two walkers: literal is strict and tries bool, integer, float, string, list or tuple and
 * dict in that order, while attribute also accepts sets, Sequence and Mapping ABC instances and
 * dataclass instances, and turns non-finite floats into null. Each recursive level of literal,
 * attribute and json_value_to_python first builds a RecursionGuard. Dicts are walked through
 * walk_dict and lists or tuples through walk_sequence_fast. Failures leave a Python exception set
 * and return raised() or nullptr.
 */
#include "python/convert.h"

#include "python/arguments.h"
#include "support/stack_budget.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace mq::py {

namespace {

// Stack kept free below the deepest conversion level: the interpreter's
// depth count alone lets a thread with a small stack overflow.
constexpr size_t kConvertStackReserve = 128 * 1024;

// Keeps the converters from overflowing the C stack on deep or
// self-referencing input: the interpreter raises RecursionError instead.
class RecursionGuard {
 public:
  // ok_ records whether enter succeeded, so the destructor leaves only a recursion level that was
  // actually entered.
  explicit RecursionGuard(const char* where) : ok_(enter(where)) {}
  // Calling Py_LeaveRecursiveCall after a failed enter would push the interpreter's depth count
  // below its true value.
  ~RecursionGuard() {
    if (ok_) Py_LeaveRecursiveCall();
  }
  bool ok() const { return ok_; }

 private:
  // The stack check runs before the interpreter's depth check and raises without touching the
  // depth count. When stack_remaining gives no value, only Py_EnterRecursiveCall decides. `where`
  // is appended to the message either way.
  static bool enter(const char* where) {
    const std::optional<size_t> left = mq::stack_remaining();
    if (left && *left < kConvertStackReserve) {
      PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
      return false;
    }
    return Py_EnterRecursiveCall(where) == 0;
  }

  bool ok_;
};

// Both suffixes start with a space because they are appended directly after "maximum recursion
// depth exceeded".
constexpr const char* kToJson = " while converting a Python value to JSON";
constexpr const char* kFromJson = " while converting JSON to a Python value";

// Only marks the failure as an already raised Python error, so the caller must have set the
// exception before returning this.
Result<json::Value> raised() { return mq::unexpected(Failure::raised()); }

// Passes the explicit length, so embedded NUL bytes are kept. On invalid UTF-8 it returns null
// with the error set.
PyObject* str_of(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Walks a dict's entries in order. A change of the dict made while an entry
// is converted (user code can run then) raises RuntimeError, as Python's
// own iteration does, instead of reading entries that may be gone.
template <class F>
bool walk_dict(PyObject* dict, F&& on_entry) {
  // Size snapshot that is checked before every step, because the callback for the previous entry
  // may have changed the dict.
  const Py_ssize_t initial = PyDict_Size(dict);
  Py_ssize_t remaining = initial;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // remaining catches a change that keeps the size. Example: with 2 entries, a callback that
  // deletes key a and inserts key c leaves the size at 2, but a third entry then comes up with
  // remaining at 0 and raises.
  for (;;) {
    if (PyDict_Size(dict) != initial) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    if (!PyDict_Next(dict, &pos, &key, &value)) return true;
    if (remaining == 0) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return false;
    }
    --remaining;
    // Own references keep key and value alive while on_entry runs code that might remove them from
    // the dict.
    PyRef k = PyRef::borrow(key);
    PyRef v = PyRef::borrow(value);
    if (!on_entry(k.get(), v.get())) return false;
  }
}

// Items of a list or tuple by index; a list may shrink while it is walked.
template <class F>
bool walk_sequence_fast(PyObject* seq, F&& on_item) {
  // A tuple cannot change, so its size and items are read directly without taking references.
  if (PyTuple_Check(seq)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(seq); ++i)
      if (!on_item(PyTuple_GET_ITEM(seq, i))) return false;
    return true;
  }
  // The list size is re-read on each pass. The new reference from PyList_GetItemRef keeps the item
  // alive even if the callback removes it from the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(seq); ++i) {
    PyRef item = PyRef::steal(PyList_GetItemRef(seq, i));
    if (!item) return false;
    if (!on_item(item.get())) return false;
  }
  return true;
}

// A list or tuple as an array, each item by `convert`.
Result<json::Value> array_of(PyObject* seq, Result<json::Value> (*convert)(PyObject*)) {
  // Stops at the first failing item. convert has already set the error, so raised() only passes it
  // on.
  json::Array array;
  bool ok = walk_sequence_fast(seq, [&](PyObject* item) {
    Result<json::Value> v = convert(item);
    if (!v) return false;
    array.push_back(std::move(*v));
    return true;
  });
  if (!ok) return raised();
  return json::Value(std::move(array));
}

// Used only to build error messages. If repr fails, or its result cannot be encoded as UTF-8, that
// error is reported as unraisable so it does not replace the one being built, and
// "<qualified-type-name object>" is shown instead.
std::string repr_text(PyObject* obj) {
  PyRef r = PyRef::steal(PyObject_Repr(obj));
  if (r) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(r.get(), &size)) return std::string(text, size);
  }
  PyErr_WriteUnraisable(obj);
  std::string shown("<");
  shown.append(qualified_type_name(obj));
  shown.append(" object>");
  return shown;
}

// ---------------------------------------------------------------- literal

Result<json::Value> literal(PyObject* obj) {
  // The guard comes first, so every nesting level counts against both limits.
  RecursionGuard guard(kToJson);
  if (!guard.ok()) return raised();
  if (obj == Py_None) return json::Value(nullptr);
  // Integers, then floats, are tried only on values that offer the slot; an
  // error raised by the value's own __bool__, __index__ or __float__ reaches
  // the caller. Out of range is no error here: the next form is tried.
  bool flag = false;
  // A result of 1 means try_flag filled flag. A negative result means it raised.
  if (int r = try_flag(obj, flag); r == 1) {
    return json::Value(flag);
  } else if (r < 0) {
    return raised();
  }
  // PyLong_AsLongLong also goes through __index__. Overflow falls through to the float attempt:
  // 2**64 overflows long long and becomes the double 1.8446744073709552e19.
  if (PyLong_Check(obj) || PyIndex_Check(obj)) {
    long long i = PyLong_AsLongLong(obj);
    if (!(i == -1 && PyErr_Occurred())) return json::Value(i);
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return raised();
    PyErr_Clear();
  }
  PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
  // An object with only nb_index also gets here, and PyFloat_AsDouble uses its __index__. 10**400
  // overflows a double, its error is cleared, and it ends in the final ValueError.
  if (PyFloat_Check(obj) || (number && (number->nb_float || number->nb_index))) {
    double d = PyFloat_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) {
      if (!std::isfinite(d)) {
        PyErr_SetString(PyExc_ValueError, "Invalid float value (NaN or Infinity)");
        return raised();
      }
      return json::Value(d);
    }
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return raised();
    PyErr_Clear();
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    // A str that cannot be encoded as UTF-8, such as one with a lone surrogate, has its error
    // cleared and ends in the final ValueError, which shows its repr.
    if (const char* text = PyUnicode_AsUTF8AndSize(obj, &size)) return json::Value(std::string(text, size));
    PyErr_Clear();
  }
  // Nested items use the same strict rules because literal itself is passed as the converter.
  if (PyList_Check(obj) || PyTuple_Check(obj)) return array_of(obj, literal);
  if (PyDict_Check(obj)) {
    json::Object::Items members;
    members.reserve(static_cast<size_t>(PyDict_GET_SIZE(obj)));
    bool ok = walk_dict(obj, [&](PyObject* key, PyObject* value) {
      std::string_view k;
      // Unlike attribute_entry, no PyUnicode_Check is made here; the key only has to pass
      // convert_text.
      if (!convert_text(key, k)) return false;
      // Copied into an owned string because members keeps owned names.
      std::string name(k);
      Result<json::Value> v = literal(value);
      if (!v) return false;
      members.emplace_back(std::move(name), std::move(*v));
      return true;
    });
    if (!ok) return raised();
    return json::Value(json::Object::from_unsorted(std::move(members)));
  }
  // Reached by every value that matches no branch above, including sets and other containers.
  const std::string text = "Cannot convert Python value to JSON: " + repr_text(obj);
  raise_text(PyExc_ValueError, text);
  return raised();
}

// -------------------------------------------------------------- attribute

Result<json::Value> attribute(PyObject* obj);

void raise_unexpected_type(PyObject* obj, const char* target) {
  const std::string text = "unexpected type: " + type_check_text(obj, target);
  raise_text(PyExc_TypeError, text);
}

// Tries signed 64-bit first, then unsigned 64-bit for positive overflow. 2**63 overflows long long
// but fits unsigned, so it becomes 9223372036854775808 as an unsigned JSON number.
Result<json::Value> attribute_int(PyObject* obj) {
  int overflow = 0;
  long long i = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (i == -1 && PyErr_Occurred()) return raised();
  if (overflow == 0) return json::Value(i);
  if (overflow > 0) {
    unsigned long long u = PyLong_AsUnsignedLongLong(obj);
    if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return json::Value(u);
    PyErr_Clear();
  }
  // Within 128 bits (signed, or unsigned when positive) the number is
  // merely out of JSON's range; beyond that the int itself is too large.
  unsigned char buffer[16];
  // Positive values are measured as unsigned and negative ones as signed. The return value is the
  // byte count needed: 2**100 needs 13 bytes and gets "JSON number out of range", while 2**200
  // needs 26 and gets the OverflowError.
  int flags = Py_ASNATIVEBYTES_NATIVE_ENDIAN | (overflow > 0 ? Py_ASNATIVEBYTES_UNSIGNED_BUFFER : 0);
  Py_ssize_t needed = PyLong_AsNativeBytes(obj, buffer, sizeof buffer, flags);
  // A negative count means PyLong_AsNativeBytes itself raised.
  if (needed < 0) return raised();
  if (needed <= static_cast<Py_ssize_t>(sizeof buffer)) {
    PyErr_SetString(PyExc_Exception, "JSON number out of range");
  } else {
    PyErr_SetString(PyExc_OverflowError, "Python int larger than 128 bits");
  }
  return raised();
}

// Members are gathered unsorted and sorted once (the last of a repeated key
// wins), so that large mappings convert in n log n.
bool attribute_entry(json::Object::Items& members, PyObject* key, PyObject* value) {
  // PyUnicode_Check also accepts str subclasses. Any other key type raises TypeError.
  if (!PyUnicode_Check(key)) {
    raise_unexpected_type(key, "str");
    return false;
  }
  std::string_view k;
  if (!convert_text(key, k)) return false;
  std::string name(k);
  Result<json::Value> v = attribute(value);
  if (!v) return false;
  members.emplace_back(std::move(name), std::move(*v));
  return true;
}

// Used for set and frozenset, so the array follows the set's iteration order. PyIter_Next returns
// null both at the end and on error, and PyErr_Occurred tells the two apart.
Result<json::Value> attribute_iterable(PyObject* obj) {
  PyRef iter = PyRef::steal(PyObject_GetIter(obj));
  if (!iter) return raised();
  json::Array array;
  while (PyRef item = PyRef::steal(PyIter_Next(iter.get()))) {
    Result<json::Value> v = attribute(item.get());
    if (!v) return v;
    array.push_back(std::move(*v));
  }
  if (PyErr_Occurred()) return raised();
  return json::Value(std::move(array));
}

Result<json::Value> attribute_sequence(PyObject* obj) {
  // The size is read once and items are fetched by index through the sequence protocol, so any
  // Sequence ABC instance works. A sequence that shrinks meanwhile makes PySequence_GetItem fail,
  // and that error propagates.
  Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) return raised();
  json::Array array;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(obj, i));
    if (!item) return raised();
    Result<json::Value> v = attribute(item.get());
    if (!v) return v;
    array.push_back(std::move(*v));
  }
  return json::Value(std::move(array));
}

// keys() may hand back a list the mapping itself holds and changes while
// its items are read: the keys are walked in a private copy, each held by
// its own reference for as long as it is used.
Result<json::Value> attribute_mapping(PyObject* obj) {
  PyRef returned = PyRef::steal(PyMapping_Keys(obj));
  if (!returned) return raised();
  PyRef keys = PyRef::steal(PySequence_List(returned.get()));
  if (!keys) return raised();
  // The list that keys() returned is released as soon as the private copy exists.
  returned = PyRef();
  json::Object::Items members;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
    PyRef key = PyRef::borrow(PyList_GET_ITEM(keys.get(), i));
    PyRef value = PyRef::steal(PyObject_GetItem(obj, key.get()));
    if (!value) return raised();
    if (!attribute_entry(members, key.get(), value.get())) return raised();
  }
  return json::Value(json::Object::from_unsorted(std::move(members)));
}

// Field names come from __dataclass_fields__ and values from the instance's __dict__. A field with
// no entry in __dict__ raises KeyError naming the field.
Result<json::Value> attribute_dataclass(PyObject* obj) {
  PyRef fields = PyRef::steal(PyObject_GetAttrString(obj, "__dataclass_fields__"));
  if (!fields) return raised();
  if (!PyDict_Check(fields.get())) {
    raise_unexpected_type(fields.get(), "dict");
    return raised();
  }
  PyRef dict = PyRef::steal(PyObject_GetAttrString(obj, "__dict__"));
  if (!dict) return raised();
  if (!PyDict_Check(dict.get())) {
    raise_unexpected_type(dict.get(), "dict");
    return raised();
  }
  json::Object::Items members;
  // Only the names are used. Going through walk_dict means a change of the fields dict during
  // conversion raises.
  bool ok = walk_dict(fields.get(), [&](PyObject* name, PyObject*) {
    PyObject* value = nullptr;
    // PyDict_GetItemRef hands back a new reference, which held takes over so it is released on
    // every path.
    int found = PyDict_GetItemRef(dict.get(), name, &value);
    if (found < 0) return false;
    if (found == 0) {
      PyErr_SetObject(PyExc_KeyError, name);
      return false;
    }
    PyRef held = PyRef::steal(value);
    return attribute_entry(members, name, held.get());
  });
  if (!ok) return raised();
  return json::Value(json::Object::from_unsorted(std::move(members)));
}

// Is obj an instance of collections.abc.<name>? -1 on error.
int is_abc_instance(PyObject* obj, const char* name) {
  PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
  if (!abc) return -1;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(abc.get(), name));
  if (!cls) return -1;
  return PyObject_IsInstance(obj, cls.get());
}

// Order matters. bool is tested before int because bool subclasses int. str, bytes and bytearray
// are tested before the Sequence ABC, which also covers them, so bytes is refused rather than
// turned into an array of ints. The cheap concrete checks come before the ABC and attribute
// lookups.
Result<json::Value> attribute(PyObject* obj) {
  RecursionGuard guard(kToJson);
  if (!guard.ok()) return raised();
  if (obj == Py_None) return json::Value(nullptr);
  if (PyBool_Check(obj)) return json::Value(obj == Py_True);
  if (PyLong_Check(obj)) return attribute_int(obj);
  if (PyList_Check(obj) || PyTuple_Check(obj)) return array_of(obj, attribute);
  if (PyDict_Check(obj)) {
    json::Object::Items members;
    members.reserve(static_cast<size_t>(PyDict_GET_SIZE(obj)));
    if (!walk_dict(obj, [&](PyObject* k, PyObject* v) { return attribute_entry(members, k, v); })) return raised();
    return json::Value(json::Object::from_unsorted(std::move(members)));
  }
  if (PyUnicode_Check(obj)) {
    std::string_view text;
    if (!convert_text(obj, text)) return raised();
    return json::Value(std::string(text));
  }
  if (PyBytes_Check(obj)) {
    PyErr_SetString(PyExc_Exception, "invalid type: byte array, expected any valid JSON value");
    return raised();
  }
  if (PyByteArray_Check(obj)) {
    raise_unexpected_type(obj, "bytes");
    return raised();
  }
  // Unlike literal, NaN and infinities are not an error here; they become null.
  if (PyFloat_Check(obj)) {
    double d = PyFloat_AS_DOUBLE(obj);
    return std::isfinite(d) ? json::Value(d) : json::Value(nullptr);
  }
  if (PyAnySet_Check(obj)) return attribute_iterable(obj);
  // Sequence is tested before Mapping, so an object registered as both converts as an array.
  int r = is_abc_instance(obj, "Sequence");
  if (r < 0) return raised();
  if (r) return attribute_sequence(obj);
  r = is_abc_instance(obj, "Mapping");
  if (r < 0) return raised();
  if (r) return attribute_mapping(obj);
  r = PyObject_HasAttrStringWithError(obj, "__dataclass_fields__");
  if (r < 0) return raised();
  if (r) return attribute_dataclass(obj);
  const std::string text = "unsupported type " + qualified_type_name(obj);
  raise_text(PyExc_TypeError, text);
  return raised();
}

}  // namespace

// Mirrors the guard used by the converters, so deeply nested JSON raises RecursionError instead of
// overflowing the C stack.
PyObject* json_value_to_python(const json::Value& value) {
  RecursionGuard guard(kFromJson);
  if (!guard.ok()) return nullptr;
  switch (value.kind()) {
    case json::Kind::Null:
      Py_RETURN_NONE;
    case json::Kind::Bool:
      return PyBool_FromLong(value.as_bool());
    case json::Kind::U64:
      return PyLong_FromUnsignedLongLong(value.as_u64());
    case json::Kind::I64:
      return PyLong_FromLongLong(value.as_i64());
    case json::Kind::F64:
      return PyFloat_FromDouble(value.as_f64());
    case json::Kind::String:
      return str_of(value.as_string());
    case json::Kind::Array: {
      const json::Array& array = value.as_array();
      // PyList_New leaves its slots null and PyList_SET_ITEM steals each item. On an early return,
      // the list is dropped with its unfilled slots still null.
      PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(array.size())));
      if (!list) return nullptr;
      for (size_t i = 0; i < array.size(); ++i) {
        PyObject* item = json_value_to_python(array[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case json::Kind::Object: {
      PyRef dict = PyRef::steal(PyDict_New());
      if (!dict) return nullptr;
      for (const auto& [key, member] : value.as_object()) {
        PyRef k = PyRef::steal(str_of(key));
        if (!k) return nullptr;
        PyRef v = PyRef::steal(json_value_to_python(member));
        if (!v) return nullptr;
        // PyDict_SetItem does not steal, so k and v release their own references after each entry.
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  // Returns None for any kind the switch does not handle.
  Py_RETURN_NONE;
}

// Strict entry point, used for literals.
Result<json::Value> python_to_json_value(PyObject* obj) { return literal(obj); }

// Broad entry point, used for attributes and fields.
Result<json::Value> python_to_attribute_value(PyObject* obj) { return attribute(obj); }

}  // namespace mq::py
