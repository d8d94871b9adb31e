/*
 * Builds the ArchiMate model of a graph's business layer. Roles become business roles, entities
 * and resources become business objects, each distinct entity-to-entity flow becomes a business
 * process, and policies become requirements. Every relationship must pass the allowed-relations
 * table before it goes into a map keyed by id. A NameFinder over entity and resource names links
 * each requirement to the objects its expression text names. The elements are then sorted and laid
 * out on one grid view.
 */
#include "projection/archimate/model.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "policy/expression_text.h"
#include "projection/archimate/named_elements.h"
#include "projection/element_ids.h"
#include "projection/ordering.h"
#include "projection/projection_error.h"
#include "support/hash_tables.h"

namespace mq::projection::archimate {

// Elements of one type stay together, ordered by the enumerator values of ElementType.
bool compare_archimate_elements(const Element& a, const Element& b) {
  if (a.type != b.type) return a.type < b.type;
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

namespace {

using Relationships = std::map<std::string, Relationship>;

// The table test first; then a relationship whose id is present is dropped.
ExportStatus check_archimate_relation(Relationships& relationships, Relationship r) {
  if (!archimate_relation_allowed(r.source_type, r.relation, r.target_type)) {
    return unexpected(ProjectionError::triple(ProjectionError::Kind::ArchimateIllegalRelation, {},
                                              std::string(element_type_name(r.source_type)),
                                              std::string(relation_type_name(r.relation)),
                                              std::string(element_type_name(r.target_type))));
  }
  // The id is copied first because r is moved into the map as the value; moving r.id as the key
  // would leave the stored relationship with an empty id.
  std::string id = r.id;
  // try_emplace keeps the first relationship of an id: a flow from an entity to itself gives two
  // access relations from one process to one object, which share an id, and only one is kept.
  relationships.try_emplace(std::move(id), std::move(r));
  return {};
}

Relationship relation(std::string_view verb, const std::string& source, ElementType source_type,
                      RelationType type, const std::string& target, ElementType target_type) {
  // The id depends only on the verb and the two ends, never on the element types.
  return {archimate_id("Relation", {verb, source, target}), source, target, source_type, type, target_type};
}

using FlowKey = std::tuple<std::string, std::string, std::string>;  // source, target, resource id texts

}  // namespace

ExportResult<ArchimateModel> ArchimateModel::from_graph(const Graph& graph, std::string_view model_ref) {
  ArchimateModel m;
  m.id = archimate_id("Model", {"model", model_ref});
  m.name = std::string(model_ref);

  TextMap<std::string> role_elements;  // role name -> element id; later wins
  for (const Role* r : role_order(graph)) {
    std::string id = archimate_id("Element", {"role", r->ns, r->name});
    // Roles of one name in different namespaces each get an element, but assignments can only find
    // the last one in role_order.
    role_elements[r->name] = id;
    m.elements.push_back({std::move(id), r->name, ElementType::BusinessRole});
  }
  struct EntityElement {
    std::string element_id;
    const Entity* entity;
  };
  TextMap<EntityElement> entity_elements;  // entity id text -> element
  std::vector<const Entity*> entities = entity_order(graph);
  for (const Entity* e : entities) {
    std::string id = archimate_id("Element", {"entity", e->ns, e->name});
    // Keyed by the entity id's text, the same form the flows use for their ends below.
    entity_elements[e->id.to_string()] = {id, e};
    m.elements.push_back({std::move(id), e->name, ElementType::BusinessObject});
  }
  std::vector<const Resource*> resources = resource_order(graph);
  // First entity of a name, then new resource names; the names are the
  // graph's own, viewed.
  std::map<std::string_view, std::string> name_elements;
  for (const Entity* e : entities) {
    // try_emplace keeps the first entity of a name, so a resource named like an entity resolves to
    // that entity's element, not its own.
    name_elements.try_emplace(e->name, archimate_id("Element", {"entity", e->ns, e->name}));
  }
  for (const Resource* r : resources) {
    name_elements.try_emplace(r->name, archimate_id("Element", {"resource", r->ns, r->name}));
  }
  for (const Resource* r : resources) {
    m.elements.push_back({archimate_id("Element", {"resource", r->ns, r->name}), r->name, ElementType::BusinessObject});
  }

  std::vector<FlowKey> flows;
  for (const auto& [id, f] : graph.flows()) {
    std::string from = f.from_id.to_string(), to = f.to_id.to_string();
    // Only flows whose two ends are both entities make a process; all others are skipped.
    if (!entity_elements.contains(from) || !entity_elements.contains(to)) continue;
    flows.emplace_back(std::move(from), std::move(to), f.resource_id.to_string());
  }
  // Sorting followed by unique drops flows that repeat source, target and resource, and makes the
  // process order independent of the order of graph.flows().
  std::sort(flows.begin(), flows.end());
  flows.erase(std::unique(flows.begin(), flows.end()), flows.end());
  std::vector<std::string> processes;  // parallel to flows
  TextMap<std::vector<std::string>> processes_from;  // source entity id text -> process ids
  for (const auto& [source, target, resource] : flows) {
    std::string id = archimate_id("Element", {"process", source, target, resource});
    const EntityElement& s = entity_elements[source];
    const EntityElement& t = entity_elements[target];
    // A flow from entity Order to entity Invoice, for example, names its process "Order to
    // Invoice".
    m.elements.push_back({id, s.entity->name + " to " + t.entity->name, ElementType::BusinessProcess});
    processes_from[source].push_back(id);
    processes.push_back(std::move(id));
  }

  Relationships relationships;
  for (size_t i = 0; i < flows.size(); ++i) {
    const auto& [source, target, resource] = flows[i];
    const EntityElement& s = entity_elements[source];
    const EntityElement& t = entity_elements[target];
    for (const std::string* object : {&s.element_id, &t.element_id}) {
      ExportStatus ok = check_archimate_relation(relationships, relation("access", processes[i], ElementType::BusinessProcess,
                                                                         RelationType::Access, *object,
                                                                         ElementType::BusinessObject));
      if (!ok) return unexpected(std::move(ok).error());
    }
    // Every role named for the source entity is assigned to the process, in sorted name order; a
    // name with no role element is skipped.
    std::vector<std::string> roles = graph.role_names_for_entity(s.entity->id);
    std::sort(roles.begin(), roles.end());
    for (const std::string& role : roles) {
      auto found = role_elements.find(role);
      if (found == role_elements.end()) continue;
      ExportStatus ok = check_archimate_relation(relationships, relation("assign", found->second, ElementType::BusinessRole,
                                                                         RelationType::Assignment, processes[i],
                                                                         ElementType::BusinessProcess));
      if (!ok) return unexpected(std::move(ok).error());
    }
  }
  // This second pass runs after every process exists: process i triggers each process that starts
  // at its target. Flows A to B and B to C give a trigger from the A-to-B process to the B-to-C
  // process; a flow from A to itself would trigger itself and is skipped.
  for (size_t i = 0; i < flows.size(); ++i) {
    auto next = processes_from.find(std::get<1>(flows[i]));
    if (next == processes_from.end()) continue;
    for (const std::string& other : next->second) {
      if (other == processes[i]) continue;
      ExportStatus ok = check_archimate_relation(relationships, relation("trigger", processes[i], ElementType::BusinessProcess,
                                                                         RelationType::Triggering, other,
                                                                         ElementType::BusinessProcess));
      if (!ok) return unexpected(std::move(ok).error());
    }
  }

  std::vector<std::pair<std::string, std::string>> requirements;  // element id, expression text
  for (const Policy* p : policy_order(graph)) {
    std::string id = archimate_id("Element", {"requirement", p->ns, p->name});
    m.elements.push_back({id, p->name, ElementType::Requirement});
    requirements.emplace_back(std::move(id), to_text(p->expression));
  }
  // These vectors view the map's keys and values, which stay in place while the finder and the
  // loop below use them.
  std::vector<std::string_view> names;
  std::vector<const std::string*> named_elements;  // parallel to names
  if (!requirements.empty()) {  // no text to search: no finder to build
    for (const auto& [name, element] : name_elements) {
      names.push_back(name);
      named_elements.push_back(&element);
    }
  }
  const NameFinder finder(names);
  for (const auto& [requirement, text] : requirements) {
    // Each position indexes names, so named_elements[i] is the element of that name, and every
    // such element is a business object.
    for (uint32_t i : finder.named_in(text)) {
      ExportStatus ok = check_archimate_relation(relationships, relation("assoc", requirement, ElementType::Requirement,
                                                                         RelationType::Association, *named_elements[i],
                                                                         ElementType::BusinessObject));
      if (!ok) return unexpected(std::move(ok).error());
    }
  }

  std::stable_sort(m.elements.begin(), m.elements.end(), compare_archimate_elements);
  // Relationships come out in id order, which is the map's order.
  for (auto& [id, r] : relationships) m.relationships.push_back(std::move(r));

  View view{archimate_id("View", {"view", "business", model_ref}), "Business Layer", {}};
  // j counts only the nodes placed, so requirements leave no gaps in the grid.
  int32_t j = 0;
  for (const Element& e : m.elements) {
    if (e.type == ElementType::Requirement) continue;
    // The grid has five nodes a row: node j sits in column j % 5 and row j / 5, so j = 7 lands at
    // x = 12 + 185 * 2 = 382 and y = 12 + 100 * 1 = 112.
    view.nodes.push_back({archimate_id("Node", {"node", e.id}), e.id, 12 + 185 * (j % 5), 12 + 100 * (j / 5), 160, 80});
    ++j;
  }
  m.views.push_back(std::move(view));
  return m;
}

}  // namespace mq::projection::archimate
