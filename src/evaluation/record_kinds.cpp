/*
 * Describes the six record kinds as a constant table: each row gives a kind's collection name, its
 * singular name, its built-in members and, where it has one, its attribute map. Records are passed
 * as const void*, and each member reads its record through exactly one of three function pointers
 * (an identifier, a text or any other JSON value), so callers must pass a record of the row's
 * kind. Members are found by name with a linear scan, or by field through a table built at compile
 * time. record_item turns a record into a JSON object from both members and attributes.
 */
#include "evaluation/record_kinds.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "policy/expression_collection.h"

namespace mq {
namespace {

// The cast is unchecked: the pointer must address a T, which holds when the record matches the
// row's kind.
template <class T>
const T& as(const void* record) {
  return *static_cast<const T*>(record);
}

template <class T>
const AttributeMap* attributes(const void* record) {
  return &as<T>(record).attributes;
}

// Entity instances keep their attributes in `fields`, not in `attributes`.
const AttributeMap* instance_fields(const void* record) { return &as<Instance>(record).fields; }

using Value = std::optional<json::Value>;

template <class T, auto Id>
const Uuid* identifier(const void* record) {
  return &(as<T>(record).*Id);
}

// Reads the member directly; the Graph parameter only gives text readers the same signature as
// relation_role.
template <class T, auto Text>
const std::string* text(const void* record, const Graph*) {
  return &(as<T>(record).*Text);
}

// The quantity is given as a double, not as its decimal.
Value flow_quantity(const void* record, const Graph*) { return json::Value(as<Flow>(record).quantity.to_f64()); }

Value resource_unit(const void* record, const Graph*) { return as<Resource>(record).unit.to_json(); }

// The names of the entity's bound roles, in binding order; none when it has
// no bound role, so that an attribute "roles" shows instead.
Value entity_roles(const void* record, const Graph* graph) {
  std::vector<std::string> roles = graph->role_names_for_entity(as<Entity>(record).id);
  if (roles.empty()) return std::nullopt;
  json::Array names;
  names.reserve(roles.size());
  for (auto& r : roles) names.emplace_back(std::move(r));
  return json::Value(std::move(names));
}

// A relation's role by name, when the graph holds that role.
template <auto RoleId>
const std::string* relation_role(const void* record, const Graph* graph) {
  // When the graph lacks the role this is null, value() yields nothing, and record_item leaves the
  // member out.
  const Role* role = graph->get_role(as<Relation>(record).*RoleId);
  return role ? &role->name : nullptr;
}

// Null for a relation without a via flow, which leaves the member out in the same way.
const Uuid* relation_via(const void* record) {
  const auto& via = as<Relation>(record).via_flow_id;
  return via ? &*via : nullptr;
}

using F = RecordField;

// Each helper sets exactly one reader and nulls the other two, the shape RecordMember::value
// relies on.
constexpr RecordMember identifier_member(std::string_view name, F field, const Uuid* (*read)(const void*)) {
  return {name, field, read, nullptr, nullptr};
}
constexpr RecordMember text_member(std::string_view name, F field,
                                   const std::string* (*read)(const void*, const Graph*)) {
  return {name, field, nullptr, read, nullptr};
}
constexpr RecordMember other_member(std::string_view name, F field, Value (*read)(const void*, const Graph*)) {
  return {name, field, nullptr, nullptr, read};
}

constexpr RecordMember kFlowMembers[] = {
    identifier_member("id", F::Id, identifier<Flow, &Flow::id>),
    identifier_member("from_entity", F::FromEntity, identifier<Flow, &Flow::from_id>),
    identifier_member("to_entity", F::ToEntity, identifier<Flow, &Flow::to_id>),
    identifier_member("resource", F::Resource, identifier<Flow, &Flow::resource_id>),
    other_member("quantity", F::Quantity, flow_quantity),
};

constexpr RecordMember kEntityMembers[] = {
    identifier_member("id", F::Id, identifier<Entity, &Entity::id>),
    text_member("name", F::Name, text<Entity, &Entity::name>),
    text_member("namespace", F::Namespace, text<Entity, &Entity::ns>),
    other_member("roles", F::Roles, entity_roles),
};

constexpr RecordMember kEntityInstanceMembers[] = {
    identifier_member("id", F::Id, identifier<Instance, &Instance::id>),
    text_member("name", F::Name, text<Instance, &Instance::name>),
    text_member("entity", F::EntityType, text<Instance, &Instance::entity_type>),
    text_member("namespace", F::Namespace, text<Instance, &Instance::ns>),
};

constexpr RecordMember kRelationMembers[] = {
    identifier_member("id", F::Id, identifier<Relation, &Relation::id>),
    text_member("name", F::Name, text<Relation, &Relation::name>),
    text_member("predicate", F::Predicate, text<Relation, &Relation::predicate>),
    text_member("subject_role", F::SubjectRole, relation_role<&Relation::subject_role_id>),
    text_member("object_role", F::ObjectRole, relation_role<&Relation::object_role_id>),
    identifier_member("via", F::Via, relation_via),
};

constexpr RecordMember kResourceMembers[] = {
    identifier_member("id", F::Id, identifier<Resource, &Resource::id>),
    text_member("name", F::Name, text<Resource, &Resource::name>),
    text_member("namespace", F::Namespace, text<Resource, &Resource::ns>),
    other_member("unit", F::Unit, resource_unit),
};

constexpr RecordMember kResourceInstanceMembers[] = {
    identifier_member("id", F::Id, identifier<ResourceInstance, &ResourceInstance::id>),
    identifier_member("entity", F::Entity, identifier<ResourceInstance, &ResourceInstance::entity_id>),
    identifier_member("resource", F::Resource, identifier<ResourceInstance, &ResourceInstance::resource_id>),
};

// Rows must follow RecordKind's order, checked below, because record_kind_row indexes by kind.
// Relations have no attribute accessor, so their items carry built-in members only; resource
// instances use the collection name "instances".
constexpr std::array<RecordKindRow, 6> kRows = {{
    {RecordKind::Flow, "flows", "flow", kFlowMembers, attributes<Flow>},
    {RecordKind::Entity, "entities", "entity", kEntityMembers, attributes<Entity>},
    {RecordKind::EntityInstance, "entity_instances", "entity_instance", kEntityInstanceMembers, instance_fields},
    {RecordKind::Relation, "relations", "relation", kRelationMembers, nullptr},
    {RecordKind::Resource, "resources", "resource", kResourceMembers, attributes<Resource>},
    {RecordKind::ResourceInstance, "instances", "instance", kResourceInstanceMembers, attributes<ResourceInstance>},
}};

constexpr bool rows_in_kind_order() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].kind) != i) return false;
  return true;
}
static_assert(rows_in_kind_order(), "record_kind_row indexes the rows by kind");
// Absent is taken as the last field, so the table has a slot for every field; slots for fields a
// kind lacks stay null, and record_member returns null for them.
constexpr size_t kFields = static_cast<size_t>(RecordField::Absent) + 1;
using MembersByField = std::array<std::array<const RecordMember*, kFields>, kRows.size()>;

// Built at compile time, so a lookup by field is two array indexings.
constexpr MembersByField members_by_field() {
  MembersByField out{};
  for (const RecordKindRow& row : kRows)
    for (const RecordMember& m : row.members) out[static_cast<size_t>(row.kind)][static_cast<size_t>(m.field)] = &m;
  return out;
}
constexpr MembersByField kMembersByField = members_by_field();

static_assert(kEntityInstancesOfPrefix.starts_with(kRows[static_cast<size_t>(RecordKind::EntityInstance)].collection),
              "the typed entity-instance form extends the entity-instance collection's name");

}  // namespace

std::span<const RecordKindRow> record_kind_rows() { return kRows; }

const RecordKindRow& record_kind_row(RecordKind kind) { return kRows[static_cast<size_t>(kind)]; }

// A linear scan by name over at most six members; null when the kind has no built-in member of
// that name.
const RecordMember* record_member(RecordKind kind, std::string_view key) {
  for (const RecordMember& m : record_kind_row(kind).members)
    if (m.name == key) return &m;
  return nullptr;
}

const RecordMember* record_member(RecordKind kind, RecordField field) {
  return kMembersByField[static_cast<size_t>(kind)][static_cast<size_t>(field)];
}

std::optional<json::Value> RecordMember::value(const void* record, const Graph* graph) const {
  // The identifier reader is tried first, then the text reader; otherwise `other`, which each
  // helper-built member without the first two sets.
  if (identifier) {
    const Uuid* id = identifier(record);
    if (!id) return std::nullopt;
    return json::Value(id->to_string());
  }
  if (text) {
    const std::string* t = text(record, graph);
    if (!t) return std::nullopt;
    return json::Value(*t);
  }
  return other(record, graph);
}

const RecordKindRow* collection_row(std::string_view name) {
  // Any name starting with the prefix, which itself extends "entity_instances", maps to entity
  // instances before the exact names are tried.
  if (name.starts_with(kEntityInstancesOfPrefix)) return &record_kind_row(RecordKind::EntityInstance);
  for (const RecordKindRow& row : kRows)
    if (row.collection == name) return &row;
  return nullptr;
}

json::Value record_item(RecordKind kind, const void* record, const Graph* graph) {
  const RecordKindRow& row = record_kind_row(kind);
  json::Object item;
  for (const RecordMember& m : row.members)
    if (Value v = m.value(record, graph)) item.emplace(m.name, std::move(*v));
  if (row.attributes) {
    for (const auto& [key, value] : *row.attributes(record))
      if (!item.contains(key)) item.emplace(key, value);
  }
  return item;
}

}  // namespace mq
