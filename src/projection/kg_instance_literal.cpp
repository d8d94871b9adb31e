/*
 * Turns one JSON field value into a Turtle typed literal. instance_literal picks the datatype from
 * the field's declared type through datatype_of, or from the JSON kind when the field is
 * undeclared. It then sends numbers typed as integers through integer_literal and checks decimal
 * text. A value that does not fit its datatype falls back to xsd:string.
 */
#include "projection/kg_instance_literal.h"

#include <cmath>
#include <cstdint>

#include "projection/turtle_terms.h"
#include "support/json_write.h"

namespace mq::projection::kg {
namespace {

constexpr int64_t kIntegerLimit = 1'000'000'000'000'000'000;  // 10^18

std::string value_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String: return value.as_string();
    case json::Kind::Bool: return value.as_bool() ? "true" : "false";
    default: return json::to_compact(value);
  }
}

std::string typed(std::string_view text, std::string_view datatype) {
  std::string out = "\"";
  append_turtle_escaped(out, text);
  out += "\"^^";
  out += datatype;
  return out;
}

// An integer that JSON held exactly keeps every digit; only other numbers
// pass through a double.
std::string integer_literal(const json::Value& value) {
  // Example: 3.0 as a double becomes "3"^^xsd:integer, while 2.5 or a U64 of 10^19 falls through
  // and is typed xsd:string with its compact JSON text.
  if (value.kind() == json::Kind::U64 && value.as_u64() < static_cast<uint64_t>(kIntegerLimit)) {
    return typed(std::to_string(value.as_u64()), "xsd:integer");
  }
  if (value.kind() == json::Kind::I64 && value.as_i64() > -kIntegerLimit) {
    return typed(std::to_string(value.as_i64()), "xsd:integer");
  }
  if (value.kind() == json::Kind::F64) {
    double d = value.as_f64();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e18) {
      return typed(std::to_string(static_cast<int64_t>(d)), "xsd:integer");
    }
  }
  return typed(json::to_compact(value), "xsd:string");
}

}  // namespace

std::string_view datatype_of(const FieldType& type) {
  switch (type.kind()) {
    case FieldType::Kind::Scalar:
      switch (type.scalar_type()) {
        case ScalarType::Int: return "xsd:integer";
        case ScalarType::Decimal: return "xsd:decimal";
        case ScalarType::Bool: return "xsd:boolean";
        case ScalarType::Timestamp: return "xsd:dateTime";
        case ScalarType::String:
        case ScalarType::Uuid: return "xsd:string";
      }
      // Fallback for a scalar value outside the listed cases.
      return "xsd:string";
    case FieldType::Kind::Quantity: return "xsd:decimal";
    case FieldType::Kind::EntityRef:
    case FieldType::Kind::Enum:
    case FieldType::Kind::List: return "xsd:string";
  }
  return "xsd:string";
}

std::string instance_literal(const json::Value& value, const FieldDeclaration* declared) {
  std::string_view datatype;
  if (declared) {
    datatype = datatype_of(declared->field_type);
  } else {
    datatype = value.is_number() ? "xsd:decimal" : value.is_bool() ? "xsd:boolean" : "xsd:string";
  }
  // A declared Int goes through integer_literal only when the JSON value is a number; a string
  // value keeps its text and the declared datatype.
  if (value.is_number() && datatype == "xsd:integer") return integer_literal(value);
  std::string text = value_text(value);
  // Example: a declared Decimal holding the string "abc" fails check_decimal_text and comes out as
  // "abc"^^xsd:string.
  if (datatype == "xsd:decimal" && !check_decimal_text(text)) return typed(text, "xsd:string");
  return typed(text, datatype);
}

}  // namespace mq::projection::kg
