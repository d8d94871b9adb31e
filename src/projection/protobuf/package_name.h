// The caller's package is written into the schema's package statement: only
// a text that is a package name there is accepted.
#pragma once

#include <string_view>

#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::protobuf {

// Accepts the empty text (no package given) and a dotted identifier of at
// most 511 characters and 101 parts: parts of ASCII letters, digits and "_",
// none starting with a digit, joined by ".". Anything else fails with a
// message naming package.
ExportStatus check_package_name(std::string_view package);

}  // namespace mq::projection::protobuf
