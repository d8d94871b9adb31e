/*
 * Serializes typed contracts to JSON in two matching shapes: write_json streams keys into a
 * json::Writer in a fixed order, while to_json_value builds a json::Value tree. Each contract
 * hands its parts (FieldType, FieldConstraint, TypedValue) to their own write_json or
 * to_json_value, so the nesting of the output follows the nesting of the structs. The fields
 * helpers are shared by entity contracts and must be called inside an object the caller has
 * opened.
 */
#include "graph/contract/contracts.h"

#include "support/json_write.h"

namespace mq {

void FieldDeclaration::write_json(json::Writer& w) const {
  w.begin_object().key("name").string(name).key("field_type");
  field_type.write_json(w);
  w.key("optional").boolean(optional).key("constraints").begin_array();
  for (const auto& c : constraints) c.write_json(w);
  w.end_array();
  // A field without a default gets no default key at all, not a null.
  if (default_value) {
    w.key("default");
    default_value->write_json(w);
  }
  w.end_object();
}

json::Value FieldDeclaration::to_json_value() const {
  json::Object o;
  o.emplace("name", json::Value(name));
  o.emplace("field_type", field_type.to_json_value());
  o.emplace("optional", json::Value(optional));
  json::Array cs;
  for (const auto& c : constraints) cs.push_back(c.to_json_value());
  o.emplace("constraints", json::Value(std::move(cs)));
  if (default_value) o.emplace("default", default_value->to_json_value());
  return json::Value(std::move(o));
}

// Adds only the key and its array. The enclosing object is the caller's to open and close, as
// EntityContract::write_json does.
void write_json_fields_entry(json::Writer& w, const std::vector<FieldDeclaration>& fields) {
  w.key("fields").begin_array();
  for (const auto& f : fields) f.write_json(w);
  w.end_array();
}

json::Value fields_to_json_value(const std::vector<FieldDeclaration>& fields) {
  json::Array a;
  for (const auto& f : fields) a.push_back(f.to_json_value());
  return json::Value(std::move(a));
}

void EnumContract::write_json(json::Writer& w) const {
  w.begin_object().key("id").string(id).key("name").string(name).key("members").begin_array();
  // Each member becomes a two-key object. Names and wire texts are written as given, so duplicates
  // are kept.
  for (const auto& m : members) w.begin_object().key("name").string(m.name).key("wire").string(m.wire).end_object();
  w.end_array().end_object();
}

json::Value EnumContract::to_json_value() const {
  json::Array ms;
  for (const auto& m : members) {
    json::Object mo;
    mo.emplace("name", json::Value(m.name));
    mo.emplace("wire", json::Value(m.wire));
    ms.push_back(json::Value(std::move(mo)));
  }
  json::Object o;
  o.emplace("id", json::Value(id));
  o.emplace("name", json::Value(name));
  o.emplace("members", json::Value(std::move(ms)));
  return json::Value(std::move(o));
}

void EntityContract::write_json(json::Writer& w) const {
  w.begin_object().key("concept_id").string(concept_id.to_string()).key("name").string(name);
  w.key("key_field").string(key_field);
  write_json_fields_entry(w, fields);
  w.end_object();
}

json::Value EntityContract::to_json_value() const {
  json::Object o;
  o.emplace("concept_id", json::Value(concept_id.to_string()));
  o.emplace("name", json::Value(name));
  o.emplace("key_field", json::Value(key_field));
  o.emplace("fields", fields_to_json_value(fields));
  return json::Value(std::move(o));
}

// A fresh writer is used for each call and its text is taken, so each call returns one complete
// JSON object.
std::string write_entity_contract_json(const EntityContract& c) {
  json::Writer w;
  c.write_json(w);
  return w.take();
}

}  // namespace mq
