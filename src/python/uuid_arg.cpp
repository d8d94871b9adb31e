/*
 * Turns UUID text arguments into Uuid values, putting the caller's prefix before any parse error,
 * and writes Uuid values back out as Python str.
 */
#include "python/uuid_arg.h"

#include <string>

namespace mq::py {

Result<Uuid> parse_uuid_argument(std::string_view text, std::string_view prefix) {
  Expected<Uuid> id = parse_uuid(text);
  if (!id) return mq::unexpected(Failure::value(std::string(prefix) + id.error()));
  return *id;
}

PyObject* uuid_to_python(const Uuid& id) {
  // The buffer holds 36 one-byte characters; write_text fills it directly, and nothing else
  // initialises it.
  PyObject* text = PyUnicode_New(36, 127);  // ASCII
  if (!text) return nullptr;
  id.write_text(reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text)));
  return text;
}

}  // namespace mq::py
