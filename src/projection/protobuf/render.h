// proto3 text of the model: field types, enum and message blocks, and the
// whole file as the Protobuf projection lays it out.
#pragma once

#include <string>

#include "projection/protobuf/proto_file.h"

namespace mq::projection::protobuf {

// A scalar's word, a referenced type's name, or "map<K, V>".
std::string render_proto_type(const ProtoFieldType& type);

// Comment lines, "enum N {", one "  NAME = n;" per value, "}".
std::string render_proto_enum(const ProtoEnum& e);

// Comment lines, "message N {", reserved numbers and names when present,
// nested enums then nested messages indented by two spaces, one line per
// field, "}". Every line ends with a line feed. In every comment text CR,
// LF and NUL are written as a space, so no comment ends early.
std::string render_proto_message(const ProtoMessage& m);

// The file: the generated-by header, the syntax line, a blank line and the
// package line (none for the empty package), then each message and each
// service after a blank line. The package is written as given.
std::string render_proto_file(const ProtoFile& file);

}  // namespace mq::projection::protobuf
