// The Graph class: building a graph from element objects, counting, lookups
// by id and by name, flows of an entity, listings and associations.
//
// Other files add methods to the class (policies, parsing, exports). To add
// some, define in your own file, at namespace scope:
//
//   constexpr CallableDescription kAddPolicy{"Graph", "add_policy", {"policy_json"}, 1};
//   const GraphMethods policy_methods{
//       method<kAddPolicy, &add_policy>("add_policy($self, policy_json)\n--\n\n"),
//       method_noargs<&use_three_valued_logic>("use_three_valued_logic", "..."),
//   };
//
// The body's first parameter is `mq::Graph&` for the mutating methods
// (exclusive borrow) and `const mq::Graph&` for the others. The class lists
// every method in the order of kMethodOrder below, whichever file it comes
// from; a name missing from that list goes last.
#include "python/graph.h"

#include "python/elements.h"
#include "python/entries.h"
#include "python/error_prefixes.h"
#include "graph/contract/contracts.h"
#include "python/uuid_arg.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::py {

namespace {

// Each name's index here is its rank in the Graph method list, so listed methods appear in this
// order whichever file contributes them.
constexpr auto kMethodOrder = std::to_array<std::string_view>({
    "add_entity", "add_resource", "add_flow", "add_instance", "add_role", "add_relation",
    "entity_count", "instance_count", "resource_count", "flow_count", "pattern_count", "role_count",
    "relation_count", "has_entity", "has_resource", "has_flow", "has_instance", "get_entity",
    "get_resource", "get_flow", "get_instance", "find_role_by_name", "find_entity_by_name",
    "entity_contract_json", "find_resource_by_name", "flows_from", "flows_to", "all_entities",
    "all_resources", "all_flows", "all_instances", "all_roles", "all_relations", "parse",
    "parse_to_ast_json", "resolve_application_contract_json", "export_calm", "import_calm",
    "export_protobuf", "export_ai_learning", "export_lean", "export_rdf_projection", "export_bpmn",
    "export_cmmn", "export_archimate", "export_otel_semconv", "export_baml", "export_dspy", "export_zenml",
    "add_policy", "add_association", "evaluate_policy", "set_evaluation_mode", "use_three_valued_logic",
});

// A linear search by exact name; for example, "add_entity" ranks 0 and "entity_count" ranks 6.
size_t method_rank(const char* name) {
  auto it = std::find(kMethodOrder.begin(), kMethodOrder.end(), std::string_view(name));
  // A name not in the list yields kMethodOrder.size(), which sorts it after every listed name.
  return static_cast<size_t>(it - kMethodOrder.begin());
}

std::vector<PyMethodDef>& contributed_methods() {
  // A function-local static, so GraphMethods objects in other files can append to it during their
  // static initialization whatever order the files are initialized in.
  static std::vector<PyMethodDef> methods;
  return methods;
}


// ------------------------------------------------------------- building

mq::Graph graph_new() { return mq::Graph(); }

std::string graph_repr(const mq::Graph& g) {
  // For example, an empty graph prints Graph(entities=0, resources=0, flows=0, instances=0);
  // roles, relations and patterns are not shown.
  return "Graph(entities=" + std::to_string(g.entity_count()) + ", resources=" +
         std::to_string(g.resource_count()) + ", flows=" + std::to_string(g.flow_count()) +
         ", instances=" + std::to_string(g.instance_count()) + ")";
}

Result<void> added(const mq::GraphStatus& status, ErrorPrefix prefix) {
  // A failed graph status becomes a ValueError whose message starts with the prefix of the
  // operation that failed.
  if (!status) return mq::unexpected(Failure::value(prefixed(prefix, status.error().message())));
  return {};
}

// Each argument's record is copied into the graph; the object stays apart.
Result<void> add_entity(mq::Graph& g, Shared<mq::Entity> e) { return added(g.add_entity(*e), ErrorPrefix::AddEntity); }
Result<void> add_resource(mq::Graph& g, Shared<mq::Resource> r) {
  return added(g.add_resource(*r), ErrorPrefix::AddResource);
}
Result<void> add_flow(mq::Graph& g, Shared<mq::Flow> f) { return added(g.add_flow(*f), ErrorPrefix::AddFlow); }
Result<void> add_instance(mq::Graph& g, Shared<mq::ResourceInstance> i) {
  return added(g.add_instance(*i), ErrorPrefix::AddInstance);
}
Result<void> add_role(mq::Graph& g, Shared<mq::Role> r) { return added(g.add_role(*r), ErrorPrefix::AddRole); }
Result<void> add_relation(mq::Graph& g, Shared<mq::Relation> r) {
  return added(g.add_relation(*r), ErrorPrefix::AddRelation);
}

Result<void> add_association(mq::Graph& g, std::string_view owner, std::string_view owned,
                             std::string_view rel_type) {
  // Both ids are parsed before the graph is touched, so a malformed owned id leaves the graph
  // unchanged even when owner is valid.
  Result<Uuid> owner_id = parse_uuid_argument(owner, error_prefix(ErrorPrefix::InvalidUuid));
  if (!owner_id) return mq::unexpected(std::move(owner_id.error()));
  Result<Uuid> owned_id = parse_uuid_argument(owned, error_prefix(ErrorPrefix::InvalidUuid));
  if (!owned_id) return mq::unexpected(std::move(owned_id.error()));
  // rel_type is passed on as given and is not checked here.
  return added(g.add_association(*owner_id, *owned_id, rel_type), ErrorPrefix::AddAssociation);
}

// ------------------------------------------------------------- counting

size_t entity_count(const mq::Graph& g) { return g.entity_count(); }
size_t instance_count(const mq::Graph& g) { return g.instance_count(); }
size_t resource_count(const mq::Graph& g) { return g.resource_count(); }
size_t flow_count(const mq::Graph& g) { return g.flow_count(); }
size_t pattern_count(const mq::Graph& g) { return g.pattern_count(); }
size_t role_count(const mq::Graph& g) { return g.role_count(); }
size_t relation_count(const mq::Graph& g) { return g.relation_count(); }

// ------------------------------------------------------ lookups by id

template <bool (mq::Graph::*Has)(const Uuid&) const>
Result<bool> has_element(const mq::Graph& g, std::string_view id) {
  // A malformed id raises a ValueError rather than returning false; for a well-formed id the
  // answer is whatever the graph's Has member reports.
  Result<Uuid> key = parse_uuid_argument(id, error_prefix(ErrorPrefix::InvalidUuid));
  if (!key) return mq::unexpected(std::move(key.error()));
  return (g.*Has)(*key);
}

// The found record is copied once, straight into its new object, while the
// graph is still borrowed.
template <class R, const R* (mq::Graph::*Get)(const Uuid&) const>
Result<const R*> get_element(const mq::Graph& g, std::string_view id) {
  Result<Uuid> key = parse_uuid_argument(id, error_prefix(ErrorPrefix::InvalidUuid));
  if (!key) return mq::unexpected(std::move(key.error()));
  // An unknown id is not a failure here; the graph's pointer, null or not, is returned as the
  // result.
  return (g.*Get)(*key);
}

template <std::vector<const mq::Flow*> (mq::Graph::*Scan)(const Uuid&) const>
Result<std::vector<const mq::Flow*>> flows_of(const mq::Graph& g, std::string_view entity_id) {
  Result<Uuid> key = parse_uuid_argument(entity_id, error_prefix(ErrorPrefix::InvalidUuid));
  if (!key) return mq::unexpected(std::move(key.error()));
  // Returns pointers into the graph, in the order the graph's Scan member produces them.
  return (g.*Scan)(*key);
}

// Only entities declared with a field body have a contract.
Result<std::optional<std::string>> entity_contract_json(const mq::Graph& g, std::string_view entity_id) {
  Result<Uuid> key = parse_uuid_argument(entity_id, error_prefix(ErrorPrefix::InvalidUuid));
  if (!key) return mq::unexpected(std::move(key.error()));
  const EntityContract* contract = g.entity_contract(*key);
  // A null contract is returned as None rather than as an error.
  if (!contract) return std::optional<std::string>();
  return std::optional<std::string>(write_entity_contract_json(*contract));
}

// ---------------------------------------------------- lookups by name

template <std::optional<Uuid> (mq::Graph::*Find)(std::string_view) const>
std::optional<Uuid> find_by_name(const mq::Graph& g, std::string_view name) {
  // No id parsing is needed; the graph's optional is returned as is, and an unmatched name gives
  // an empty optional rather than an error.
  return (g.*Find)(name);
}

// --------------------------------------------------------------- listing

template <class R, std::vector<const R*> (mq::Graph::*All)() const>
std::vector<const R*> all_of(const mq::Graph& g) {
  // Takes no arguments and returns pointers into the graph in the order its listing member
  // produces.
  return (g.*All)();
}

// ----------------------------------------------------------------- table

constexpr CallableDescription kGraphNew{"Graph", "__new__", {}, 0};
// In every Graph method description here the required count equals the number of parameters, so
// none of them can be omitted.
constexpr CallableDescription kAddEntity{"Graph", "add_entity", {"entity"}, 1};
constexpr CallableDescription kAddResource{"Graph", "add_resource", {"resource"}, 1};
constexpr CallableDescription kAddFlow{"Graph", "add_flow", {"flow"}, 1};
constexpr CallableDescription kAddInstance{"Graph", "add_instance", {"instance"}, 1};
constexpr CallableDescription kAddRole{"Graph", "add_role", {"role"}, 1};
constexpr CallableDescription kAddRelation{"Graph", "add_relation", {"relation"}, 1};
constexpr CallableDescription kHasEntity{"Graph", "has_entity", {"id"}, 1};
constexpr CallableDescription kHasResource{"Graph", "has_resource", {"id"}, 1};
constexpr CallableDescription kHasFlow{"Graph", "has_flow", {"id"}, 1};
constexpr CallableDescription kHasInstance{"Graph", "has_instance", {"id"}, 1};
constexpr CallableDescription kGetEntity{"Graph", "get_entity", {"id"}, 1};
constexpr CallableDescription kGetResource{"Graph", "get_resource", {"id"}, 1};
constexpr CallableDescription kGetFlow{"Graph", "get_flow", {"id"}, 1};
constexpr CallableDescription kGetInstance{"Graph", "get_instance", {"id"}, 1};
constexpr CallableDescription kFindRole{"Graph", "find_role_by_name", {"name"}, 1};
constexpr CallableDescription kFindEntity{"Graph", "find_entity_by_name", {"name"}, 1};
constexpr CallableDescription kEntityContract{"Graph", "entity_contract_json", {"entity_id"}, 1};
constexpr CallableDescription kFindResource{"Graph", "find_resource_by_name", {"name"}, 1};
constexpr CallableDescription kFlowsFrom{"Graph", "flows_from", {"entity_id"}, 1};
constexpr CallableDescription kFlowsTo{"Graph", "flows_to", {"entity_id"}, 1};
constexpr CallableDescription kAddAssociation{"Graph", "add_association", {"owner", "owned", "rel_type"}, 3};

// This file's own methods go through the same GraphMethods path as other files' methods, so their
// order here does not matter; method_table reorders all of them by kMethodOrder.
const GraphMethods own_methods{
    method<kAddEntity, &add_entity>("add_entity($self, entity)\n--\n\n"),
    method<kAddResource, &add_resource>("add_resource($self, resource)\n--\n\n"),
    method<kAddFlow, &add_flow>("add_flow($self, flow)\n--\n\n"),
    method<kAddInstance, &add_instance>("add_instance($self, instance)\n--\n\n"),
    method<kAddRole, &add_role>("add_role($self, role)\n--\n\n"),
    method<kAddRelation, &add_relation>("add_relation($self, relation)\n--\n\n"),
    method_noargs<&entity_count>("entity_count", "entity_count($self)\n--\n\n"),
    method_noargs<&instance_count>("instance_count", "instance_count($self)\n--\n\n"),
    method_noargs<&resource_count>("resource_count", "resource_count($self)\n--\n\n"),
    method_noargs<&flow_count>("flow_count", "flow_count($self)\n--\n\n"),
    method_noargs<&pattern_count>("pattern_count", "pattern_count($self)\n--\n\n"),
    method_noargs<&role_count>("role_count", "role_count($self)\n--\n\n"),
    method_noargs<&relation_count>("relation_count", "relation_count($self)\n--\n\n"),
    method<kHasEntity, &has_element<&mq::Graph::has_entity>>("has_entity($self, id)\n--\n\n"),
    method<kHasResource, &has_element<&mq::Graph::has_resource>>("has_resource($self, id)\n--\n\n"),
    method<kHasFlow, &has_element<&mq::Graph::has_flow>>("has_flow($self, id)\n--\n\n"),
    method<kHasInstance, &has_element<&mq::Graph::has_instance>>("has_instance($self, id)\n--\n\n"),
    method<kGetEntity, &get_element<mq::Entity, &mq::Graph::get_entity>>("get_entity($self, id)\n--\n\n"),
    method<kGetResource, &get_element<mq::Resource, &mq::Graph::get_resource>>("get_resource($self, id)\n--\n\n"),
    method<kGetFlow, &get_element<mq::Flow, &mq::Graph::get_flow>>("get_flow($self, id)\n--\n\n"),
    method<kGetInstance, &get_element<mq::ResourceInstance, &mq::Graph::get_instance>>(
        "get_instance($self, id)\n--\n\n"),
    method<kFindRole, &find_by_name<&mq::Graph::find_role_by_name>>("find_role_by_name($self, name)\n--\n\n"),
    method<kFindEntity, &find_by_name<&mq::Graph::find_entity_by_name>>("find_entity_by_name($self, name)\n--\n\n"),
    method<kEntityContract, &entity_contract_json>(
        "entity_contract_json($self, entity_id)\n--\n\n"
        "Return the resolved typed entity contract as compact JSON.\n"
        "Bodyless legacy entities intentionally return `None`."),
    method<kFindResource, &find_by_name<&mq::Graph::find_resource_by_name>>(
        "find_resource_by_name($self, name)\n--\n\n"),
    method<kFlowsFrom, &flows_of<&mq::Graph::flows_from>>("flows_from($self, entity_id)\n--\n\n"),
    method<kFlowsTo, &flows_of<&mq::Graph::flows_to>>("flows_to($self, entity_id)\n--\n\n"),
    method_noargs<&all_of<mq::Entity, &mq::Graph::all_entities>>("all_entities", "all_entities($self)\n--\n\n"),
    method_noargs<&all_of<mq::Resource, &mq::Graph::all_resources>>("all_resources",
                                                                     "all_resources($self)\n--\n\n"),
    method_noargs<&all_of<mq::Flow, &mq::Graph::all_flows>>("all_flows", "all_flows($self)\n--\n\n"),
    method_noargs<&all_of<mq::ResourceInstance, &mq::Graph::all_instances>>("all_instances",
                                                                            "all_instances($self)\n--\n\n"),
    method_noargs<&all_of<mq::Role, &mq::Graph::all_roles>>("all_roles", "all_roles($self)\n--\n\n"),
    method_noargs<&all_of<mq::Relation, &mq::Graph::all_relations>>("all_relations",
                                                                    "all_relations($self)\n--\n\n"),
    method<kAddAssociation, &add_association>("add_association($self, owner, owned, rel_type)\n--\n\n"),
};

// Every contributed method in the fixed order, then the end marker. Built
// once, on first use, after every file has made its contribution.
PyMethodDef* method_table() {
  // Built only once, on the first call; methods appended to contributed_methods afterwards are
  // never seen, so every GraphMethods object must exist before the Graph description is first
  // requested.
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> out = contributed_methods();
    // stable_sort keeps contribution order among entries of equal rank, which matters only for
    // unlisted names or duplicated names.
    std::stable_sort(out.begin(), out.end(), [](const PyMethodDef& a, const PyMethodDef& b) {
      return method_rank(a.ml_name) < method_rank(b.ml_name);
    });
    // The zeroed entry marks the end of the table for the interpreter.
    out.push_back({nullptr, nullptr, 0, nullptr});
    return out;
  }();
  // The vector is static and is changed only inside the initializer above, so this pointer stays
  // valid for the life of the process.
  return table.data();
}

TypeObjectCell graph_cell;

}  // namespace

// Appends the given entries in list order; for namespace-scope objects this runs before main,
// during static initialization.
GraphMethods::GraphMethods(std::initializer_list<PyMethodDef> defs) {
  std::vector<PyMethodDef>& methods = contributed_methods();
  methods.insert(methods.end(), defs.begin(), defs.end());
}

const ClassDescription& BindingClass<mq::Graph>::description() {
  // Graph takes no arguments and gets both a plain and a vector constructor entry, built from the
  // same kGraphNew description and graph_new.
  static const ClassDescription d = binding_class<mq::Graph>({
      .name = "Graph",
      .doc = "Graph()\n--\n\n",
      .constructor = &constructor_entry<kGraphNew, &graph_new>,
      .vector_constructor = &vector_constructor_entry<kGraphNew, &graph_new>,
      .repr = &unary_entry<&graph_repr>,
      .methods = method_table(),
      .cell = &graph_cell,
  });
  return d;
}

}  // namespace mq::py
