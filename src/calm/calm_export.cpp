/*
 * Builds a CALM model from a graph and hands it to calm_model_to_json. export_calm first stamps
 * the metadata and finds the first CALM mapping and projection, kept together in a Contracts
 * value. It then turns each entity, resource, instance, pattern, metric and policy into a node,
 * and each flow and each entity's listed associations into a relationship. Every node builder goes
 * through `node`, which sets the id, type, name and namespace and the "qel:primitive" tag that the
 * import uses to tell Constraint nodes apart. Only entity_node and flow_relationship read the
 * contracts.
 */
#include "calm/calm_export.h"

#include <utility>

#include "calm/calm_expression_text.h"
#include "calm/calm_model.h"
#include "graph/contract_lookup.h"
#include "graph/contract_rules.h"
#include "graph/metric.h"
#include "identity/version.h"
#include "policy/policy_enums.h"
#include "support/digests.h"
#include "support/time.h"
#include "support/unicode.h"
#include "support/warning.h"

namespace mq::calm {
namespace {

// The first CALM mapping's rules and the first CALM projection's overrides,
// each found by key (empty when there is no such declaration).
struct Contracts {
  // Null when the graph has no CALM mapping. flow_relationship then returns before touching the
  // graph, so the missing-resource warning can only appear when a mapping exists.
  const Mapping* mapping = nullptr;
  MappingRules rules;
  ProjectionOverrides overrides;
};

// Of a JSON object or a record's attributes.
template <class Members>
const json::Value* field(const Members& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

CalmNode node(const Uuid& id, CalmNodeType type, std::string name, const std::string& ns, std::string_view primitive) {
  CalmNode n;
  n.unique_id = id.to_string();
  n.node_type = type;
  n.name = std::move(name);
  n.ns = ns;
  // Every node carries its primitive name. The import dispatches Constraint nodes on it, so a
  // pattern, a metric and a policy stay distinguishable.
  n.metadata.insert_or_assign("qel:primitive", primitive);
  return n;
}

CalmNode entity_node(const Entity& e, const Contracts& c) {
  CalmNode n = node(e.id, CalmNodeType::Actor, e.name, e.ns, "Entity");
  n.metadata.insert_or_assign("qel:attributes", e.attributes.object());
  // The rule's node_type is lower-cased and compared with the enum's JSON names by position, so
  // the names must follow the enum's order. An unmatched name leaves the Actor type set above.
  if (const MappingRule* rule = c.rules.find("Entity", e.name)) {
    if (const json::Value* t = field(rule->fields, "node_type"); t && t->is_string()) {
      const std::string lowered = unicode::to_lower(t->as_string());
      const auto names = json_enum_names(CalmNodeType{});
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == lowered) {
          n.node_type = static_cast<CalmNodeType>(i);
          break;
        }
    }
    // Metadata is merged in this order: base keys, then the rule's metadata, then the projection's
    // overrides for an entity of this name.
    if (const json::Value* m = field(rule->fields, "metadata"); m && m->is_object())
      n.metadata.insert_all(m->as_object());
  }
  if (const ProjectionOverride* o = c.overrides.find_entity(e.name)) n.metadata.insert_all(o->fields);
  return n;
}

CalmNode resource_node(const Resource& r) {
  CalmNode n = node(r.id, CalmNodeType::Resource, r.name, r.ns, "Resource");
  n.metadata.insert_or_assign("qel:unit", r.unit.symbol);
  n.metadata.insert_or_assign("qel:attributes", r.attributes.object());
  return n;
}

CalmNode instance_node(const ResourceInstance& i) {
  // Instances have no name of their own, so one is made from the instance's id.
  CalmNode n = node(i.id, CalmNodeType::Instance, "Instance of " + i.id.to_string(), i.ns, "Instance");
  n.metadata.insert_or_assign("qel:entity_id", i.entity_id.to_string());
  n.metadata.insert_or_assign("qel:resource_id", i.resource_id.to_string());
  n.metadata.insert_or_assign("qel:attributes", i.attributes.object());
  return n;
}

CalmNode pattern_node(const Pattern& p) {
  CalmNode n = node(p.id(), CalmNodeType::Constraint, p.name(), p.ns(), "Pattern");
  n.metadata.insert_or_assign("qel:regex", p.regex());
  return n;
}

CalmNode metric_node(const Metric& m) {
  CalmNode n = node(m.id, CalmNodeType::Constraint, m.name, m.ns, "Metric");
  n.metadata.insert_or_assign("qel:expression", calm_expression_text(m.expression));
  n.metadata.insert_or_assign("qel:metric_type", "Metric");
  // Intervals are written as their seconds value. Threshold and target are written as their text
  // form. Each optional key appears only when the metric has that value.
  if (m.refresh_interval) n.metadata.insert_or_assign("qel:refresh_interval", m.refresh_interval->seconds);
  if (m.unit) n.metadata.insert_or_assign("qel:unit", *m.unit);
  if (m.threshold) n.metadata.insert_or_assign("qel:threshold", m.threshold->to_string());
  if (m.severity) n.metadata.insert_or_assign("qel:severity", metric_severity_name(*m.severity));
  if (m.target) n.metadata.insert_or_assign("qel:target", m.target->to_string());
  if (m.window) n.metadata.insert_or_assign("qel:window", m.window->seconds);
  return n;
}

CalmNode policy_node(const Policy& p) {
  CalmNode n = node(p.id, CalmNodeType::Constraint, p.name, p.ns, "Policy");
  n.metadata.insert_or_assign("qel:expression", calm_expression_text(p.expression));
  n.metadata.insert_or_assign("qel:expression_type", "QEL");
  n.metadata.insert_or_assign("qel:priority", p.priority);
  n.metadata.insert_or_assign("qel:modality", modality_name(p.modality));
  n.metadata.insert_or_assign("qel:kind", policy_kind_name(p.kind));
  return n;
}

// The same flow endpoints and resource give the same identifier.
std::string flow_unique_id(const Flow& f) {
  // The resource id and the two endpoint ids are joined with NUL separators before hashing, so
  // different splits of the same characters cannot give the same input. The result is "flow-"
  // followed by the lower-case hex of the SHA-256 digest.
  std::string bytes = f.resource_id.to_string();
  bytes.push_back('\0');
  bytes += f.from_id.to_string();
  bytes.push_back('\0');
  bytes += f.to_id.to_string();
  return "flow-" + hex_lower(sha256(bytes));
}

CalmRelationship flow_relationship(const Graph& g, const Flow& f, const Contracts& c) {
  CalmRelationship r;
  r.unique_id = flow_unique_id(f);
  r.relationship_type.form = FlowDetails{f.resource_id.to_string(), f.quantity.to_string()};
  r.parties.form = SourceDestination{f.from_id.to_string(), f.to_id.to_string()};
  // Without a CALM mapping, the flow form with resource and quantity is kept, and the graph is not
  // consulted.
  if (!c.mapping) return r;
  const Resource* resource = g.get_resource(f.resource_id);
  if (!resource) {
    write_warning("Resource with ID " + f.resource_id.to_string() + " not found for flow " + f.id.to_string() +
                  ". Skipping mapping.");
    return r;
  }
  // A Flow rule keyed by the resource's name may replace the flow details with a simple
  // relationship type. The value "flow" is ignored, so such a rule keeps the resource and
  // quantity.
  if (const MappingRule* rule = c.rules.find("Flow", resource->name))
    if (const json::Value* t = field(rule->fields, "relationship_type"); t && t->is_string() && t->as_string() != "flow")
      r.relationship_type.form = t->as_string();
  return r;
}

void add_association_relationships(const Entity& e, std::vector<CalmRelationship>& out) {
  const json::Value* list = field(e.attributes, "associations");
  // Only an array-valued "associations" attribute yields relationships. Items lacking a string
  // type or a string target are skipped.
  if (!list || !list->is_array()) return;
  const std::string source = e.id.to_string();
  for (const json::Value& item : list->as_array()) {
    const json::Value* type = item.find("type");
    const json::Value* target = item.find("target");
    if (!type || !target || !type->is_string() || !target->is_string()) continue;
    CalmRelationship r;
    r.unique_id = "assoc-" + source + "-" + target->as_string();
    r.relationship_type.form = type->as_string();
    r.parties.form = SourceDestination{source, target->as_string()};
    out.push_back(std::move(r));
  }
}

}  // namespace

std::string calm_generated_at() {
  // Goes through datetime_from_unix, so a SOURCE_DATE_EPOCH that reads as seconds but cannot be
  // converted also falls back to the current time.
  if (auto seconds = source_date_epoch())
    if (auto named = datetime_from_unix(*seconds)) return format_rfc3339(*named, ZoneStyle::PlusZero, -1);
  return current_time_rfc3339();
}

Expected<json::Value, CalmError> export_calm(const Graph& g) {
  CalmModel model;
  model.metadata.exported = true;
  model.metadata.version = version();
  model.metadata.timestamp = calm_generated_at();
  // Only the first CALM mapping and the first CALM projection are consulted.
  Contracts contracts;
  if (auto mappings = contracts_for_target(g.mappings(), TargetFormat::Calm); !mappings.empty()) {
    contracts.mapping = mappings.front();
    contracts.rules = MappingRules(&contracts.mapping->rules);
  }
  if (auto projections = contracts_for_target(g.projections(), TargetFormat::Calm); !projections.empty())
    contracts.overrides = ProjectionOverrides(&projections.front()->overrides);

  // Nodes go in kind by kind, each kind in the order the graph's maps give. The import resolves
  // instances only after all other nodes, so instances need not follow their entities.
  for (const auto& [_, e] : g.entities()) model.nodes.push_back(entity_node(e, contracts));
  for (const auto& [_, r] : g.resources()) model.nodes.push_back(resource_node(r));
  for (const auto& [_, i] : g.instances()) model.nodes.push_back(instance_node(i));
  for (const auto& [_, p] : g.patterns()) model.nodes.push_back(pattern_node(p));
  for (const auto& [_, m] : g.metrics()) model.nodes.push_back(metric_node(m));
  for (const auto& [_, p] : g.policies()) model.nodes.push_back(policy_node(p));

  // Flow relationships come first. Entities are walked again here because association
  // relationships are read from each entity's attributes.
  for (const auto& [_, f] : g.flows()) model.relationships.push_back(flow_relationship(g, f, contracts));
  for (const auto& [_, e] : g.entities()) add_association_relationships(e, model.relationships);

  // The returned Expected comes straight from calm_model_to_json, which is where any error of the
  // export originates.
  return calm_model_to_json(model);
}

}  // namespace mq::calm
