#include "evaluation/record_kinds.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "policy/expression_collection.h"

namespace mq {
namespace {

template <class T>
const T& as(const void* record) {
  return *static_cast<const T*>(record);
}

template <class T>
const AttributeMap* attributes(const void* record) {
  return &as<T>(record).attributes;
}

const AttributeMap* instance_fields(const void* record) { return &as<Instance>(record).fields; }

using Value = std::optional<json::Value>;

// A member that is one identifier of the record, written as its text.
template <class T, auto Id>
Value identifier(const void* record, const Graph*) {
  return json::Value((as<T>(record).*Id).to_string());
}

// A member that is one text of the record, as it is.
template <class T, auto Text>
Value text(const void* record, const Graph*) {
  return json::Value(as<T>(record).*Text);
}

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
Value relation_role(const void* record, const Graph* graph) {
  const Role* role = graph->get_role(as<Relation>(record).*RoleId);
  if (!role) return std::nullopt;
  return json::Value(role->name);
}

Value relation_via(const void* record, const Graph*) {
  const auto& via = as<Relation>(record).via_flow_id;
  if (!via) return std::nullopt;
  return json::Value(via->to_string());
}

using F = RecordField;
using T = MemberType;

constexpr RecordMember kFlowMembers[] = {
    {"id", F::Id, T::Identifier, identifier<Flow, &Flow::id>},
    {"from_entity", F::FromEntity, T::Identifier, identifier<Flow, &Flow::from_id>},
    {"to_entity", F::ToEntity, T::Identifier, identifier<Flow, &Flow::to_id>},
    {"resource", F::Resource, T::Identifier, identifier<Flow, &Flow::resource_id>},
    {"quantity", F::Quantity, T::Other, flow_quantity},
};

constexpr RecordMember kEntityMembers[] = {
    {"id", F::Id, T::Identifier, identifier<Entity, &Entity::id>},
    {"name", F::Name, T::Text, text<Entity, &Entity::name>},
    {"namespace", F::Namespace, T::Text, text<Entity, &Entity::ns>},
    {"roles", F::Roles, T::Other, entity_roles},
};

constexpr RecordMember kEntityInstanceMembers[] = {
    {"id", F::Id, T::Identifier, identifier<Instance, &Instance::id>},
    {"name", F::Name, T::Text, text<Instance, &Instance::name>},
    {"entity", F::EntityType, T::Text, text<Instance, &Instance::entity_type>},
    {"namespace", F::Namespace, T::Text, text<Instance, &Instance::ns>},
};

constexpr RecordMember kRelationMembers[] = {
    {"id", F::Id, T::Identifier, identifier<Relation, &Relation::id>},
    {"name", F::Name, T::Text, text<Relation, &Relation::name>},
    {"predicate", F::Predicate, T::Text, text<Relation, &Relation::predicate>},
    {"subject_role", F::SubjectRole, T::Text, relation_role<&Relation::subject_role_id>},
    {"object_role", F::ObjectRole, T::Text, relation_role<&Relation::object_role_id>},
    {"via", F::Via, T::Identifier, relation_via},
};

constexpr RecordMember kResourceMembers[] = {
    {"id", F::Id, T::Identifier, identifier<Resource, &Resource::id>},
    {"name", F::Name, T::Text, text<Resource, &Resource::name>},
    {"namespace", F::Namespace, T::Text, text<Resource, &Resource::ns>},
    {"unit", F::Unit, T::Other, resource_unit},
};

constexpr RecordMember kResourceInstanceMembers[] = {
    {"id", F::Id, T::Identifier, identifier<ResourceInstance, &ResourceInstance::id>},
    {"entity", F::Entity, T::Identifier, identifier<ResourceInstance, &ResourceInstance::entity_id>},
    {"resource", F::Resource, T::Identifier, identifier<ResourceInstance, &ResourceInstance::resource_id>},
};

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
static_assert(kEntityInstancesOfPrefix.starts_with(kRows[static_cast<size_t>(RecordKind::EntityInstance)].collection),
              "the typed entity-instance form extends the entity-instance collection's name");

}  // namespace

std::span<const RecordKindRow> record_kind_rows() { return kRows; }

const RecordKindRow& record_kind_row(RecordKind kind) { return kRows[static_cast<size_t>(kind)]; }

const RecordMember* record_member(RecordKind kind, std::string_view key) {
  for (const RecordMember& m : record_kind_row(kind).members)
    if (m.name == key) return &m;
  return nullptr;
}

const RecordKindRow* collection_row(std::string_view name) {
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
