// Identifiers in and out: arguments are UUID text in any accepted form, with
// the failure message put behind the argument's own prefix; results are the
// hyphenated lower-case text.
#pragma once

#include "python/errors.h"
#include "support/uuid.h"

#include <string_view>

namespace mq::py {

// `ValueError` prefix + the parser's message on failure.
Result<Uuid> parse_uuid_argument(std::string_view text, std::string_view prefix);

// New str of the hyphenated text, written straight into the string object;
// null with the error set when memory runs out.
PyObject* uuid_to_python(const Uuid& id);

}  // namespace mq::py
