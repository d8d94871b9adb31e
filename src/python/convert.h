// Conversions between Python values and the generic JSON value.
#pragma once

#include "python/errors.h"
#include "support/json_value.h"

namespace mq::py {

// New Python object for a JSON value; null with an error set only when
// memory runs out or the nesting is too deep for the interpreter.
PyObject* json_value_to_python(const json::Value& value);

// Strict conversion, for literals: refuses NaN and infinities, sets and
// other containers; accepts anything with an integer index or a float
// conversion as a number. Failures leave the Python error set.
Result<json::Value> python_to_json_value(PyObject* obj);

// Broad conversion, for attributes and fields: NaN and infinities become
// null; sets, sequences, mappings and data class instances are accepted.
Result<json::Value> python_to_attribute_value(PyObject* obj);

}  // namespace mq::py
