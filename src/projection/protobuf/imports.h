// Import lines for the well-known types that a file's fields refer to.
#pragma once

#include <optional>
#include <string_view>

#include "projection/protobuf/proto_file.h"

namespace mq::projection::protobuf {

// The import file of a well-known type name ("google.protobuf.Timestamp"
// gives "google/protobuf/timestamp.proto"); none for any other name.
std::optional<std::string_view> well_known_import(std::string_view type_name);

// Adds the import of every well-known type that a message-typed field names
// exactly (messages in order, fields before nested messages, depth first),
// each file once and only when missing, then sorts the whole import list.
// Map and named types are not examined.
void add_well_known_imports(ProtoFile& file);

}  // namespace mq::projection::protobuf
