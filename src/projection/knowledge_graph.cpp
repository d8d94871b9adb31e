/*
 * Builds the RDF form of a graph as a flat list of triples plus fixed SHACL shapes. Builder walks
 * each kind of element in a fixed order and appends triples to one KnowledgeGraph through add,
 * with subject terms made by resource_term and texts by plain_literal. Flows are the only step
 * that can fail: a bad quantity stops the build, and the triples gathered so far are dropped.
 * Entity instances look up their contract's field declarations to type each value.
 */
#include "projection/knowledge_graph.h"

#include <algorithm>
#include <set>

#include "policy/expression_text.h"
#include "policy/policy_enums.h"
#include "graph/contract_lookup.h"
#include "graph/contract_rules.h"
#include "projection/kg_entity_overrides.h"
#include "projection/kg_instance_literal.h"
#include "projection/turtle_terms.h"
#include "support/ascii.h"
#include "support/hash_tables.h"
#include "projection/projection_error.h"

namespace mq::projection::kg {

std::string KnowledgeGraphError::message() const {
  // Any kind other than Serialization takes the unsupported-format prefix.
  return (kind == Kind::Serialization ? "Knowledge graph serialization error: " : "Unsupported format: ") + detail;
}

namespace {

// Every resource term is "qel:" plus a kind prefix such as "pattern_" or "flow_", then the name
// turned into a local name by append_local_name; entities, roles, resources and relations use an
// empty prefix.
std::string resource_term(std::string_view kind_prefix, std::string_view name) {
  std::string out = "qel:";
  out += kind_prefix;
  append_local_name(out, name);
  return out;
}

std::string plain_literal(std::string_view text) {
  std::string out = "\"";
  append_turtle_escaped(out, text);
  out.push_back('"');
  return out;
}

class Builder {
 public:
  explicit Builder(const Graph& graph) : graph_(graph) {}

  Expected<KnowledgeGraph, KnowledgeGraphError> build() {
    entities();
    roles();
    resources();
    patterns();
    relations();
    // Flows run after relations and before instances; their ProjectionError is flattened into a
    // Serialization error that carries its message.
    if (auto failed = flows(); !failed) {
      return unexpected(KnowledgeGraphError{KnowledgeGraphError::Kind::Serialization, failed.error().message()});
    }
    instances();
    policies();
    out_.shapes = shapes();
    return std::move(out_);
  }

 private:
  // Triples keep the order in which the steps add them.
  void add(const std::string& s, std::string p, std::string o) {
    out_.triples.push_back({s, std::move(p), std::move(o)});
  }

  void entities() {
    // Only the first KG projection's overrides apply.
    std::vector<const Projection*> kg = contracts_for_target(graph_.projections(), TargetFormat::Kg);
    const ProjectionOverrides overrides(kg.empty() ? nullptr : &kg.front()->overrides);
    for (const auto& [id, e] : graph_.entities()) {
      // entity_terms gives the defaults when find_entity returns null.
      EntityTerms terms = entity_terms(overrides.find_entity(e.name));
      std::string s = resource_term("", e.name);
      add(s, "rdf:type", terms.type);
      add(s, terms.name_predicate, plain_literal(e.name));
      add(s, terms.namespace_predicate, plain_literal(e.ns));
    }
  }

  void roles() {
    for (const auto& [id, r] : graph_.roles()) {
      std::string s = resource_term("", r.name);
      add(s, "rdf:type", "qel:Role");
      add(s, "rdfs:label", plain_literal(r.name));
      add(s, "qel:namespace", plain_literal(r.ns));
    }
  }

  void resources() {
    for (const auto& [id, r] : graph_.resources()) {
      std::string s = resource_term("", r.name);
      add(s, "rdf:type", "qel:Resource");
      add(s, "rdfs:label", plain_literal(r.name));
      add(s, "qel:unit", plain_literal(r.unit.symbol));
    }
  }

  void patterns() {
    for (const auto& [id, p] : graph_.patterns()) {
      std::string s = resource_term("pattern_", p.name());
      add(s, "rdf:type", "qel:Pattern");
      add(s, "rdfs:label", plain_literal(p.name()));
      add(s, "qel:namespace", plain_literal(p.ns()));
      add(s, "qel:regex", plain_literal(p.regex()));
    }
  }

  void relations() {
    for (const auto& [id, r] : graph_.relations()) {
      std::string s = resource_term("", r.name);
      add(s, "rdf:type", "qel:Relation");
      add(s, "rdfs:label", plain_literal(r.name));
      if (const Role* role = graph_.get_role(r.subject_role_id)) add(s, "qel:subjectRole", resource_term("", role->name));
      if (const Role* role = graph_.get_role(r.object_role_id)) add(s, "qel:objectRole", resource_term("", role->name));
      add(s, "qel:predicate", plain_literal(r.predicate));
      // A via id that names a known resource links to that resource; an unknown id is kept as a
      // plain literal of its text.
      if (r.via_flow_id) {
        if (const Resource* via = graph_.get_resource(*r.via_flow_id)) {
          add(s, "qel:via", resource_term("", via->name));
        } else {
          add(s, "qel:via", plain_literal(r.via_flow_id->to_string()));
        }
      }
    }
  }

  Expected<void, ProjectionError> flows() {
    for (const auto& [id, f] : graph_.flows()) {
      // Flows have no name, so their subject comes from the flow's id text.
      std::string s = resource_term("flow_", f.id.to_string());
      add(s, "rdf:type", "qel:Flow");
      if (const Entity* from = graph_.get_entity(f.from_id)) add(s, "qel:from", resource_term("", from->name));
      if (const Entity* to = graph_.get_entity(f.to_id)) add(s, "qel:to", resource_term("", to->name));
      if (const Resource* r = graph_.get_resource(f.resource_id)) add(s, "qel:hasResource", resource_term("", r->name));
      std::string quantity = f.quantity.to_string();
      // A quantity text that check_decimal_text refuses ends the whole export with
      // InvalidQuantityFormat.
      if (auto ok = check_decimal_text(quantity); !ok) {
        return unexpected(ProjectionError::of(ProjectionError::Kind::InvalidQuantityFormat, {}, {}, ok.error().message()));
      }
      add(s, "qel:quantity", "\"" + quantity + "\"^^xsd:decimal");
    }
    return {};
  }

  void instances() {
    // Each contract's fields by name, the first of a name, made when an
    // instance of it is first met, so that a field is found by lookup.
    using Fields = TextViewMap<const FieldDeclaration*>;
    AddressMap<EntityContract, Fields> fields_of;
    for (const auto& [id, i] : graph_.entity_instances()) {
      std::string s = resource_term("instance_", i.name);
      add(s, "rdf:type", "qel:EntityInstance");
      add(s, "qel:instanceOf", resource_term("", i.entity_type));
      add(s, "rdfs:label", plain_literal(i.name));
      add(s, "qel:namespace", plain_literal(i.ns));
      const EntityContract* contract = nullptr;
      // The contract is looked up by the instance's entity type within the instance's own
      // namespace; with no match, every field is typed by its JSON kind.
      if (std::optional<Uuid> entity = graph_.find_entity_in_namespace(i.entity_type, i.ns)) {
        contract = graph_.entity_contract(*entity);
      }
      for (const auto& [field, value] : i.fields) {
        // Null field values produce no triple.
        if (value.is_null()) continue;
        const FieldDeclaration* declared = nullptr;
        if (contract) {
          // A contract's name table is filled once, on the first field of its first instance;
          // try_emplace keeps the first declaration of a repeated name.
          auto [at, added] = fields_of.try_emplace(contract);
          if (added)
            for (const FieldDeclaration& d : contract->fields) at->second.try_emplace(d.name, &d);
          if (auto found = at->second.find(field); found != at->second.end()) declared = found->second;
        }
        add(s, resource_term("", field), instance_literal(value, declared));
      }
    }
  }

  void policies() {
    for (const auto& [id, p] : graph_.policies()) {
      std::string s = resource_term("policy_", p.name);
      add(s, "rdf:type", "qel:Policy");
      add(s, "rdfs:label", plain_literal(p.name));
      add(s, "qel:namespace", plain_literal(p.ns));
      add(s, "qel:version", plain_literal(p.version.to_string()));
      // Modality and kind names are lowercased.
      add(s, "qel:modality", plain_literal(ascii_lower(modality_name(p.modality))));
      add(s, "qel:policyKind", plain_literal(ascii_lower(policy_kind_name(p.kind))));
      add(s, "qel:expression", plain_literal(to_text(p.normalized().inner_expression)));
      if (p.rationale) add(s, "qel:rationale", plain_literal(*p.rationale));
      // Priority is written as a typed integer literal, e.g. priority 3 gives "3"^^xsd:integer.
      std::string priority = "\"";
      priority += std::to_string(p.priority);
      priority += "\"^^xsd:integer";
      add(s, "qel:priority", priority);
      // The set drops duplicate tags and emits them sorted, so the tag order in the policy does
      // not change the output.
      std::set<std::string> tags(p.tags.begin(), p.tags.end());
      for (const std::string& tag : tags) add(s, "qel:tag", plain_literal(tag));
    }
  }

  static std::vector<NodeShape> shapes() {
    // A property shape with min and max count 1 and no datatype.
    auto exactly_one = [](std::string path) {
      return PropertyShape{std::move(path), std::nullopt, std::nullopt, 1u, 1u};
    };
    // qel:Flow requires a decimal quantity above zero (min_exclusive "0") and exactly one
    // resource, source and target; qel:Entity requires exactly one string label.
    return {
        NodeShape{"qel:Flow",
                  {PropertyShape{"qel:quantity", "xsd:decimal", "0", std::nullopt, std::nullopt},
                   exactly_one("qel:hasResource"), exactly_one("qel:from"), exactly_one("qel:to")}},
        NodeShape{"qel:Entity", {PropertyShape{"rdfs:label", "xsd:string", std::nullopt, 1u, 1u}}},
    };
  }

  const Graph& graph_;
  KnowledgeGraph out_;
};

}  // namespace

Expected<KnowledgeGraph, KnowledgeGraphError> export_knowledge_graph(const Graph& graph) {
  return Builder(graph).build();
}

}  // namespace mq::projection::kg
