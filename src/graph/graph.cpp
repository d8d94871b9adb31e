/*
 * Implements the graph's writes and lookups over its record stores. Each checked add refuses a
 * present identifier before a missing reference, then writes either through a filed store, which
 * files the record and drops the columns, or into a plain map; the unchecked inserts and the merge
 * skip every check and replace records of the same key in place. Each add, insert, merge, replace
 * and removal here calls changed() before anything else. A new entity gives the flow ends that
 * name it a slot, and entity instance names keep a separate index of each name's first position,
 * rebuilt whenever positions shift or a name changes. Lookups read the filed data when it is in
 * step with the records and otherwise walk the records.
 */
#include "graph/graph.h"

#include "graph/name_work.h"
#include "support/ascii.h"


namespace mq {
namespace {

// An AlreadyExists error naming the kind and the identifier as a string.
GraphError exists(const char* kind, const Uuid& id) {
  return GraphError(GraphError::Kind::AlreadyExists, kind, id.to_string());
}

GraphError missing(const char* what) { return GraphError(GraphError::Kind::ReferenceMissing, what); }

// Pointers to the map's values in its iteration order, reserved to its size up front.
template <class V>
std::vector<const V*> values_of(const OrderedMap<Uuid, V>& map) {
  std::vector<const V*> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(&entry.second);
  return out;
}

// The first record of the name in insertion order: found through the
// store's filing, or by a walk over the records when the filing is out of
// step with them, which counts each record it compares (a test of the
// lookups' work sees the walk).
template <class V, bool kInNamespace>
std::optional<Uuid> first_named(const FiledRecords<V, NameFiling<V, kInNamespace>>& store, std::string_view name) {
  // With an in-step filing the answer comes from it alone: an empty result means no record of that
  // name, and the walk is not tried.
  if (const auto* filing = store.filing()) {
    const auto p = filing->first_named(name, store.records());
    if (!p) return std::nullopt;
    return store.records().at(*p).first;
  }
  NameWork::lookup();
  for (const auto& [id, v] : store.records()) {
    NameWork::compare();
    if (NameFiling<V, kInNamespace>::name_of(v) == name) return id;
  }
  return std::nullopt;
}

// The same of the name within a namespace.
template <class V>
std::optional<uint32_t> first_named_in(const FiledRecords<V, NameFiling<V, true>>& store, std::string_view name,
                                       std::string_view ns) {
  // Yields a position rather than an identifier, so callers index the records themselves.
  if (const auto* filing = store.filing()) return filing->first_named_in(name, ns, store.records());
  NameWork::lookup();
  for (size_t p = 0; p < store.records().size(); ++p) {
    NameWork::compare();
    const V& v = store.records().at(p).second;
    if (NameFiling<V, true>::name_of(v) == name && NameFiling<V, true>::ns_of(v) == ns)
      return static_cast<uint32_t>(p);
  }
  return std::nullopt;
}

// The key of a record in its collection.
template <class V>
Uuid id_of(const V& v) {
  // A kind with an id() accessor, as add_pattern shows for patterns, is asked through it; other
  // kinds expose an id field.
  if constexpr (requires { v.id(); }) {
    return v.id();
  } else {
    return v.id;
  }
}

// Inserts at the end, or replaces a present key's value in place.
template <class V>
void put(OrderedMap<Uuid, V>& map, V value) {
  // The key is read before the value is moved into the map.
  Uuid id = id_of(value);
  map.insert_or_assign(id, std::move(value));
}

// Refuses a present key (AlreadyExists), then a value whose references do
// not resolve (ReferenceMissing of `missing_reference`, if set).
template <class V>
GraphStatus put_new(OrderedMap<Uuid, V>& map, const char* kind, V value, const char* missing_reference = nullptr) {
  // The identifier check comes first, so a duplicate whose references are also broken reports
  // AlreadyExists; callers resolve references beforehand and pass only the name of the first one
  // missing.
  if (map.contains(id_of(value))) return unexpected(exists(kind, id_of(value)));
  if (missing_reference) return unexpected(missing(missing_reference));
  put(map, std::move(value));
  return {};
}

// The same for a collection that files its records.
template <class V, class F>
GraphStatus put_new(FiledRecords<V, F>& store, ColumnStore& columns, const char* kind, V value,
                    const char* missing_reference = nullptr) {
  // Same order of checks; the store's put also files the record and drops the columns.
  if (store.records().contains(id_of(value))) return unexpected(exists(kind, id_of(value)));
  if (missing_reference) return unexpected(missing(missing_reference));
  store.put(std::move(value), columns);
  return {};
}

// Each listed position indexes the flow records directly, so the lists must be in step with the
// flows; the vector is reserved to the key's count first.
std::vector<const Flow*> flows_at(const OrderedMap<Uuid, Flow>& flows, const PositionLists& positions,
                                  PositionLists::Key key) {
  std::vector<const Flow*> out;
  out.reserve(positions.count(key));
  positions.each(key, [&](uint32_t p) { out.push_back(&flows.at(p).second); });
  return out;
}

// Positions are narrowed to 32 bits as the filing stores them; a missing position stays missing,
// so the end is filed with no slot.
std::optional<uint32_t> as_slot(std::optional<size_t> position) {
  if (!position) return std::nullopt;
  return static_cast<uint32_t>(*position);
}

// Copies each entry of from; a key already in into is overwritten in place, keeping its position,
// and a new key lands at the end.
template <class K, class V, class H>
void merge_map(OrderedMap<K, V, H>& into, const OrderedMap<K, V, H>& from) {
  for (const auto& [k, v] : from) into.insert_or_assign(k, v);
}

}  // namespace

// The flow filing reserves its end lists for the entity count as well as the flow count; the
// filings are reached through refile, which drops the columns as well.
void Graph::reserve(const Sizes& sizes) { changed();
  entities_.reserve(sizes.entities);
  roles_.reserve(sizes.roles);
  resources_.reserve(sizes.resources);
  flows_.reserve(sizes.flows);
  flows_.refile(columns_, [&](FlowFiling& filing) { filing.reserve(sizes.entities, sizes.flows); });
  entity_instances_.reserve(sizes.entity_instances);
  policies_.reserve(sizes.policies);
  entity_instance_names_.reserve(sizes.entity_instances);
  entities_.refile(columns_, [&](NameFiling<Entity, true>& filing) { filing.reserve(sizes.entities); });
}

// Goes through put_entity rather than the store so that a new entity also gives the flow ends
// naming it a slot.
GraphStatus Graph::add_entity(Entity e) { changed();
  if (entities().contains(e.id)) return unexpected(exists("Entity", e.id));
  put_entity(std::move(e));
  return {};
}

GraphStatus Graph::add_role(Role r) { changed(); return put_new(roles_, columns_, "Role", std::move(r)); }

GraphStatus Graph::add_resource(Resource r) { changed(); return put_new(resources_, columns_, "Resource", std::move(r)); }

GraphStatus Graph::add_flow(Flow f) { changed();
  // Four probes into tables that may hold millions of slots: start them
  // all before waiting on the first.
  entities().prefetch(f.from_id);
  entities().prefetch(f.to_id);
  resources().prefetch(f.resource_id);
  flows().prefetch(f.id);
  // The positions found here serve both as the existence checks and as the slots filed with the
  // flow; the source is reported missing before the target, and the target before the resource.
  const auto from = as_slot(entities().position(f.from_id));
  const auto to = as_slot(entities().position(f.to_id));
  const char* absent = !from                                   ? "Source entity"
                       : !to                                   ? "Target entity"
                       : !resources().contains(f.resource_id) ? "Resource"
                                                               : nullptr;
  // A present flow identifier is reported before any missing reference.
  if (flows().contains(f.id)) return unexpected(exists("Flow", f.id));
  if (absent) return unexpected(missing(absent));
  flows_.put(std::move(f), columns_, FlowFiling::Ends{from, to});
  return {};
}

// The key a flow end is listed under: the entity's position when the graph holds it, no slot
// otherwise.
PositionLists::Key Graph::flow_end(const Uuid& entity_id) const {
  return PositionLists::Key{entity_id, as_slot(entities().position(entity_id))};
}

// Unchecked counterpart of add_flow: an end whose entity is not in the graph is filed with no
// slot, and gets one when that entity is later put.
void Graph::put_flow(Flow f) {
  const auto from = as_slot(entities().position(f.from_id));
  const auto to = as_slot(entities().position(f.to_id));
  flows_.put(std::move(f), columns_, FlowFiling::Ends{from, to});
}

GraphStatus Graph::add_relation(Relation r) { changed(); return put_new(relations_, "Relation", std::move(r)); }

// The entity is checked before the resource; put_new still reports a present identifier ahead of
// either.
GraphStatus Graph::add_instance(ResourceInstance i) { changed();
  const char* absent = !entities().contains(i.entity_id)      ? "Entity"
                       : !resources().contains(i.resource_id) ? "Resource"
                                                              : nullptr;
  return put_new(instances_, columns_, "Instance", std::move(i), absent);
}

GraphStatus Graph::add_policy(Policy p) { changed(); return put_new(policies_, "Policy", std::move(p)); }

// After the identifier check, a name already used by a pattern of the same namespace is refused;
// the same name in another namespace is allowed.
GraphStatus Graph::add_pattern(Pattern p) { changed();
  if (patterns().contains(p.id())) return unexpected(exists("Pattern", p.id()));
  if (find_pattern_in(p.name(), p.ns()))
    return unexpected(GraphError(GraphError::Kind::PatternNameTaken, "Pattern", p.name(), p.ns()));
  patterns_.put(std::move(p), columns_);
  return {};
}

GraphStatus Graph::add_concept_change(ConceptChange c) { changed(); return put_new(concept_changes_, "ConceptChange", std::move(c)); }

GraphStatus Graph::add_metric(Metric m) { changed(); return put_new(metrics_, "Metric", std::move(m)); }

GraphStatus Graph::add_mapping(Mapping m) { changed(); return put_new(mappings_, "Mapping", std::move(m)); }

GraphStatus Graph::add_projection(Projection p) { changed(); return put_new(projections_, "Projection", std::move(p)); }

// A present identifier and a name used by any instance in any namespace both give
// InstanceNameTaken; then the entity type must name an entity in the instance's own namespace.
GraphStatus Graph::add_entity_instance(Instance i) { changed();
  if (entity_instances().contains(i.id) || has_entity_instance_named(i.name))
    return unexpected(GraphError(GraphError::Kind::InstanceNameTaken, "Entity instance", i.name));
  if (!find_entity_in_namespace(i.entity_type, i.ns))
    return unexpected(GraphError(GraphError::Kind::EntityNotInNamespace, "Entity", i.entity_type, i.ns));
  put_entity_instance(std::move(i));
  return {};
}

// The entity is checked before the role, and neither check touches existing bindings.
GraphStatus Graph::bind_role(const Uuid& entity_id, const Uuid& role_id) { changed();
  if (!entities().contains(entity_id)) return unexpected(GraphError(GraphError::Kind::IdNotFound, "Entity", entity_id.to_string()));
  if (!roles().contains(role_id)) return unexpected(GraphError(GraphError::Kind::IdNotFound, "Role", role_id.to_string()));
  role_bindings_.bind(entity_id, role_id);
  return {};
}

GraphStatus Graph::add_association(const Uuid& owner_id, const Uuid& owned_id, std::string_view relation_type) { changed();
  // Two probes into a table that may hold millions of slots: start both
  // before waiting on the first.
  entities().prefetch(owner_id);
  entities().prefetch(owned_id);
  // The owner's position is what edit_attribute needs; the owned entity only has to exist.
  const std::optional<size_t> owner = entities().position(owner_id);
  if (!owner) return unexpected(missing("Source entity"));
  if (!entities().contains(owned_id)) return unexpected(missing("Destination entity"));
  json::Object link;
  link.emplace("type", json::Value(relation_type));
  link.emplace("target", json::Value(owned_id.to_string()));
  // The link is appended when associations already holds an array; when the key is absent or holds
  // any other JSON value, that value is overwritten by a one-element array.
  entities_.edit_attribute(*owner, "associations", columns_, [&](json::Value& associations, bool had) {
    if (had && associations.is_array()) {
      associations.as_array().push_back(json::Value(std::move(link)));
    } else {
      associations = json::Value(json::Array{json::Value(std::move(link))});
    }
  });
  return {};
}

// The unchecked inserts check no references and replace a record of the same key in place instead
// of refusing it.
void Graph::insert_unchecked(Entity e) { changed(); put_entity(std::move(e)); }
void Graph::insert_unchecked(Role r) { changed(); roles_.put(std::move(r), columns_); }
void Graph::insert_unchecked(Resource r) { changed(); resources_.put(std::move(r), columns_); }
void Graph::insert_unchecked(Flow f) { changed(); put_flow(std::move(f)); }
void Graph::insert_unchecked(Relation r) { changed(); put(relations_, std::move(r)); }
void Graph::insert_unchecked(ResourceInstance i) { changed(); instances_.put(std::move(i), columns_); }
void Graph::insert_unchecked(Instance i) { changed(); put_entity_instance(std::move(i)); }

void Graph::put_entity(Entity e) {
  // The identifier is copied first because e is moved into the store.
  Uuid id = e.id;
  // A new entity lands last and gives the flows that name it a slot.
  if (entities_.put(std::move(e), columns_)) {
    // put returned true, so the entity was appended and its position is the size minus one.
    const auto position = static_cast<uint32_t>(entities().size() - 1);
    flows_.refile(columns_, [&](FlowFiling& filing) { filing.give_slot(id, position); });
  }
}

void Graph::put_entity_instance(Instance i) {
  // The old name is read before put replaces the record. A rename rebuilds the whole index because
  // the index keeps only each name's earliest position: a later instance of the old name was never
  // filed, and only a rebuild files it; an add or a same-name replace files just its own position.
  const Instance* old = entity_instances().find(i.id);
  const bool renamed = old && old->name != i.name;
  Uuid id = i.id;
  const bool added = entity_instances_.put(std::move(i), columns_);
  // On a replace, position(id) is present because put has just stored that key.
  const auto position =
      static_cast<uint32_t>(added ? entity_instances().size() - 1 : *entity_instances().position(id));
  if (renamed) {
    rebuild_entity_instance_index();
  } else {
    index_entity_instance(position);
  }
}

// insert_first keeps the earliest position for a name; the callback compares the stored name so
// that different names with equal hashes are told apart.
void Graph::index_entity_instance(uint32_t position) {
  const std::string& name = entity_instances().at(position).second.name;
  entity_instance_names_.insert_first(name_hash(name), position,
                                      [&](uint32_t p) { return entity_instances().at(p).second.name == name; });
}

// Clears, then files every position in ascending order, so each name again maps to its first
// instance.
void Graph::rebuild_entity_instance_index() {
  entity_instance_names_.clear();
  for (size_t p = 0; p < entity_instances().size(); ++p) index_entity_instance(static_cast<uint32_t>(p));
}

// The name at the filed position is compared, so a hash match alone does not count as found.
bool Graph::has_entity_instance_named(std::string_view name) const {
  return entity_instance_names_
      .find(name_hash(name), [&](uint32_t p) { return entity_instances().at(p).second.name == name; })
      .has_value();
}

bool Graph::remove_entity_instance(const Uuid& id) { changed();
  // Only an erase that removed something rebuilds the index.
  if (!entity_instances_.erase(id, columns_)) return false;
  rebuild_entity_instance_index();  // the later instances moved down one position
  return true;
}
void Graph::insert_unchecked(Policy p) { changed(); put(policies_, std::move(p)); }
void Graph::insert_unchecked(Pattern p) { changed(); patterns_.put(std::move(p), columns_); }
void Graph::insert_unchecked(ConceptChange c) { changed(); put(concept_changes_, std::move(c)); }
void Graph::insert_unchecked(Metric m) { changed(); put(metrics_, std::move(m)); }
void Graph::insert_unchecked(Mapping m) { changed(); put(mappings_, std::move(m)); }
void Graph::insert_unchecked(Projection p) { changed(); put(projections_, std::move(p)); }
// Entity contracts are keyed by their concept id, a present one replaced in place.
void Graph::insert_unchecked(EntityContract c) { changed();
  Uuid id = c.concept_id;
  entity_contracts_.insert_or_assign(id, std::move(c));
}
// Enum contracts are keyed by their string id, a present one replaced in place.
void Graph::insert_unchecked(EnumContract c) { changed();
  std::string id = c.id;
  enum_contracts_.insert_or_assign(std::move(id), std::move(c));
}

// The entity's bindings are assigned role_ids without checking that the entity or the roles exist.
void Graph::set_role_bindings_unchecked(const Uuid& entity_id, std::vector<Uuid> role_ids) { changed();
  role_bindings_.assign(entity_id, std::move(role_ids));
}

// The other graph's records are written in its order, each replacing a record of the same key
// here. Entities are merged before flows, so a flow naming a merged entity gets its slot at once,
// and entity instances go through put_entity_instance so the name index follows. Role bindings are
// assigned per entity, and governed policy ids are united.
void Graph::merge_unchecked(const Graph& other) { changed();
  for (const auto& [_, e] : other.entities()) put_entity(e);
  for (const auto& [_, r] : other.roles()) roles_.put(r, columns_);
  for (const auto& [_, r] : other.resources()) resources_.put(r, columns_);
  for (const auto& [_, f] : other.flows()) put_flow(f);
  merge_map(relations_, other.relations_);
  for (const auto& [_, i] : other.instances()) instances_.put(i, columns_);
  for (const auto& [_, i] : other.entity_instances()) put_entity_instance(i);
  merge_map(policies_, other.policies_);
  for (const auto& [_, p] : other.patterns()) patterns_.put(p, columns_);
  merge_map(concept_changes_, other.concept_changes_);
  merge_map(metrics_, other.metrics_);
  merge_map(mappings_, other.mappings_);
  merge_map(projections_, other.projections_);
  for (const auto& [entity, roles] : other.role_bindings()) role_bindings_.assign(entity, roles);
  merge_map(entity_contracts_, other.entity_contracts_);
  merge_map(enum_contracts_, other.enum_contracts_);
  governed_policy_ids_.insert(other.governed_policy_ids_.begin(), other.governed_policy_ids_.end());
}

// Clears, then inserts each contract in order; a later contract of the same key replaces an
// earlier one.
void Graph::replace_entity_contracts(std::vector<EntityContract> contracts) { changed();
  entity_contracts_.clear();
  for (auto& c : contracts) insert_unchecked(std::move(c));
}

void Graph::replace_enum_contracts(std::vector<EnumContract> contracts) { changed();
  enum_contracts_.clear();
  for (auto& c : contracts) insert_unchecked(std::move(c));
}

// Each of these returns pointers in insertion order.
std::vector<const Entity*> Graph::all_entities() const { return values_of(entities()); }
std::vector<const Role*> Graph::all_roles() const { return values_of(roles()); }
std::vector<const Resource*> Graph::all_resources() const { return values_of(resources()); }
std::vector<const Flow*> Graph::all_flows() const { return values_of(flows()); }
std::vector<const Relation*> Graph::all_relations() const { return values_of(relations_); }
std::vector<const ResourceInstance*> Graph::all_instances() const { return values_of(instances()); }
std::vector<const Instance*> Graph::all_entity_instances() const { return values_of(entity_instances()); }
std::vector<const Policy*> Graph::all_policies() const { return values_of(policies_); }

// The flows whose target (`to`) or source is `entity_id`, found
// in the filed lists when the filing is in step, else by a scan.
std::vector<const Flow*> Graph::flows_with_end(const Uuid& entity_id, bool to) const {
  // The filed lists are read only when the filing is in step; the scan otherwise gives the
  // matching flows in insertion order.
  if (const FlowFiling* filing = flows_.filing())
    return flows_at(flows(), to ? filing->to() : filing->from(), flow_end(entity_id));
  std::vector<const Flow*> out;
  for (const auto& [_, f] : flows())
    if ((to ? f.to_id : f.from_id) == entity_id) out.push_back(&f);
  return out;
}

std::vector<const Flow*> Graph::flows_from(const Uuid& entity_id) const { return flows_with_end(entity_id, false); }
std::vector<const Flow*> Graph::flows_to(const Uuid& entity_id) const { return flows_with_end(entity_id, true); }

// One slot per flow position, kNoSlot where the source entity is absent; an empty vector when the
// filing is out of step. The static empty vector keeps the returned reference valid.
const std::vector<uint32_t>& Graph::flow_source_slots() const {
  static const std::vector<uint32_t> none;
  const FlowFiling* filing = flows_.filing();
  return filing ? filing->from().slots() : none;
}

const std::vector<uint32_t>& Graph::flow_target_slots() const {
  static const std::vector<uint32_t> none;
  const FlowFiling* filing = flows_.filing();
  return filing ? filing->to().slots() : none;
}

// The first record of that name in insertion order, in any namespace.
std::optional<Uuid> Graph::find_entity_by_name(std::string_view name) const { return first_named(entities_, name); }
std::optional<Uuid> Graph::find_role_by_name(std::string_view name) const { return first_named(roles_, name); }
std::optional<Uuid> Graph::find_resource_by_name(std::string_view name) const { return first_named(resources_, name); }

// The position from first_named_in is turned into the entity's identifier.
std::optional<Uuid> Graph::find_entity_in_namespace(std::string_view name, std::string_view ns) const {
  const auto p = first_named_in(entities_, name, ns);
  if (!p) return std::nullopt;
  return entities().at(*p).first;
}

const Pattern* Graph::find_pattern_in(std::string_view name, std::string_view ns) const {
  const auto p = first_named_in(patterns_, name, ns);
  return p ? &patterns().at(*p).second : nullptr;
}

// Prefers the pattern of that name in the namespace, falling back to the first of that name in any
// namespace.
const Pattern* Graph::find_pattern(std::string_view name, std::string_view ns) const {
  if (const Pattern* p = find_pattern_in(name, ns)) return p;
  const std::optional<Uuid> any_namespace = first_named(patterns_, name);
  return any_namespace ? patterns().find(*any_namespace) : nullptr;
}

// Bound ids no longer among the roles are skipped; names come in binding order.
std::vector<std::string> Graph::role_names_for_entity(const Uuid& entity_id) const {
  std::vector<std::string> out;
  if (const auto* ids = role_bindings().find(entity_id))
    for (const Uuid& id : *ids)
      if (const Role* r = roles().find(id)) out.push_back(r->name);
  return out;
}

bool Graph::entity_has_role(const Uuid& entity_id, std::string_view role) const {
  const auto* bound = role_bindings().find(entity_id);
  if (!bound) return false;
  // The entity identifier's raw bytes key a cached column of the entity's role names lowered to
  // ASCII; the column is built from the bindings only when the attribute columns do not yet hold
  // it.
  const std::string_view key(reinterpret_cast<const char*>(entity_id.bytes.data()), entity_id.bytes.size());
  NameWork::lookup();
  const auto names = attribute_columns().column<RoleNameSet>(0, key, [&] {
    RoleNameSet set;
    NameWork::compare(bound->size());  // each name gathered, once
    for (const Uuid& id : *bound)
      if (const Role* r = roles().find(id)) set.lowered.emplace(ascii_lower(r->name), true);
    return set;
  });
  // Both sides are lowered, so the role name matches ignoring ASCII case.
  NameWork::compare();
  return names->lowered.contains(ascii_lower(role));
}

// Asks the cells of all five kinds that file attributes; the key is held when any of them has a
// column for it.
bool GraphColumns::holds_member(std::string_view key) const {
  for (const MemberCells* cells : {graph_->entity_cells(), graph_->resource_cells(), graph_->flow_cells(),
                                   graph_->instance_cells(), graph_->entity_instance_cells()}) {
    // Cells out of step with their records cannot say: read as held.
    if (!cells || cells->column(key)) return true;
  }
  return false;
}

// A lower bound: the graph object plus the fixed size of each record, counting no heap memory the
// records own.
size_t GraphColumns::least_bytes() const {
  const Graph& g = *graph_;
  return sizeof(Graph) + g.entities().size() * sizeof(Entity) + g.roles().size() * sizeof(Role) +
         g.resources().size() * sizeof(Resource) + g.flows().size() * sizeof(Flow) +
         g.relations().size() * sizeof(Relation) + g.instances().size() * sizeof(ResourceInstance) +
         g.entity_instances().size() * sizeof(Instance) + g.policies().size() * sizeof(Policy);
}

// Adds the bytes of each in-step set of cells; cells out of step add nothing.
size_t GraphColumns::bytes() const {
  const Graph& g = *graph_;
  size_t total = least_bytes();
  for (const MemberCells* cells :
       {g.entity_cells(), g.resource_cells(), g.flow_cells(), g.instance_cells(), g.entity_instance_cells()})
    if (cells) total += cells->bytes();
  return total;
}

}  // namespace mq
