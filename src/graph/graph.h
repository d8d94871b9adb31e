// The in-memory semantic model: sixteen insertion-ordered collections keyed
// by identifier (or enum id), the set of governing policy ids and the switch
// between two- and three-valued policy evaluation.
//
// Guarded insertions check identity and existence and report failures as
// message texts, leaving the graph unchanged. Unchecked insertion (used when
// module graphs are merged) replaces a present key's value in place.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graph/attribute_columns.h"
#include "graph/concept_change.h"
#include "graph/contract/contracts.h"
#include "graph/elements.h"
#include "graph/filed_records.h"
#include "graph/flow_filing.h"
#include "graph/graph_error.h"
#include "graph/mapping.h"
#include "graph/member_cells.h"
#include "graph/metric.h"
#include "graph/name_filing.h"
#include "graph/ordered_map.h"
#include "graph/pattern.h"
#include "graph/position_index.h"
#include "graph/role_bindings.h"
#include "policy/policy.h"
#include "support/expected.h"
#include "support/keyed_hash.h"
#include "support/hash_tables.h"
#include "support/uuid.h"

namespace mq {

class AttributeColumns;

class Graph {
 public:
  template <class V>
  using Map = OrderedMap<Uuid, V>;

  Graph() = default;

  // Room for this many records of each kind, for a builder that knows its
  // sizes up front: the collections then never move their records.
  struct Sizes {
    size_t entities = 0, roles = 0, resources = 0, flows = 0, entity_instances = 0, policies = 0;
  };
  void reserve(const Sizes& sizes);

  // ---- guarded insertions (checks in order; first failure is returned)
  GraphStatus add_entity(Entity e);
  GraphStatus add_role(Role r);
  GraphStatus add_resource(Resource r);
  GraphStatus add_flow(Flow f);
  GraphStatus add_relation(Relation r);
  GraphStatus add_instance(ResourceInstance i);
  GraphStatus add_policy(Policy p);
  GraphStatus add_pattern(Pattern p);
  GraphStatus add_concept_change(ConceptChange c);
  GraphStatus add_metric(Metric m);
  GraphStatus add_mapping(Mapping m);
  GraphStatus add_projection(Projection p);
  GraphStatus add_entity_instance(Instance i);

  // Appends the role to the entity's binding list unless already there.
  GraphStatus bind_role(const Uuid& entity_id, const Uuid& role_id);
  // Appends {"target": owned, "type": relation_type} to the owner's
  // "associations" attribute (made an array when it is not one).
  GraphStatus add_association(const Uuid& owner_id, const Uuid& owned_id, std::string_view relation_type);

  void set_evaluation_mode(bool three_valued) {
    changed();
    use_three_valued_logic_ = three_valued;
  }
  bool use_three_valued_logic() const { return use_three_valued_logic_; }

  // ---- unchecked insertion: a present key keeps its position, takes the value
  void insert_unchecked(Entity e);
  void insert_unchecked(Role r);
  void insert_unchecked(Resource r);
  void insert_unchecked(Flow f);
  void insert_unchecked(Relation r);
  void insert_unchecked(ResourceInstance i);
  void insert_unchecked(Instance i);
  void insert_unchecked(Policy p);
  void insert_unchecked(Pattern p);
  void insert_unchecked(ConceptChange c);
  void insert_unchecked(Metric m);
  void insert_unchecked(Mapping m);
  void insert_unchecked(Projection p);
  void insert_unchecked(EntityContract c);
  void insert_unchecked(EnumContract c);
  void set_role_bindings_unchecked(const Uuid& entity_id, std::vector<Uuid> role_ids);
  // Every collection of `other`, map by map in collection order, then the
  // union of the governing policy ids. The evaluation flag is kept.
  void merge_unchecked(const Graph& other);
  // Replace the contract collections wholesale, in the order given.
  void replace_entity_contracts(std::vector<EntityContract> contracts);
  void replace_enum_contracts(std::vector<EnumContract> contracts);
  void add_governed_policy_id(const Uuid& id) {
    changed();
    governed_policy_ids_.insert(id);
  }
  // Removes an entity instance; the others keep their order.
  bool remove_entity_instance(const Uuid& id);
  // Whether some entity instance has this name.
  bool has_entity_instance_named(std::string_view name) const;

  // ---- lookups by key
  const Entity* get_entity(const Uuid& id) const { return entities().find(id); }
  const Role* get_role(const Uuid& id) const { return roles().find(id); }
  const Resource* get_resource(const Uuid& id) const { return resources().find(id); }
  const Flow* get_flow(const Uuid& id) const { return flows().find(id); }
  const ResourceInstance* get_instance(const Uuid& id) const { return instances().find(id); }
  const Instance* get_entity_instance(const Uuid& id) const { return entity_instances().find(id); }
  const Pattern* get_pattern(const Uuid& id) const { return patterns().find(id); }
  const EntityContract* entity_contract(const Uuid& entity_id) const { return entity_contracts_.find(entity_id); }
  const EnumContract* enum_contract(const std::string& id) const { return enum_contracts_.find(id); }

  bool has_entity(const Uuid& id) const { return entities().contains(id); }
  bool has_resource(const Uuid& id) const { return resources().contains(id); }
  bool has_flow(const Uuid& id) const { return flows().contains(id); }
  bool has_instance(const Uuid& id) const { return instances().contains(id); }

  size_t entity_count() const { return entities().size(); }
  size_t resource_count() const { return resources().size(); }
  size_t flow_count() const { return flows().size(); }
  size_t instance_count() const { return instances().size(); }
  size_t pattern_count() const { return patterns().size(); }
  size_t role_count() const { return roles().size(); }
  size_t relation_count() const { return relations_.size(); }

  // ---- every value of a collection, in insertion order
  std::vector<const Entity*> all_entities() const;
  std::vector<const Role*> all_roles() const;
  std::vector<const Resource*> all_resources() const;
  std::vector<const Flow*> all_flows() const;
  std::vector<const Relation*> all_relations() const;
  std::vector<const ResourceInstance*> all_instances() const;
  std::vector<const Instance*> all_entity_instances() const;
  std::vector<const Policy*> all_policies() const;

  std::vector<const Flow*> flows_from(const Uuid& entity_id) const;
  std::vector<const Flow*> flows_to(const Uuid& entity_id) const;

  // ---- lookups by name: the first in insertion order, exact bytes
  std::optional<Uuid> find_entity_by_name(std::string_view name) const;
  std::optional<Uuid> find_role_by_name(std::string_view name) const;
  std::optional<Uuid> find_resource_by_name(std::string_view name) const;
  std::optional<Uuid> find_entity_in_namespace(std::string_view name, std::string_view ns) const;
  // Same name and namespace; else the first with the name in any namespace.
  const Pattern* find_pattern(std::string_view name, std::string_view ns) const;
  // The first with the same name and namespace only.
  const Pattern* find_pattern_in(std::string_view name, std::string_view ns) const;

  // Bound role ids in binding order, or null when the entity has no binding.
  const std::vector<Uuid>* role_ids_for_entity(const Uuid& entity_id) const { return role_bindings().find(entity_id); }
  // Names of the bound roles, skipping ids that name no role.
  std::vector<std::string> role_names_for_entity(const Uuid& entity_id) const;
  // Whether one of those names equals `role` once A-Z are turned into a-z.
  // The entity's names are gathered once, on the first such test after a
  // change to the graph (see RoleNameSet).
  bool entity_has_role(const Uuid& entity_id, std::string_view role) const;

  // Every entity instance against its entity's contract; all messages, in
  // check order.
  Expected<void, std::vector<std::string>> validate_entity_instances() const;

  // ---- the collections themselves, for readers that walk them
  const Map<Entity>& entities() const { return entities_.records(); }
  const Map<Role>& roles() const { return roles_.records(); }
  const Map<Resource>& resources() const { return resources_.records(); }
  const Map<Flow>& flows() const { return flows_.records(); }
  // Each flow's quantity as a double (Decimal::to_f64), in the order of
  // flows(): policy tests of the quantity read this instead of the flows.
  // Null when the flows' filing is out of step with them (see
  // filed_records.h); the readers then read the flows.
  const double* flow_quantities() const {
    static constexpr double kNoFlows = 0;  // not null for no flows, never read
    const FlowFiling* filing = flows_.filing();
    if (!filing) return nullptr;
    return filing->quantities().empty() ? &kNoFlows : filing->quantities().data();
  }
  // Per flow, in the order of flows(): the position in entities() of its
  // source (target) entity, or PositionLists::kNoSlot when the graph holds
  // no entity of that id. Empty when the filing is out of step.
  const std::vector<uint32_t>& flow_source_slots() const;
  const std::vector<uint32_t>& flow_target_slots() const;
  const Map<Relation>& relations() const { return relations_; }
  const Map<ResourceInstance>& instances() const { return instances_.records(); }
  const Map<Instance>& entity_instances() const { return entity_instances_.records(); }
  const Map<Policy>& policies() const { return policies_; }
  const Map<Pattern>& patterns() const { return patterns_.records(); }
  const Map<ConceptChange>& concept_changes() const { return concept_changes_; }
  const Map<Metric>& metrics() const { return metrics_; }
  const Map<Mapping>& mappings() const { return mappings_; }
  const Map<Projection>& projections() const { return projections_; }
  const Map<std::vector<Uuid>>& role_bindings() const { return role_bindings_.lists(); }
  const Map<EntityContract>& entity_contracts() const { return entity_contracts_; }
  const std::set<Uuid>& governed_policy_ids() const { return governed_policy_ids_; }

  // Attribute columns built by readers on first use, kept as the column
  // store's rule allows (attribute_columns.h); every method that changes
  // the graph drops them (through changed()).
  AttributeColumns attribute_columns() const;

  // Each collection's attributes as filed when its records were added or
  // changed (see member_cells.h); entity instances file their fields. Null
  // when the cells are out of step with the records.
  const MemberCells* entity_cells() const { return entities_.cells(); }
  const MemberCells* resource_cells() const { return resources_.cells(); }
  const MemberCells* flow_cells() const { return flows_.cells(); }
  const MemberCells* instance_cells() const { return instances_.cells(); }
  const MemberCells* entity_instance_cells() const { return entity_instances_.cells(); }

 private:
  // Every public method that changes the graph calls this first.
  void changed() { columns_.drop(); }
  ColumnStore columns_;
  friend class AttributeColumns;
  // The prefetch steps of a builder that makes records ahead of adding them.
  friend class GraphPrefetch;

  // The collections whose records file copies beside them (see
  // filed_records.h): their writes go through the store alone.
  FiledRecords<Entity, NameFiling<Entity, true>> entities_;
  FiledRecords<Role, NameFiling<Role>> roles_;
  FiledRecords<Resource, NameFiling<Resource>> resources_;
  FiledRecords<Flow, FlowFiling> flows_;
  Map<Relation> relations_;
  FiledRecords<ResourceInstance> instances_;
  FiledRecords<Instance> entity_instances_;
  Map<Policy> policies_;
  FiledRecords<Pattern, NameFiling<Pattern, true>> patterns_;
  Map<ConceptChange> concept_changes_;
  Map<Metric> metrics_;
  Map<Mapping> mappings_;
  Map<Projection> projections_;
  RoleBindings role_bindings_;
  Map<EntityContract> entity_contracts_;
  OrderedMap<std::string, EnumContract, TextHash> enum_contracts_;
  std::set<Uuid> governed_policy_ids_;
  bool use_three_valued_logic_ = true;

  // The entity instances' names, kept in step with entity_instances_ by
  // every writer, so that the same-name check of add_entity_instance stays
  // constant-time. The index holds positions in entity_instances_, not
  // copies of the names.
  static uint64_t name_hash(std::string_view name) { return keyed_hash(name); }
  void put_entity(Entity e);
  void put_entity_instance(Instance i);
  void index_entity_instance(uint32_t position);
  void rebuild_entity_instance_index();
  PositionIndex entity_instance_names_;

  // The flows file the positions of their ends under each entity's
  // position in entities_: flows and entities are never removed, so the
  // positions stay valid.
  void put_flow(Flow f);
  PositionLists::Key flow_end(const Uuid& entity_id) const;
  std::vector<const Flow*> flows_with_end(const Uuid& entity_id, bool to) const;
};

// What a graph's column store asks of the graph: whether a record holds a
// member, and the graph's own bytes, which bound what the store keeps.
class GraphColumns final : public ColumnOwner {
 public:
  explicit GraphColumns(const Graph& graph) : graph_(&graph) {}
  bool holds_member(std::string_view key) const override;
  // Every collection's records, and the cells filed from them.
  size_t bytes() const override;
  // The records alone.
  size_t least_bytes() const override;

 private:
  const Graph* graph_;
};

// A graph's column store as its readers use it (see ColumnStore).
class AttributeColumns {
 public:
  explicit AttributeColumns(const Graph& graph) : store_(&graph.columns_), owner_(graph) {}

  uint64_t generation() const { return store_->generation(); }
  template <class Column, class Build>
  std::shared_ptr<const Column> column(uint8_t kind, std::string_view key, Build&& build) const {
    return store_->column<Column>(owner_, kind, key, std::forward<Build>(build));
  }
  template <class Column>
  std::shared_ptr<const Column> kept(uint8_t kind, std::string_view key) const {
    return store_->kept<Column>(kind, key);
  }
  template <class Column>
  std::shared_ptr<const Column> keep(uint8_t kind, std::string_view key, Column&& column) const {
    return store_->keep(owner_, kind, key, std::forward<Column>(column));
  }
  size_t count() const { return store_->count(); }
  size_t bytes() const { return store_->bytes(); }

 private:
  const ColumnStore* store_;
  GraphColumns owner_;
};

inline AttributeColumns Graph::attribute_columns() const { return AttributeColumns(*this); }

}  // namespace mq
