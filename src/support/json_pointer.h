// RFC 6901 JSON Pointer resolution over a held value.
#pragma once

#include <string_view>

#include "support/json_value.h"

namespace mq::json {

// The value `pointer` names inside `root` ("" is the root itself): object
// members by name (~1 is "/", ~0 is "~"), array elements by decimal index.
// Null when the pointer is malformed or names nothing.
const Value* resolve_pointer(const Value& root, std::string_view pointer);

}  // namespace mq::json
