/*
 * Turns a graph into the `LeanPackage` the renderers write. It orders the entities, roles,
 * resources and policies, gives each kind its own unique Lean identifiers, and maps element ids to
 * them. It then fixes one scale for every quantity and checks and scales the flows. It resolves
 * relation roles and sorts both row sets, and finally decides each policy against the sorted flow
 * quantities. The first unknown reference or failed scaling ends the build with that error.
 */
#include "projection/lean/model.h"

#include <algorithm>
#include <map>

#include "projection/lean/identifiers.h"
#include "projection/lean/scale.h"
#include "projection/ordering.h"

namespace mq::projection::lean {
namespace {

// Element identifier -> Lean identifier. Identifiers equal exactly when
// their texts do.
using IdMap = std::map<Uuid, std::string>;

// The identifiers come back aligned by index with `sorted`, which `id_map` and the policy loop
// rely on.
template <class T>
std::vector<std::string> identifiers_of(const std::vector<const T*>& sorted, IdentifierKind kind) {
  std::vector<std::string_view> names;
  names.reserve(sorted.size());
  for (const T* e : sorted) names.push_back(e->name);
  return unique_lean_identifiers(names, kind);
}

template <class T>
IdMap id_map(const std::vector<const T*>& sorted, const std::vector<std::string>& ids) {
  IdMap map;
  // `emplace` keeps the first identifier if an id appears twice in `sorted`.
  for (size_t i = 0; i < sorted.size(); ++i) map.emplace(sorted[i]->id, ids[i]);
  return map;
}

// The pointer refers into `map` and stays valid only while that map lives. Null means the id names
// no element of that kind.
const std::string* lookup(const IdMap& map, const Uuid& id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

ExportResult<LeanPackage> build_lean_package(const Graph& graph) {
  const auto entities = entity_order(graph);
  const auto roles = role_order(graph);
  const auto resources = resource_order(graph);
  const auto policies = policy_order(graph);
  const auto entity_ids = identifiers_of(entities, IdentifierKind::Domain);
  const auto role_ids = identifiers_of(roles, IdentifierKind::Domain);
  const auto resource_ids = identifiers_of(resources, IdentifierKind::Domain);
  const auto policy_ids = identifiers_of(policies, IdentifierKind::Policy);
  const IdMap entity_map = id_map(entities, entity_ids);
  const IdMap role_map = id_map(roles, role_ids);
  const IdMap resource_map = id_map(resources, resource_ids);

  std::vector<Decimal> scaled_values;
  for (const Flow* f : graph.all_flows()) scaled_values.push_back(f->quantity);
  for (const Policy* p : policies) collect_numeric_literals(p->expression, scaled_values);
  // One scale covers the flow quantities and every numeric literal in the policies, so the largest
  // `decimal_scale` among them wins. With no flows and no literals it stays 0.
  uint32_t scale = 0;
  for (const Decimal& d : scaled_values) scale = std::max(scale, decimal_scale(d));

  std::vector<LeanFlow> flows;
  for (const Flow* f : graph.all_flows()) {
    const std::string* resource = lookup(resource_map, f->resource_id);
    const std::string* source = lookup(entity_map, f->from_id);
    const std::string* target = lookup(entity_map, f->to_id);
    if (!resource || !source || !target) {
      // Flows are checked in `all_flows` order, so the error names the first flow with a missing
      // resource, source or target.
      return unexpected(LeanError::of(LeanError::Kind::UnknownFlowParty, f->id.to_string()));
    }
    // Scaling can still fail even though the scale is no smaller than this quantity's own, and
    // that error is returned unchanged.
    Expected<Int128, LeanError> quantity = scale_decimal(f->quantity, scale);
    if (!quantity) return unexpected(std::move(quantity).error());
    flows.push_back(LeanFlow{*quantity, *resource, *source, *target});
  }
  std::stable_sort(flows.begin(), flows.end(), compare_lean_flows);

  std::vector<LeanRelation> relations;
  for (const Relation* r : graph.all_relations()) {
    const std::string* subject = lookup(role_map, r->subject_role_id);
    const std::string* object = lookup(role_map, r->object_role_id);
    if (!subject || !object) return unexpected(LeanError::of(LeanError::Kind::UnknownRelationRole, r->name));
    relations.push_back(LeanRelation{*subject, r->predicate, *object});
  }
  std::stable_sort(relations.begin(), relations.end(), compare_lean_relations);

  // Entities and resources are needed for flows to range over. When either kind is empty,
  // `flow_quantities` stays absent, and a policy that reads Flow.quantity becomes an obligation.
  const bool has_flow_domain = !entity_ids.empty() && !resource_ids.empty();
  std::optional<std::vector<Int128>> flow_quantities;
  if (has_flow_domain) {
    flow_quantities.emplace();
    // The quantities are read after the sort, so they follow the order of the rendered flow rows.
    for (const LeanFlow& f : flows) flow_quantities->push_back(f.quantity);
  }
  std::vector<LeanPolicy> lean_policies;
  for (size_t i = 0; i < policies.size(); ++i) {
    lean_policies.push_back(decide_lean_policy(*policies[i], policy_ids[i], scale, flow_quantities));
  }

  return LeanPackage{entity_ids, role_ids, resource_ids, scale, std::move(flows), std::move(relations),
                     has_flow_domain, std::move(lean_policies)};
}

}  // namespace mq::projection::lean
