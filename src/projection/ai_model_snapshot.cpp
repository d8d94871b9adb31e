/*
 * Builds a JSON value from a graph's named collections and hashes it, so the hash follows ids,
 * names, namespaces, units, relation ends, flows and role bindings but not the order the graph
 * stores them in. Each collection is gathered into a vector of small objects, and each vector is
 * then sorted by the compact text of its elements. Patterns, instances and entity instances enter
 * only as counts.
 */
#include "projection/ai_model_snapshot.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "support/content_hash.h"
#include "support/json_write.h"

namespace mq::ai {

namespace {
// Sorts by compact text, then drops the texts.
json::Value sorted_by_text(std::vector<json::Value> items) {
  std::vector<std::pair<std::string, json::Value>> keyed;
  keyed.reserve(items.size());
  for (auto& v : items) {
    // Each element's text is computed once here rather than in every comparison the sort makes.
    std::string text = json::to_compact(v);
    keyed.emplace_back(std::move(text), std::move(v));
  }
  // Elements with equal text are identical objects, so the order kept among them does not change
  // the result.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Array out;
  out.reserve(keyed.size());
  for (auto& [text, v] : keyed) out.push_back(std::move(v));
  return out;
}

json::Value named(const Uuid& id, const std::string& name, const std::string& ns) {
  return json::Object{{"id", id.to_string()}, {"name", name}, {"namespace", ns}};
}
}  // namespace

json::Value model_snapshot(const Graph& graph) {
  std::vector<json::Value> entities, roles, resources, relations, flows, policies, assignments;
  for (const auto& [id, e] : graph.entities()) entities.push_back(named(e.id, e.name, e.ns));
  for (const auto& [id, r] : graph.roles()) roles.push_back(named(r.id, r.name, r.ns));
  for (const auto& [id, r] : graph.resources()) {
    json::Value v = named(r.id, r.name, r.ns);
    v.as_object().insert_or_assign("unit", r.unit.symbol);
    resources.push_back(std::move(v));
  }
  for (const auto& [id, r] : graph.relations())
    relations.push_back(json::Object{{"id", r.id.to_string()},
                                     {"name", r.name},
                                     {"subject", r.subject_role_id.to_string()},
                                     {"predicate", r.predicate},
                                     {"object", r.object_role_id.to_string()}});
  // Flow objects carry no id of their own, so two flows with the same resource, ends and quantity
  // give two equal entries, and both stay.
  for (const auto& [id, f] : graph.flows())
    flows.push_back(json::Object{{"resource", f.resource_id.to_string()},
                                 {"from", f.from_id.to_string()},
                                 {"to", f.to_id.to_string()},
                                 {"quantity", f.quantity.to_string()}});
  for (const auto& [id, p] : graph.policies()) policies.push_back(named(p.id, p.name, p.ns));
  // Bindings are walked in entity order, bound ids whether or not a role has them.
  for (const auto& [id, e] : graph.entities()) {
    // A null pointer means the entity has no bindings, so it adds no assignments.
    const auto* bound = graph.role_ids_for_entity(e.id);
    if (!bound) continue;
    for (const auto& role_id : *bound)
      assignments.push_back(json::Object{{"entity", e.id.to_string()}, {"role", role_id.to_string()}});
  }
  return json::Object{
      {"entities", sorted_by_text(std::move(entities))},
      {"roles", sorted_by_text(std::move(roles))},
      {"resources", sorted_by_text(std::move(resources))},
      {"relations", sorted_by_text(std::move(relations))},
      {"flows", sorted_by_text(std::move(flows))},
      {"policies", sorted_by_text(std::move(policies))},
      {"role_assignments", sorted_by_text(std::move(assignments))},
      {"other_counts", json::Object{{"patterns", graph.patterns().size()},
                                    {"instances", graph.instances().size()},
                                    {"entity_instances", graph.entity_instances().size()}}},
  };
}

// Adding a pattern changes this hash only through its count, and renaming one does not change it
// at all.
std::string source_model_hash(const Graph& graph) { return canonical_json_hash(model_snapshot(graph)); }

}  // namespace mq::ai
