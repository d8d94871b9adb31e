// Names and scalar types that Protobuf gives to model text: field names in
// snake_case, message names in PascalCase, and the scalar for a JSON value.
#pragma once

#include <string>
#include <string_view>

#include "projection/protobuf/proto_file.h"
#include "support/json_value.h"

namespace mq::projection::protobuf {

// snake_case that never holds two "_" in a row: "orderId" gives order_id,
// "XMLParser" xmlparser, "Order Item" order_item.
std::string proto_field_name(std::string_view text);

// The projection's own field-name rule: a separator and an upper-case
// boundary each write one "_", so "Order Line" gives order__line.
std::string to_snake_case(std::string_view text);

// The first character replaced by its full upper-case mapping ("ß" gives
// "SS"); the rest unchanged.
std::string capitalize_first(std::string_view text);

// PascalCase from the alphanumeric pieces, kept to ASCII letters, digits and
// "_", with "Qel" in front of a leading non-letter or a reserved word, and
// "QelUnnamed" when nothing is left.
std::string proto_type_name(std::string_view text);

// bool for a boolean, int64 for an integer within 64 bits, double for any
// other number, string for everything else.
ProtoFieldType scalar_for_json_value(const json::Value& value);

// The JSON name protoc derives from a field name: each "_" dropped and the
// character after it upper-cased.
std::string proto_json_name(std::string_view field_name);

}  // namespace mq::projection::protobuf
