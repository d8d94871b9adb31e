// Typed contracts of a model: field declarations, entity contracts (one per
// entity declared with a field body) and enum contracts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/contract/field_constraint.h"
#include "graph/contract/field_type.h"
#include "graph/contract/typed_value.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {
namespace json { class Writer; }

struct FieldDeclaration {
  std::string name;
  std::vector<FieldConstraint> constraints;
  FieldType field_type;
  std::optional<TypedValue> default_value;
  bool optional = false;

  // Keys: name, field_type, optional, constraints, default (left out when absent).
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

// Writes the member "fields": [ ... ] into an open object.
void write_json_fields_entry(json::Writer& w, const std::vector<FieldDeclaration>& fields);
json::Value fields_to_json_value(const std::vector<FieldDeclaration>& fields);

struct EnumMember {
  std::string name;
  std::string wire;
};

struct EnumContract {
  std::string id;  // the enum's qualified identifier
  std::string name;
  std::vector<EnumMember> members;

  // Keys: id, name, members [{name, wire}].
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

struct EntityContract {
  std::string name;
  std::string key_field;
  std::vector<FieldDeclaration> fields;
  Uuid concept_id;

  // Keys: concept_id, name, key_field, fields.
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;
};

// The compact JSON text of one entity contract.
std::string write_entity_contract_json(const EntityContract& c);

}  // namespace mq
