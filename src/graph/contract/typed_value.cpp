/*
 * Builds, copies and serializes typed values held in one variant whose alternative index is the
 * Kind. Factories place each value at an explicit index, so these indexes, the Kind enum and the
 * kind_name table must follow one order. An entity reference owns its key through a unique_ptr, so
 * copying is written by hand, while moves and destruction are defaulted. Both JSON forms give
 * {"kind", "data"}, and references and lists recurse into the same methods for their keys and
 * items.
 */
#include "graph/contract/typed_value.h"

#include "support/json_write.h"

namespace mq {
namespace {

const char* kind_name(TypedValue::Kind k) {
  // Indexed by Kind, so the order must match the variant. For example, index 7 is the reference
  // alternative and reads "entity_ref".
  static constexpr const char* kNames[] = {"string", "int", "decimal", "bool", "timestamp",
                                           "uuid", "quantity", "entity_ref", "enum", "list"};
  return kNames[static_cast<int>(k)];
}

std::string timestamp_text(const DateTime& t) { return format_rfc3339(t, ZoneStyle::Z, -1); }

}  // namespace

TypedValue::TypedValue(Storage s) : v_(std::move(s)) {}

// The index each factory picks must equal its Kind, because kind() reads the index back. Here 0 is
// String.
TypedValue TypedValue::string(std::string s) { return TypedValue(Storage(std::in_place_index<0>, std::move(s))); }
TypedValue TypedValue::integer(int64_t i) { return TypedValue(Storage(std::in_place_index<1>, i)); }
TypedValue TypedValue::decimal(Decimal d) { return TypedValue(Storage(std::in_place_index<2>, d)); }
TypedValue TypedValue::boolean(bool b) { return TypedValue(Storage(std::in_place_index<3>, b)); }
TypedValue TypedValue::timestamp(DateTime t) { return TypedValue(Storage(std::in_place_index<4>, t)); }
TypedValue TypedValue::uuid(Uuid u) { return TypedValue(Storage(std::in_place_index<5>, u)); }
TypedValue TypedValue::quantity(Decimal base_value, Uuid unit) {
  return TypedValue(Storage(std::in_place_index<6>, Quantity{base_value, unit}));
}
TypedValue TypedValue::entity_ref(Uuid entity, TypedValue key) {
  // The key is moved into its own heap object, so a reference may hold any value as its key, even
  // another reference.
  return TypedValue(Storage(std::in_place_index<7>, Ref{entity, std::make_unique<TypedValue>(std::move(key))}));
}
TypedValue TypedValue::enumeration(std::string symbol, std::string wire) {
  return TypedValue(Storage(std::in_place_index<8>, Enum{std::move(symbol), std::move(wire)}));
}
TypedValue TypedValue::list(List items) { return TypedValue(Storage(std::in_place_index<9>, std::move(items))); }

// Starts as the empty string and then replaces it. A Ref is rebuilt with a fresh copy of its key,
// because its unique_ptr cannot be copied. Every other alternative is copied through emplace, and
// a List copies each of its items through this same constructor.
TypedValue::TypedValue(const TypedValue& o) : v_(std::in_place_index<0>) {
  if (const Ref* r = std::get_if<Ref>(&o.v_)) {
    v_.emplace<Ref>(Ref{r->entity, std::make_unique<TypedValue>(*r->key)});
  } else {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (!std::is_same_v<T, Ref>) v_.template emplace<T>(x);
        },
        o.v_);
  }
}
TypedValue::TypedValue(TypedValue&&) noexcept = default;
TypedValue& TypedValue::operator=(const TypedValue& o) {
  // Copies to a temporary first, so a failed copy leaves this value as it was, and then
  // move-assigns.
  if (this != &o) *this = TypedValue(o);
  return *this;
}
TypedValue& TypedValue::operator=(TypedValue&&) noexcept = default;
TypedValue::~TypedValue() = default;

const Uuid& TypedValue::ref_entity() const { return std::get<Ref>(v_).entity; }
const TypedValue& TypedValue::ref_key() const { return *std::get<Ref>(v_).key; }

void TypedValue::write_json(json::Writer& w) const {
  // The data value is written straight after its key. Scalar kinds give a bare JSON value; the
  // others give an object or an array.
  w.begin_object().key("kind").string(kind_name(kind())).key("data");
  switch (kind()) {
    case Kind::String: w.string(as_string()); break;
    case Kind::Int: w.i64(as_int()); break;
    // Decimals, timestamps and UUIDs are written as strings. Only Int and Bool give JSON numbers
    // and booleans.
    case Kind::Decimal: w.string(as_decimal().to_string()); break;
    case Kind::Bool: w.boolean(as_bool()); break;
    case Kind::Timestamp: w.string(timestamp_text(as_timestamp())); break;
    case Kind::Uuid: w.string(as_uuid().to_string()); break;
    case Kind::Quantity:
      w.begin_object()
          .key("base_value").string(as_quantity().base_value.to_string())
          .key("unit").string(as_quantity().unit.to_string())
          .end_object();
      break;
    case Kind::EntityRef:
      w.begin_object().key("entity").string(ref_entity().to_string()).key("key");
      ref_key().write_json(w);
      w.end_object();
      break;
    case Kind::Enum:
      w.begin_object().key("symbol").string(as_enum().symbol).key("wire").string(as_enum().wire).end_object();
      break;
    case Kind::List:
      w.begin_array();
      for (const auto& item : as_list()) item.write_json(w);
      w.end_array();
      break;
  }
  w.end_object();
}

json::Value TypedValue::to_json_value() const {
  json::Value data;
  switch (kind()) {
    case Kind::String: data = json::Value(as_string()); break;
    // Widened to long long to select an integer constructor of json::Value.
    case Kind::Int: data = json::Value(static_cast<long long>(as_int())); break;
    case Kind::Decimal: data = json::Value(as_decimal().to_string()); break;
    case Kind::Bool: data = json::Value(as_bool()); break;
    case Kind::Timestamp: data = json::Value(timestamp_text(as_timestamp())); break;
    case Kind::Uuid: data = json::Value(as_uuid().to_string()); break;
    case Kind::Quantity: {
      json::Object q;
      q.emplace("base_value", json::Value(as_quantity().base_value.to_string()));
      q.emplace("unit", json::Value(as_quantity().unit.to_string()));
      data = json::Value(std::move(q));
      break;
    }
    case Kind::EntityRef: {
      json::Object r;
      r.emplace("entity", json::Value(ref_entity().to_string()));
      r.emplace("key", ref_key().to_json_value());
      data = json::Value(std::move(r));
      break;
    }
    case Kind::Enum: {
      json::Object e;
      e.emplace("symbol", json::Value(as_enum().symbol));
      e.emplace("wire", json::Value(as_enum().wire));
      data = json::Value(std::move(e));
      break;
    }
    case Kind::List: {
      json::Array a;
      for (const auto& item : as_list()) a.push_back(item.to_json_value());
      data = json::Value(std::move(a));
      break;
    }
  }
  json::Object o;
  o.emplace("kind", json::Value(kind_name(kind())));
  o.emplace("data", std::move(data));
  return json::Value(std::move(o));
}

}  // namespace mq
