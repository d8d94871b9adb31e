/*
 * Matches Python call arguments to the parameter slots of a callable description. It handles both
 * the vectorcall convention (an argument array plus keyword names) and the tuple-and-dict
 * convention. It raises TypeError with Python-style messages for too many positionals, unknown or
 * repeated keywords, and missing required parameters. Callers pass slots that start null, and a
 * slot still null after matching means the argument was omitted.
 */
#include "python/call.h"

namespace mq::py {

// Class "Graph" with function "export_baml" gives "Graph.export_baml()", and a null class_name
// gives only the function name.
std::string CallableDescription::full_name() const {
  std::string name;
  if (class_name) {
    name = class_name;
    name += '.';
  }
  name += function_name;
  name += "()";
  return name;
}

namespace {

void raise_type_error(const std::string& text) { raise_text(PyExc_TypeError, text); }

bool check_positional_count(const CallableDescription& d, Py_ssize_t given) {
  const int n = d.count();
  // Only too many arguments is checked here. Too few is left to check_required once the keywords
  // have filled their slots.
  if (given <= n) return true;
  const std::string verb = given == 1 ? "was" : "were";
  std::string text = d.full_name() + " takes ";
  // With required 1, three parameters and four given, the message reads "takes from 1 to 3
  // positional arguments but 4 were given".
  if (d.required == n) {
    text += std::to_string(n);
  } else {
    text += "from " + std::to_string(d.required) + " to " + std::to_string(n);
  }
  text += " positional arguments but " + std::to_string(given) + " " + verb + " given";
  raise_type_error(text);
  return false;
}

// Puts one keyword argument in its slot.
bool place_keyword(const CallableDescription& d, PyObject* name, PyObject* value, PyObject** slots) {
  const int n = d.count();
  for (int i = 0; i < n; ++i) {
    // A non-str key never matches, so it falls through to the unexpected-keyword error.
    if (PyUnicode_Check(name) && PyUnicode_EqualToUTF8(name, d.params[i])) {
      // A slot already filled by a positional counts as a repeat too, so f(1, config_json=2)
      // fails.
      if (slots[i]) {
        raise_type_error(d.full_name() + " got multiple values for argument '" + d.params[i] + "'");
        return false;
      }
      slots[i] = value;
      return true;
    }
  }
  PyRef shown = PyRef::steal(PyObject_Str(name));
  if (!shown) return false;
  // Built from the name object itself, so any keyword text shows whole.
  PyRef message = PyRef::steal(PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'",
                                                    d.full_name().c_str(), shown.get()));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
  return false;
}

bool check_required(const CallableDescription& d, PyObject** slots) {
  int missing[kMaxParams];
  int k = 0;
  for (int i = 0; i < d.required; ++i)
    if (!slots[i]) missing[k++] = i;
  if (k == 0) return true;
  std::string text = d.full_name() + " missing " + std::to_string(k) + " required positional " +
                     (k == 1 ? "argument" : "arguments") + ": ";
  for (int j = 0; j < k; ++j) {
    // For missing a, b and c this builds "'a', 'b', and 'c'", and for two it builds "'a' and 'b'".
    if (j > 0) text += (j == k - 1) ? " and " : " ";
    text += "'";
    text += d.params[missing[j]];
    text += "'";
    if (k > 2 && j < k - 1) text += ",";
  }
  raise_type_error(text);
  return false;
}

}  // namespace

bool match_vector(const CallableDescription& d, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  PyObject** slots) {
  if (!check_positional_count(d, nargs)) return false;
  // check_positional_count has already ensured that nargs fits the slots.
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < nkw; ++i)
      if (!place_keyword(d, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], slots)) return false;
  }
  return check_required(d, slots);
}

bool match_tuple(const CallableDescription& d, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (!check_positional_count(d, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next yields borrowed references, which are stored as they are, like the vectorcall
    // values.
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!place_keyword(d, key, value, slots)) return false;
  }
  return check_required(d, slots);
}

}  // namespace mq::py
