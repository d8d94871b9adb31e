/*
 * Turns graph records into JSON objects, resolves a policy's collection expression to a list of
 * such items, and rewrites an expression with one variable replaced by an item. Each *_to_item
 * function sets its record's fixed members first and then, except relation_to_item, adds
 * attributes through add_attributes, so a fixed member always wins over an attribute with the same
 * key. resolve_collection takes a literal array as it is, or picks a graph map by variable name.
 * names_variable and substitute_variable share one rule for what counts as a use of a variable:
 * the bare name, or the name followed by a dot and a member key.
 */
#include "evaluation/collections.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "policy/expression_children.h"

namespace mq {
namespace {

// A variable with this prefix names the entity instances of the type after the colon:
// entity_instances:Pump keeps only instances whose entity_type is Pump.
constexpr std::string_view kEntityInstancesPrefix = "entity_instances:";

// Adds each entry of `attributes` whose key is neither reserved nor already
// a member: an attribute never replaces a member.
void add_attributes(json::Object& item, const json::Object& attributes, std::initializer_list<std::string_view> reserved) {
  for (const auto& [key, value] : attributes) {
    bool is_reserved = false;
    for (std::string_view r : reserved) is_reserved = is_reserved || key == r;
    if (is_reserved || item.contains(key)) continue;
    item.emplace(key, value);
  }
}

}  // namespace

json::Value entity_to_item(const Entity& e, const Graph& graph) {
  json::Object item;
  item.emplace("id", e.id.to_string());
  item.emplace("name", e.name);
  item.emplace("namespace", e.ns);
  std::vector<std::string> roles = graph.role_names_for_entity(e.id);
  // The roles member is set only when the graph lists at least one role name, so an entity without
  // roles has no such member at all.
  if (!roles.empty()) {
    json::Array names;
    names.reserve(roles.size());
    for (auto& r : roles) names.emplace_back(std::move(r));
    item.emplace("roles", std::move(names));
  }
  // roles is not reserved: an attribute named roles is kept when the entity has no roles, and is
  // dropped by the contains check when it has some.
  add_attributes(item, e.attributes, {"id", "name", "namespace"});
  return item;
}

json::Value relation_to_item(const Relation& r, const Graph& graph) {
  json::Object item;
  item.emplace("id", r.id.to_string());
  item.emplace("name", r.name);
  item.emplace("predicate", r.predicate);
  // A role id the graph cannot find leaves that member out rather than failing.
  if (const Role* subject = graph.get_role(r.subject_role_id)) item.emplace("subject_role", subject->name);
  if (const Role* object = graph.get_role(r.object_role_id)) item.emplace("object_role", object->name);
  // via is present only when the relation names a flow.
  if (r.via_flow_id) item.emplace("via", r.via_flow_id->to_string());
  return item;
}

json::Value resource_to_item(const Resource& r) {
  json::Object item;
  item.emplace("id", r.id.to_string());
  item.emplace("name", r.name);
  item.emplace("namespace", r.ns);
  item.emplace("unit", r.unit.to_json());
  add_attributes(item, r.attributes, {"id", "name", "namespace", "unit"});
  return item;
}

json::Value resource_instance_to_item(const ResourceInstance& i) {

  json::Object item;
  item.emplace("id", i.id.to_string());
  item.emplace("entity", i.entity_id.to_string());
  item.emplace("resource", i.resource_id.to_string());
  add_attributes(item, i.attributes, {"id", "entity", "resource"});
  return item;
}

namespace {

template <class T, class Build>
std::vector<json::Value> items_of(const Graph::Map<T>& map, Build&& build) {
  std::vector<json::Value> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(build(entry.second));
  return out;
}

// The item's member `key` as a literal: null when absent or when the item
// is not an object.
Expression member_literal(const json::Value& item, std::string_view key) {
  const json::Value* member = item.find(key);
  return Expression::literal(member ? *member : json::Value());
}

}  // namespace

json::Value flow_to_item(const Flow& flow) {
  json::Object item;
  item.emplace("id", flow.id.to_string());
  item.emplace("from_entity", flow.from_id.to_string());
  item.emplace("to_entity", flow.to_id.to_string());
  item.emplace("resource", flow.resource_id.to_string());
  item.emplace("quantity", flow.quantity.to_f64());
  add_attributes(item, flow.attributes, {"id", "from_entity", "to_entity", "resource", "quantity"});
  return item;
}

// Reads one member of the item flow_to_item would build, without building it. Fixed members are
// checked first, so an attribute with a reserved key is never returned, just as add_attributes
// skipped it; a key found in neither gives null.
json::Value flow_member(const Flow& flow, std::string_view key) {
  if (key == "id") return flow.id.to_string();
  if (key == "from_entity") return flow.from_id.to_string();
  if (key == "to_entity") return flow.to_id.to_string();
  if (key == "resource") return flow.resource_id.to_string();
  if (key == "quantity") return flow.quantity.to_f64();
  auto it = flow.attributes.find(key);
  return it == flow.attributes.end() ? json::Value() : it->second;
}

json::Value entity_instance_to_item(const Instance& instance) {
  json::Object item;
  item.emplace("id", instance.id.to_string());
  item.emplace("name", instance.name);
  item.emplace("entity", instance.entity_type);
  item.emplace("namespace", instance.ns);
  add_attributes(item, instance.fields, {"id", "name", "entity", "namespace"});
  return item;
}

// With entity_type set, only instances of exactly that type are kept, so an empty type matches
// only instances whose type is empty.
std::vector<json::Value> entity_instance_items(const Graph& graph, std::optional<std::string_view> entity_type) {
  std::vector<json::Value> out;
  for (const auto& entry : graph.entity_instances()) {
    const Instance& instance = entry.second;
    if (entity_type && instance.entity_type != *entity_type) continue;
    out.push_back(entity_instance_to_item(instance));
  }
  return out;
}

// A literal array yields copies of its elements. A literal of any other kind, or an expression
// that is neither a literal nor a variable, gives InvalidCollection; a variable with an unknown
// name gives UnknownCollection carrying that name.
PolicyExpected<std::vector<json::Value>> resolve_collection(const Expression& collection, const Graph& graph) {
  if (const auto* literal = collection.as<expr::Literal>()) {
    if (literal->value.is_array()) {
      const json::Array& items = literal->value.as_array();
      return std::vector<json::Value>(items.begin(), items.end());
    }
  } else if (const auto* variable = collection.as<expr::Variable>()) {
    std::string_view name = variable->name;
    // This is checked before the exact names; the bare name entity_instances has no colon, so it
    // reaches the unfiltered case below.
    if (name.starts_with(kEntityInstancesPrefix))
      return entity_instance_items(graph, name.substr(kEntityInstancesPrefix.size()));
    if (name == "flows") return items_of(graph.flows(), [](const Flow& f) { return flow_to_item(f); });
    if (name == "entities")
      return items_of(graph.entities(), [&graph](const Entity& e) { return entity_to_item(e, graph); });
    if (name == "entity_instances") return entity_instance_items(graph, std::nullopt);
    if (name == "relations")
      return items_of(graph.relations(), [&graph](const Relation& r) { return relation_to_item(r, graph); });
    if (name == "resources") return items_of(graph.resources(), [](const Resource& r) { return resource_to_item(r); });
    if (name == "instances")
      return items_of(graph.instances(), [](const ResourceInstance& i) { return resource_instance_to_item(i); });
    return unexpected(PolicyError{.kind = PolicyError::Kind::UnknownCollection, .subject = variable->name});
  }
  return unexpected(PolicyError{PolicyError::Kind::InvalidCollection});
}

bool names_variable(std::string_view used, std::string_view name) {
  // With name item, both item and item.price are uses, while items and itemprice are not, because
  // the character after the prefix must be a dot.
  return used == name || (used.size() > name.size() && used.starts_with(name) && used[name.size()] == '.');
}

namespace {

// The use of `name` that `e` is, as the item or its member; nothing when `e`
// is no such use.
std::optional<Expression> substituted_leaf(const Expression& e, std::string_view name, const json::Value& item) {
  if (const auto* var = e.as<expr::Variable>()) {
    const std::string& v = var->name;
    if (v == name) return Expression::literal(item);
    // Everything after the first dot is one key: item.a.b reads the item's member named a.b, not a
    // nested member.
    if (v.size() > name.size() && v.starts_with(name) && v[name.size()] == '.')
      return member_literal(item, std::string_view(v).substr(name.size() + 1));
  } else if (const auto* m = e.as<expr::MemberAccess>()) {
    if (m->object == name) return member_literal(item, m->member);
  }
  return std::nullopt;
}

// Whether child slot `slot` of `e` lies in the scope of `name`: a binder of
// the same name shadows it everywhere but in its collection (slot 0).
bool in_scope(const Expression& e, int slot, std::string_view name) {
  // A binder's collection is evaluated outside the binding, so a use there still refers to the
  // outer name.
  if (slot == 0) return true;
  if (const auto* q = e.as<expr::Quantifier>()) return q->variable != name;
  if (const auto* g = e.as<expr::GroupBy>()) return g->variable != name;
  if (const auto* c = e.as<expr::AggregationComprehension>()) return c->variable != name;
  return true;  // Binary, Unary, Cast and Aggregation bind nothing
}

}  // namespace

Expression substitute_variable(const Expression& expression, std::string_view name, const json::Value& item) {
  // Post-order with an explicit stack. A node is copied only when a use
  // below it is replaced; every subtree without a use is shared as it is.
  struct Frame {
    const Expression* e;
    int next;
    size_t first;  // its children's results start here
  };
  // A frame's next is the child slot to visit next, and first is where its children's results
  // begin.
  std::vector<Frame> stack{{&expression, 0, 0}};
  std::vector<std::optional<Expression>> results;  // one per child slot; empty when unchanged
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto slots = detail::child_slots(*f.e);
    // first is taken only on the first visit; every finished child leaves exactly one entry, so
    // slot i's result ends up at first + i.
    if (f.next == 0) f.first = results.size();
    if (f.next < slots.count) {
      const int slot = f.next++;
      const ExprPtr& child = *slots.slot[slot];
      // A null child, or one shadowed by a binder, gets an empty result without being visited. f
      // is not touched after the push, which may move the frames.
      if (child && in_scope(*f.e, slot, name)) stack.push_back(Frame{child.get(), 0, 0});
      else results.emplace_back();
      continue;
    }
    const Expression& e = *f.e;
    // e and first are read before pop_back destroys the frame.
    const size_t first = f.first;
    stack.pop_back();
    std::optional<Expression> out = substituted_leaf(e, name, item);
    for (int i = 0; i < slots.count; ++i) {
      if (!results[first + i]) continue;
      // The node is copied once, at the first changed slot, unless the leaf was already replaced;
      // each changed slot then gets its boxed replacement.
      if (!out) out = e;
      *detail::child_slots(*out).slot[i] = box(std::move(*results[first + i]));
    }
    // The children's entries give way to this node's single entry, so when the root finishes,
    // results holds exactly one entry.
    results.resize(first);
    results.push_back(std::move(out));
  }
  // An empty root result means no use was found, and the original expression is returned shared.
  return results.back() ? std::move(*results.back()) : expression;
}

}  // namespace mq
