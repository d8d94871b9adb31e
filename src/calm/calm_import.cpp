/*
 * Reads a CALM document into a Graph. import_calm parses the text into a CalmModel and runs a
 * fresh Importer, which makes three passes in fixed order. The first pass handles entity,
 * resource, pattern and policy nodes, the second Instance nodes, and the third relationships,
 * because instances and relationships refer to other nodes by document unique_id. Each element
 * created keeps the Uuid its constructor gives, and ids_ maps the document's unique_id to it for
 * every later reference. listed_associations_ tracks each entity's listed associations, so an
 * association relationship already present in its attributes is not appended again. The first
 * failure stops the run and is returned.
 */
#include "calm/calm_import.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calm/calm_error.h"
#include "calm/calm_model.h"
#include "graph/pattern.h"
#include "parser/policy_expression.h"
#include "policy/policy.h"
#include "support/decimal.h"
#include "support/json_read.h"
#include "support/hash_tables.h"
#include "units/unit_registry.h"

namespace mq::calm {
namespace {

// ns_of returns a reference to this string for nodes without a namespace, so it must outlive every
// element built from it.
const std::string kDefaultNamespace = "default";

// Of a JSON object or a record's attributes.
template <class Members>
const json::Value* member(const Members& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

const std::string* string_member(const json::Object& o, std::string_view key) {
  const json::Value* v = member(o, key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

template <class Element>
void set_attributes(const CalmNode& node, Element& e) {
  const json::Value* attributes = member(node.metadata, "qel:attributes");
  if (!attributes || !attributes->is_object()) return;
  for (const auto& [key, value] : attributes->as_object()) e.set_attribute(key, value);
}

// The low 32 bits of a whole number that fits 64 signed bits; else 0.
int32_t priority_from(const json::Value* v) {
  if (!v) return 0;
  // Casting through uint32_t keeps the low 32 bits. For example, 4294967297 (2^32 + 1) becomes 1,
  // and -1 stays -1. Floats, strings and U64 values above INT64_MAX all give 0.
  if (v->kind() == json::Kind::I64) return static_cast<int32_t>(static_cast<uint32_t>(v->as_i64()));
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int32_t>(static_cast<uint32_t>(v->as_u64()));
  return 0;
}

template <class Enum>
std::optional<Enum> named(const std::string* text, std::span<const std::string_view> names) {
  if (!text) return std::nullopt;
  // Matching is by position in the names list, which must follow the enum's order. An absent or
  // unmatched text returns nullopt, leaving the caller's default.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == *text) return static_cast<Enum>(i);
  return std::nullopt;
}

using CalmStatus = Expected<void, CalmError>;

CalmStatus graph_status(const GraphStatus& status) {
  if (!status) return unexpected(CalmError::of(CalmError::Kind::Graph, status.error().message()));
  return {};
}

class Importer {
 public:
  Expected<Graph, CalmError> run(const CalmModel& model) {
    graph_.set_evaluation_mode(true);
    for (const CalmNode& node : model.nodes)
      if (auto st = first_pass(node); !st) return unexpected(std::move(st).error());
    // Instances run only after every other node is mapped, so they may refer to entities and
    // resources placed later in the document.
    for (const CalmNode& node : model.nodes)
      if (node.node_type == CalmNodeType::Instance)
        if (auto st = instance(node); !st) return unexpected(std::move(st).error());
    for (const CalmRelationship& r : model.relationships)
      if (auto st = relationship(r); !st) return unexpected(std::move(st).error());
    return std::move(graph_);
  }

 private:
  static const std::string& ns_of(const CalmNode& node) { return node.ns ? *node.ns : kDefaultNamespace; }

  std::optional<Uuid> lookup(const std::string& text) const {
    auto it = ids_.find(text);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

  // A repeated unique_id ends up pointing to the latest element made from it.
  void map_id(const CalmNode& node, const Uuid& id) { ids_.insert_or_assign(node.unique_id, id); }

  CalmStatus first_pass(const CalmNode& node) {
    switch (node.node_type) {
      case CalmNodeType::Actor:
      case CalmNodeType::Location: return entity(node);
      case CalmNodeType::Resource: return resource(node);
      // Deferred to the second pass in run.
      case CalmNodeType::Instance: return {};
      case CalmNodeType::Constraint: return constraint(node);
    }
    // Reached only for a node type outside the listed enumerators, which is then ignored.
    return {};
  }

  CalmStatus entity(const CalmNode& node) {
    Entity e(node.name, ns_of(node));
    set_attributes(node, e);
    const Uuid id = e.id;
    // The associations the document already lists, matched later against
    // the association relationships that the export wrote for them.
    size_t listed = 0;
    // The count is taken before the entity moves into the graph. It bounds how many of the listed
    // items matches_listed will consider, and the per-target tally is left to the first
    // relationship that asks.
    if (auto it = e.attributes.find("associations"); it != e.attributes.end() && it->second.is_array())
      listed = it->second.as_array().size();
    if (auto st = graph_.add_entity(std::move(e)); !st) return graph_status(st);
    map_id(node, id);
    listed_associations_.insert_or_assign(id, Listed{listed, false, {}});
    return {};
  }

  CalmStatus resource(const CalmNode& node) {
    const std::string* symbol = string_member(node.metadata, "qel:unit");
    Resource r(node.name, unit_for_symbol(symbol ? std::string_view(*symbol) : std::string_view("units")),
               ns_of(node));
    set_attributes(node, r);
    const Uuid id = r.id;
    if (auto st = graph_.add_resource(std::move(r)); !st) return graph_status(st);
    map_id(node, id);
    return {};
  }

  CalmStatus constraint(const CalmNode& node) {
    const json::Value* primitive = member(node.metadata, "qel:primitive");
    if (primitive && primitive->is_string()) {
      const std::string& p = primitive->as_string();
      if (p == "Pattern") return pattern(node);
      if (p != "Policy") return {};  // metrics and other kinds are not imported
    }
    // A Constraint without a string qel:primitive is read as a policy, so it must carry
    // qel:expression.
    return policy(node);
  }

  CalmStatus pattern(const CalmNode& node) {
    const std::string* regex = string_member(node.metadata, "qel:regex");
    if (!regex) return unexpected(CalmError::of(CalmError::Kind::MissingRegex));
    auto p = Pattern::create(node.name, ns_of(node), *regex);
    if (!p) return unexpected(CalmError::of(CalmError::Kind::InvalidPatternRegex, p.error().message()));
    const Uuid id = p->id();
    if (auto st = graph_.add_pattern(std::move(*p)); !st) return graph_status(st);
    map_id(node, id);
    return {};
  }

  CalmStatus policy(const CalmNode& node) {
    const std::string* text = string_member(node.metadata, "qel:expression");
    if (!text) return unexpected(CalmError::of(CalmError::Kind::MissingExpression));
    auto expression = ast::parse_policy_expression(*text);
    if (!expression) return unexpected(CalmError::of(CalmError::Kind::PolicyExpression, expression.error().message()));
    Policy p(node.name, ns_of(node), std::move(*expression));
    // A missing or unrecognized modality or kind leaves the value that Policy's constructor set.
    p.priority = priority_from(member(node.metadata, "qel:priority"));
    if (auto m = named<Modality>(string_member(node.metadata, "qel:modality"), modality_names())) p.modality = *m;
    if (auto k = named<PolicyKind>(string_member(node.metadata, "qel:kind"), policy_kind_names())) p.kind = *k;
    const Uuid id = p.id;
    if (auto st = graph_.add_policy(std::move(p)); !st) return graph_status(st);
    map_id(node, id);
    return {};
  }

  CalmStatus instance(const CalmNode& node) {
    const std::string* entity_text = string_member(node.metadata, "qel:entity_id");
    // Both keys are checked for presence before either is looked up. So a missing resource id is
    // reported ahead of an unknown entity.
    if (!entity_text) return unexpected(CalmError::of(CalmError::Kind::MissingEntityId));
    const std::string* resource_text = string_member(node.metadata, "qel:resource_id");
    if (!resource_text) return unexpected(CalmError::of(CalmError::Kind::MissingResourceId));
    auto entity_id = lookup(*entity_text);
    if (!entity_id) return unexpected(CalmError::unknown(CalmError::Kind::UnknownEntity, *entity_text));
    auto resource_id = lookup(*resource_text);
    if (!resource_id) return unexpected(CalmError::unknown(CalmError::Kind::UnknownResource, *resource_text));
    ResourceInstance i(*resource_id, *entity_id, ns_of(node));
    set_attributes(node, i);
    const Uuid id = i.id;
    if (auto st = graph_.add_instance(std::move(i)); !st) return graph_status(st);
    map_id(node, id);
    return {};
  }

  CalmStatus relationship(const CalmRelationship& r) {
    if (const FlowDetails* details = r.relationship_type.flow()) return flow(r, *details);
    // A type that is not the flow form is taken to be the simple string form. Simple types other
    // than "ownership" and "association" are skipped without error.
    const std::string& kind = *r.relationship_type.simple();
    if (kind == "ownership")
      return unexpected(CalmError::of(CalmError::Kind::OwnershipRelationship));
    if (kind == "association") return association(r);
    return {};
  }

  CalmStatus association(const CalmRelationship& r) {
    const SourceDestination* parties = r.parties.source_destination();
    if (!parties) return unexpected(CalmError::of(CalmError::Kind::AssociationParties));
    auto source = lookup(parties->source);
    if (!source) return unexpected(CalmError::unknown(CalmError::Kind::UnknownSource, parties->source));
    auto destination = lookup(parties->destination);
    if (!destination) return unexpected(CalmError::unknown(CalmError::Kind::UnknownDestination, parties->destination));
    if (matches_listed(*source, *destination)) return {};
    return graph_status(graph_.add_association(*source, *destination, "association"));
  }

  // An association the owner's imported attributes already hold is taken
  // as this relationship's, once; only a relationship without one appends.
  // The first relationship to an owner counts its listed associations by
  // target; each later one takes one of its target's.
  bool matches_listed(const Uuid& owner_id, const Uuid& target_id) {
    auto slot = listed_associations_.find(owner_id);
    // Ids not made by entity(), such as a resource named as the source, and entities that listed
    // no associations go straight to add_association.
    if (slot == listed_associations_.end() || slot->second.count == 0) return false;
    const Entity* owner = graph_.get_entity(owner_id);
    if (!owner) return false;
    const json::Value* list = member(owner->attributes, "associations");
    if (!list || !list->is_array()) return false;
    Listed& listed = slot->second;
    if (!listed.counted) {
      listed.counted = true;
      const json::Array& items = list->as_array();
      // Only the first `count` items are tallied, and items that are not exact association objects
      // are not counted. For example, items targeting T, T and U give {T: 2, U: 1}: two
      // relationships to T are absorbed and a third is added.
      for (size_t i = 0; i < listed.count && i < items.size(); ++i)
        if (const std::string* target = association_target(items[i])) ++listed.unmatched[*target];
    }
    // Targets are compared as text: the looked-up Uuid's to_string against the strings in the
    // attribute.
    auto unmatched = listed.unmatched.find(target_id.to_string());
    if (unmatched == listed.unmatched.end() || unmatched->second == 0) return false;
    --unmatched->second;
    return true;
  }

  // The target of an item that is exactly {"target": T, "type": "association"}.
  static const std::string* association_target(const json::Value& item) {
    const json::Value* target = item.is_object() ? item.find("target") : nullptr;
    if (!target || !target->is_string()) return nullptr;
    // Comparing with a built object rejects items with any extra key or with a type other than
    // "association".
    const json::Value expected = json::Object{{"target", target->as_string()}, {"type", "association"}};
    return item == expected ? &target->as_string() : nullptr;
  }

  CalmStatus flow(const CalmRelationship& r, const FlowDetails& details) {
    const SourceDestination* parties = r.parties.source_destination();
    if (!parties) return unexpected(CalmError::of(CalmError::Kind::FlowParties));
    auto source = lookup(parties->source);
    if (!source) return unexpected(CalmError::unknown(CalmError::Kind::UnknownSource, parties->source));
    auto destination = lookup(parties->destination);
    if (!destination) return unexpected(CalmError::unknown(CalmError::Kind::UnknownDestination, parties->destination));
    auto resource = lookup(details.resource);
    if (!resource) return unexpected(CalmError::unknown(CalmError::Kind::UnknownResource, details.resource));
    // A parse failure keeps both the quantity text and the parser's message.
    auto quantity = Decimal::parse(details.quantity);
    if (!quantity) return unexpected(CalmError::invalid_quantity(details.quantity, quantity.error().message()));
    // The relationship's unique_id is not used, and nothing is entered in ids_ for the flow.
    return graph_status(graph_.add_flow(Flow(*resource, *source, *destination, *quantity)));
  }

  Graph graph_;
  TextMap<Uuid> ids_;  // looked up only, never walked
  // Per entity: the associations its document listed, and once a
  // relationship asks, those not yet matched by their target.
  struct Listed {
    size_t count = 0;
    bool counted = false;
    TextMap<size_t> unmatched;
  };
  std::map<Uuid, Listed> listed_associations_;
};

}  // namespace

Expected<Graph, CalmError> import_calm(std::string_view text) {
  // A document that reads is well-formed JSON, so the syntax is checked on
  // its own only when reading fails: a text that is not JSON at all is
  // reported as such, whatever the reader met first.
  auto model = read_calm_model(text);
  if (!model) {
    if (auto syntax = json::parse(text); !syntax) return unexpected(CalmError::of(CalmError::Kind::InvalidJson, syntax.error().message()));
    return unexpected(std::move(model).error());
  }
  // A fresh Importer per call, so ids and listed associations never carry over between imports.
  auto graph = Importer().run(*model);
  if (!graph) return unexpected(std::move(graph).error());
  return graph;
}

}  // namespace mq::calm
