// The plain records of a model: entities, roles, resources, flows, resource
// instances, entity instances and relations. Plain values; copies are
// independent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/attribute_map.h"
#include "identity/concept_id.h"
#include "identity/semantic_version.h"
#include "support/decimal.h"
#include "support/json_value.h"
#include "support/uuid.h"
#include "units/unit.h"

namespace mq {

// Setting a key replaces its earlier value, at one cost in any key order
// (attribute_map.h).
inline void set_attribute_in(AttributeMap& map, std::string key, json::Value value) {
  map.insert_or_assign(std::move(key), std::move(value));
}

struct Entity {
  Uuid id;
  std::string name;
  std::string ns;
  std::optional<SemanticVersion> version;
  std::optional<std::string> replaces;
  std::vector<std::string> changes;
  AttributeMap attributes;

  Entity(std::string name, std::string ns)
      : id(concept_id(ns, name)), name(std::move(name)), ns(std::move(ns)) {}
  void set_attribute(std::string key, json::Value value) { set_attribute_in(attributes, std::move(key), std::move(value)); }
  // Members attributes, changes, id, name, namespace, replaces, version.
  json::Value to_json() const;
};

struct Role {
  Uuid id;
  std::string name;
  std::string ns;
  AttributeMap attributes;

  Role(std::string name, std::string ns) : id(concept_id(ns, name)), name(std::move(name)), ns(std::move(ns)) {}
  void set_attribute(std::string key, json::Value value) { set_attribute_in(attributes, std::move(key), std::move(value)); }
};

struct Resource {
  Uuid id;
  std::string name;
  Unit unit;
  std::string ns;
  AttributeMap attributes;

  Resource(std::string name, Unit unit, std::string ns)
      : id(concept_id(ns, name)), name(std::move(name)), unit(std::move(unit)), ns(std::move(ns)) {}
  void set_attribute(std::string key, json::Value value) { set_attribute_in(attributes, std::move(key), std::move(value)); }
};

// A quantity of a resource moving from one entity to another. Each flow
// gets a fresh random identifier.
struct Flow {
  Uuid id;
  Uuid resource_id;
  Uuid from_id;
  Uuid to_id;
  Decimal quantity;
  std::string ns = "default";
  AttributeMap attributes;

  Flow(Uuid resource_id, Uuid from_id, Uuid to_id, Decimal quantity)
      : id(new_uuid_v4()), resource_id(resource_id), from_id(from_id), to_id(to_id), quantity(quantity) {}
  void set_attribute(std::string key, json::Value value) { set_attribute_in(attributes, std::move(key), std::move(value)); }
};

// An instance of a resource held at an entity; a fresh random identifier.
struct ResourceInstance {
  Uuid id;
  Uuid resource_id;
  Uuid entity_id;
  std::string ns;
  AttributeMap attributes;

  ResourceInstance(Uuid resource_id, Uuid entity_id, std::string ns)
      : id(new_uuid_v4()), resource_id(resource_id), entity_id(entity_id), ns(std::move(ns)) {}
  void set_attribute(std::string key, json::Value value) { set_attribute_in(attributes, std::move(key), std::move(value)); }
};

// An instance of an entity type with typed field values. The identifier is
// fixed by the construction-time name and entity type.
struct Instance {
  Uuid id;
  std::string name;
  std::string entity_type;
  std::string ns;
  AttributeMap fields;

  Instance(std::string name, std::string entity_type, std::string ns)
      : id(instance_concept_id(ns, entity_type, name)),
        name(std::move(name)),
        entity_type(std::move(entity_type)),
        ns(std::move(ns)) {}
  void set_field(std::string key, json::Value value) { set_attribute_in(fields, std::move(key), std::move(value)); }
};

// A named relation between two roles, optionally carried by a flow. Nothing
// checks that the roles or the flow exist.
struct Relation {
  Uuid id;
  std::string name;
  std::string ns;
  Uuid subject_role_id;
  std::string predicate;
  Uuid object_role_id;
  std::optional<Uuid> via_flow_id;

  Relation(std::string name, std::string ns, Uuid subject_role_id, std::string predicate, Uuid object_role_id,
           std::optional<Uuid> via_flow_id = std::nullopt)
      : id(concept_id(ns, name)),
        name(std::move(name)),
        ns(std::move(ns)),
        subject_role_id(subject_role_id),
        predicate(std::move(predicate)),
        object_role_id(object_role_id),
        via_flow_id(via_flow_id) {}
};

}  // namespace mq
