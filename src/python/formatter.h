// The module functions format_source and check_format.
#pragma once

#include "python/py_ref.h"

namespace mq::py {

PyMethodDef* format_source_function();
PyMethodDef* check_format_function();

}  // namespace mq::py
