/*
 * Builds and serializes declared field types. Each factory starts from the default scalar string
 * and sets only the members its kind reads. A list holds its element behind a unique_ptr, which
 * lets the type nest (a list of lists) and requires the hand-written deep copy. Equality and both
 * JSON forms recurse through that element.
 */
#include "graph/contract/field_type.h"

#include "support/json_write.h"

namespace mq {

std::string_view scalar_type_name(ScalarType t) {
  switch (t) {
    case ScalarType::String: return "string";
    case ScalarType::Int: return "int";
    case ScalarType::Decimal: return "decimal";
    case ScalarType::Bool: return "bool";
    case ScalarType::Timestamp: return "timestamp";
    case ScalarType::Uuid: return "uuid";
  }
  // Reached only for a value outside the enumerators; it falls back to the default scalar's name.
  return "string";
}

FieldType FieldType::scalar(ScalarType t) {
  FieldType f;
  f.scalar_ = t;
  return f;
}

FieldType FieldType::quantity(Uuid unit) {
  FieldType f;
  f.kind_ = Kind::Quantity;
  f.id_ = unit;
  return f;
}

FieldType FieldType::entity_ref(Uuid entity) {
  FieldType f;
  f.kind_ = Kind::EntityRef;
  f.id_ = entity;
  return f;
}

FieldType FieldType::enumeration(std::string symbol) {
  FieldType f;
  f.kind_ = Kind::Enum;
  f.symbol_ = std::move(symbol);
  return f;
}

FieldType FieldType::list(FieldType element) {
  FieldType f;
  f.kind_ = Kind::List;
  f.element_ = std::make_unique<FieldType>(std::move(element));
  return f;
}

FieldType::FieldType(const FieldType& o)
    : kind_(o.kind_),
      scalar_(o.scalar_),
      id_(o.id_),
      symbol_(o.symbol_),
      element_(o.element_ ? std::make_unique<FieldType>(*o.element_) : nullptr) {}

FieldType& FieldType::operator=(const FieldType& o) {
  // The copy is made into a temporary and then move-assigned, so a copy that throws partway leaves
  // this object unchanged.
  if (this != &o) *this = FieldType(o);
  return *this;
}

FieldType::~FieldType() = default;

// Only the members the kind uses are compared. Two Enum types with equal symbols are equal
// whatever their id_, and a Quantity never equals an EntityRef with the same UUID, because the
// kinds are compared first.
bool FieldType::operator==(const FieldType& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Scalar: return scalar_ == o.scalar_;
    case Kind::Quantity:
    case Kind::EntityRef: return id_ == o.id_;
    case Kind::Enum: return symbol_ == o.symbol_;
    case Kind::List: return *element_ == *o.element_;
  }
  return false;
}

void FieldType::write_json(json::Writer& w) const {
  w.begin_object();
  // Each case opens the data object and leaves it open. The two end_object calls below close data
  // and then the outer object, so any new case must open data too.
  switch (kind_) {
    case Kind::Scalar:
      w.key("kind").string("scalar").key("data").begin_object().key("scalar").string(scalar_type_name(scalar_));
      break;
    case Kind::Quantity:
      w.key("kind").string("quantity").key("data").begin_object().key("unit").string(id_.to_string());
      break;
    case Kind::EntityRef:
      w.key("kind").string("entity_ref").key("data").begin_object().key("entity").string(id_.to_string());
      break;
    case Kind::Enum:
      w.key("kind").string("enum").key("data").begin_object().key("symbol").string(symbol_);
      break;
    case Kind::List:
      w.key("kind").string("list").key("data").begin_object().key("element");
      element_->write_json(w);
      break;
  }
  w.end_object().end_object();
}

json::Value FieldType::to_json_value() const {
  json::Object data;
  // Starts as "scalar" because the Scalar case is the only one that does not set it.
  const char* kind = "scalar";
  switch (kind_) {
    case Kind::Scalar: data.emplace("scalar", json::Value(scalar_type_name(scalar_))); break;
    case Kind::Quantity: kind = "quantity"; data.emplace("unit", json::Value(id_.to_string())); break;
    case Kind::EntityRef: kind = "entity_ref"; data.emplace("entity", json::Value(id_.to_string())); break;
    case Kind::Enum: kind = "enum"; data.emplace("symbol", json::Value(symbol_)); break;
    case Kind::List: kind = "list"; data.emplace("element", element_->to_json_value()); break;
  }
  json::Object o;
  o.emplace("kind", json::Value(kind));
  o.emplace("data", json::Value(std::move(data)));
  return json::Value(std::move(o));
}

}  // namespace mq
