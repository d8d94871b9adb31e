#include "parser/ast_to_graph.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "graph/graph_prefetch.h"
#include "graph/instance_validation.h"
#include "identity/semantic_version.h"
#include "parser/build/made_ahead.h"
#include "parser/build/name_index.h"
#include "parser/build/profiles.h"
#include "parser/source_parser.h"
#include "support/large_pages.h"
#include "support/prefetch.h"
#include "units/unit_registry.h"

namespace mq::ast {

namespace {

Unexpected<ParseError> grammar_failure(std::string m) { return mq::unexpected(ParseError::grammar(std::move(m))); }

ParseError duplicate(std::string message) { return ParseError(ParseError::DuplicateDeclaration{std::move(message), 0, 0}); }

// "<kind> '<name>' already declared in namespace '<ns>'".
Unexpected<ParseError> declared_twice(std::string_view kind, const std::string& name, const std::string& ns) {
  return mq::unexpected(duplicate(std::string(kind) + " '" + name + "' already declared in namespace '" + ns + "'"));
}

// The declaration an export wraps, else the declaration itself.
Declaration& unwrapped(Declaration& d) {
  if (auto* e = std::get_if<ExportDecl>(&d); e && e->declaration) return e->declaration->node;
  return d;
}

// The position of D among the declaration kinds.
template <class D, class... Ts>
constexpr size_t index_in(const std::variant<Ts...>*) {
  size_t i = 0;
  (void)((std::is_same_v<D, Ts> || (++i, false)) || ...);
  return i;
}
template <class D>
constexpr size_t kKindIndex = index_in<D>(static_cast<const Declaration*>(nullptr));

using Step = Expected<bool, ParseError>;

Step check_profile(const Ast& ast, const ParseOptions& options) {
  std::string name = ast.metadata.profile ? *ast.metadata.profile
                     : options.default_profile ? *options.default_profile
                                               : std::string("default");
  const auto& profiles = builtin_profiles();
  for (const auto& p : profiles) {
    if (p.name == name) return true;
  }
  if (options.allow_unknown_profile) return true;
  std::string names;
  for (const auto& p : profiles) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return mq::unexpected(ParseError::validation("Unknown profile: '" + name + "'. Available profiles: " + names));
}

std::string unit_values(const Unit& u) {
  return "dimension=" + u.dimension.display() + ", base_factor=" + u.base_factor.to_string() +
         ", base_unit=" + u.base_unit;
}

// Starts loading the kind of a declaration, stored at its end: a pass over a
// large list reads little else of each one, and misses on every one.
void prefetch_kind(const Declaration& d) {
  __builtin_prefetch(reinterpret_cast<const char*>(&d) + sizeof(Declaration) - 1);
}

// Field values of entity instances.
Expected<json::Value, ParseError> field_value(const Expression& e) {
  if (const auto* l = e.as<expr::Literal>()) return l->value;
  if (const auto* q = e.as<expr::QuantityLiteral>()) {
    json::Object o;
    o.emplace("unit", json::Value(q->unit));
    o.emplace("value", json::Value(q->value.to_string()));
    return json::Value(std::move(o));
  }
  if (const auto* t = e.as<expr::TimeLiteral>()) return json::Value(t->timestamp);
  if (const auto* v = e.as<expr::Variable>()) return json::Value(v->name);
  static constexpr const char* kKinds[] = {
      "literal", "quantity_literal", "time_literal", "interval_literal", "variable", "group_by", "binary",
      "unary", "cast", "quantifier", "member_access", "aggregation", "aggregation_comprehension", "role_reference",
  };
  return mq::unexpected(ParseError(ParseError::UnsupportedExpression{kKinds[e.node().index()], std::nullopt}));
}

class Builder {
 public:
  Builder(const Ast& ast, Ast* owned, const ParseOptions& options)
      : ast_(ast),
        owned_(owned),
        ns_(ast.metadata.namespace_ ? *ast.metadata.namespace_
            : options.default_namespace ? *options.default_namespace
                                        : std::string("default")),
        ns_hashed_(ns_) {
    file_by_kind();
  }

  Step register_units() {
    unit_registry_init();
    auto registry = write_unit_registry();  // released when this phase ends, also on failure
    return each_of<UnitDecl>([&](const UnitDecl& decl, UnitDecl*) -> Step {
      const UnitDecl* u = &decl;
      Unit unit(u->symbol, u->symbol, Dimension::parse(u->dimension), u->factor, u->base_unit);
      auto existing = registry->get_unit(u->symbol);
      if (existing) {
        const Unit& e = **existing;
        if (e.dimension == unit.dimension && e.base_factor == unit.base_factor && e.base_unit == unit.base_unit) return true;
        return grammar_failure("Conflicting unit '" + u->symbol + "' already registered (existing: " + unit_values(e) +
                               "; new: " + unit_values(unit) + ")");
      }
      if (existing.error().kind != UnitError::Kind::UnitNotFound) {
        return grammar_failure("Failed to inspect unit '" + u->symbol + "': " + existing.error().message());
      }
      if (auto r = registry->register_unit(std::move(unit)); !r) {
        return grammar_failure("Failed to register unit: " + r.error().message());
      }
      return true;
    });
  }

  Expected<Graph, ParseError> run() {
    reserve();
    if (auto r = patterns(); !r) return fail(r);
    if (auto r = concept_changes(); !r) return fail(r);
    if (auto r = elements(); !r) return fail(r);
    if (auto r = flows(); !r) return fail(r);
    if (auto r = relations(); !r) return fail(r);
    if (auto r = role_bindings(); !r) return fail(r);
    if (auto r = instances(); !r) return fail(r);
    if (auto r = policies(); !r) return fail(r);
    if (auto r = metrics(); !r) return fail(r);
    if (auto r = mappings(); !r) return fail(r);
    return std::move(graph_);
  }

 private:
  static Unexpected<ParseError> fail(Step& r) { return mq::unexpected(std::move(r).error()); }

  // Files every declaration under its kind, and the entities, resources and
  // roles together in source order: the one pass over the whole list.
  void file_by_kind() {
    for (size_t k = 0; k < ast_.declarations.size(); ++k) {
      if (k + 2 * kAhead < ast_.declarations.size()) prefetch_kind(ast_.declarations[k + 2 * kAhead].node);
      const size_t kind = unwrap_export(ast_.declarations[k].node).index();
      by_kind_[kind].push_back(static_cast<uint32_t>(k));
      if (kind == kKindIndex<EntityDecl> || kind == kKindIndex<ResourceDecl> || kind == kKindIndex<RoleDecl>) {
        elements_.push_back(static_cast<uint32_t>(k));
      }
    }
  }

  // Sizes the graph's collections and the name indexes from the counts.
  void reserve() {
    auto count = [&](size_t kind) { return by_kind_[kind].size(); };
    Graph::Sizes sizes;
    sizes.entities = count(kKindIndex<EntityDecl>);
    sizes.roles = count(kKindIndex<RoleDecl>);
    sizes.resources = count(kKindIndex<ResourceDecl>);
    sizes.flows = count(kKindIndex<FlowDecl>);
    sizes.entity_instances = count(kKindIndex<InstanceDecl>);
    sizes.policies = count(kKindIndex<PolicyDecl>);
    graph_.reserve(sizes);
    entities_.reserve(sizes.entities);
    resources_.reserve(sizes.resources);
    roles_.reserve(sizes.roles);
  }

  // Applies `f(declaration, owned)` to every declaration of kind D, in
  // source order, looking through one level of export. `owned` is the same
  // declaration when the tree is given up to the build (its parts may be
  // moved into the graph), else null.
  template <class D, class F>
  Step each_of(F&& f) {
    const std::vector<uint32_t>& list = by_kind_[kKindIndex<D>];
    for (size_t i = 0; i < list.size(); ++i) {
      if (i + 2 * kAhead < list.size()) prefetch_declaration(list[i + 2 * kAhead]);
      const uint32_t k = list[i];
      const D& d = std::get<D>(unwrap_export(ast_.declarations[k].node));
      D* mine = owned_ ? &std::get<D>(unwrapped(owned_->declarations[k].node)) : nullptr;
      auto r = f(d, mine);
      if (!r) return mq::unexpected(std::move(r).error());
    }
    return true;
  }

  Step patterns() {
    return each_of<PatternDecl>([&](const PatternDecl& decl, PatternDecl*) -> Step {
      const PatternDecl* p = &decl;
      auto pattern = Pattern::create(p->name, ns_, p->regex);
      if (!pattern) return grammar_failure(pattern.error().message());
      if (auto r = graph_.add_pattern(std::move(*pattern)); !r) return grammar_failure(r.error().message());
      return true;
    });
  }

  Step concept_changes() {
    return each_of<ConceptChangeDecl>([&](const ConceptChangeDecl& decl, ConceptChangeDecl*) -> Step {
      const ConceptChangeDecl* c = &decl;
      ConceptChange change(c->name, c->from_version, c->to_version, c->migration_policy, c->breaking_change);
      if (auto r = graph_.add_concept_change(std::move(change)); !r) {
        return grammar_failure("Failed to add concept change: " + r.error().message());
      }
      return true;
    });
  }

  // Declarations this many ahead have their name-index slots loaded early,
  // and twice as many ahead the declaration itself: in a large tree each is
  // a miss, and the passes visit them in source order.
  static constexpr size_t kAhead = 8;

  // Starts loading the parts of a declaration that the passes read first:
  // its leading fields (names) and the kind, stored at the end.
  void prefetch_declaration(uint32_t k) const {
    const char* d = reinterpret_cast<const char*>(&ast_.declarations[k].node);
    __builtin_prefetch(d);
    __builtin_prefetch(d + 64);
    prefetch_kind(ast_.declarations[k].node);
  }

  template <class D>
  const D& declaration_at(uint32_t k) const {
    return std::get<D>(unwrap_export(ast_.declarations[k].node));
  }

  // The declaration of a later turn of `list` is loaded while the records
  // before it are made.
  void prefetch_turn(const std::vector<uint32_t>& list, size_t turn) const {
    if (turn < list.size()) prefetch_declaration(list[turn]);
  }

  // The first and last field of an instance, from the heap: the fields of
  // an instance are allocated together, so these cover them.
  static void prefetch_fields(const InstanceDecl& d) {
    if (d.fields.empty()) return;
    const char* first = reinterpret_cast<const char*>(&*d.fields.begin());
    const char* last = reinterpret_cast<const char*>(&*d.fields.rbegin());
    for (int line = 0; line < 3; ++line) {
      __builtin_prefetch(first + 64 * line);
      __builtin_prefetch(last + 64 * line);
    }
  }

  // A record made for its kind's turn lands at that position in the graph,
  // which is filled from empty in order; its room starts loading with it.
  template <class R>
  [[gnu::always_inline]] void prefetch_room(const Made<R>& made, size_t turn) const {
    if (made.record && !made.failure) GraphPrefetch(graph_).room(*made.record, turn);
  }

  // The declaration at k in the tree given up to the build.
  template <class D>
  D& owned_declaration(uint32_t k) const {
    return std::get<D>(unwrapped(owned_->declarations[k].node));
  }

  // An element's namespace and name, hashed once for the prefetch, the
  // check and the filing of its name.
  struct ElementNames {
    HashedName ns, name;
  };

  template <class D>
  ElementNames names_of(const D& d) const {
    return ElementNames{d.domain ? HashedName(*d.domain) : ns_hashed_, HashedName(d.name)};
  }

  ElementNames prefetch_element(uint32_t k) const {
    const Declaration& d = unwrap_export(ast_.declarations[k].node);
    ElementNames n;
    if (const auto* e = std::get_if<EntityDecl>(&d)) entities_.prefetch((n = names_of(*e)).ns, n.name, true);
    else if (const auto* r = std::get_if<ResourceDecl>(&d)) resources_.prefetch((n = names_of(*r)).ns, n.name, true);
    else if (const auto* r = std::get_if<RoleDecl>(&d)) roles_.prefetch((n = names_of(*r)).ns, n.name, true);
    return n;
  }

  // The namespace an element declares itself in.
  template <class D>
  const std::string& ns_of(const D& d) const {
    return d.domain ? *d.domain : ns_;
  }

  // Each kind's records are made ahead in that kind's order (see
  // MadeAhead); the pass takes them as the kinds come in source order.
  Step elements() {
    const std::vector<uint32_t>& entity_list = by_kind_[kKindIndex<EntityDecl>];
    const std::vector<uint32_t>& resource_list = by_kind_[kKindIndex<ResourceDecl>];
    const std::vector<uint32_t>& role_list = by_kind_[kKindIndex<RoleDecl>];
    auto entities = made_ahead<Entity>(entity_list.size(), [&](size_t turn, Made<Entity>& made) {
      prefetch_turn(entity_list, turn + kMadeAhead);
      make_entity(declaration_at<EntityDecl>(entity_list[turn]), made);
      prefetch_room(made, turn);
    });
    auto resources = made_ahead<Resource>(resource_list.size(), [&](size_t turn, Made<Resource>& made) {
      prefetch_turn(resource_list, turn + kMadeAhead);
      const auto& r = declaration_at<ResourceDecl>(resource_list[turn]);
      made.record.emplace(r.name, unit_for_symbol(r.unit_name ? *r.unit_name : std::string("units")), ns_of(r));
      GraphPrefetch(graph_).add(*made.record);
      prefetch_room(made, turn);
    });
    auto roles = made_ahead<Role>(role_list.size(), [&](size_t turn, Made<Role>& made) {
      prefetch_turn(role_list, turn + kMadeAhead);
      const auto& r = declaration_at<RoleDecl>(role_list[turn]);
      made.record.emplace(r.name, ns_of(r));
      GraphPrefetch(graph_).add(*made.record);
      prefetch_room(made, turn);
    });
    size_t entity_turn = 0, resource_turn = 0, role_turn = 0;
    std::array<ElementNames, 2 * kAhead> names;
    for (size_t i = 0; i < std::min(elements_.size(), kAhead); ++i) names[i] = prefetch_element(elements_[i]);
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (i + 2 * kAhead < elements_.size()) prefetch_declaration(elements_[i + 2 * kAhead]);
      if (i + kAhead < elements_.size()) names[(i + kAhead) % names.size()] = prefetch_element(elements_[i + kAhead]);
      const ElementNames& n = names[i % names.size()];
      const Declaration& d = unwrap_export(ast_.declarations[elements_[i]].node);
      Step r = true;
      if (const auto* e = std::get_if<EntityDecl>(&d)) {
        r = entity(*e, n, entities.at(entity_turn));
        entities.done(entity_turn++);
      } else if (const auto* res = std::get_if<ResourceDecl>(&d)) {
        r = resource(*res, n, std::move(*resources.at(resource_turn).record));
        resources.done(resource_turn++);
      } else {
        r = role(std::get<RoleDecl>(d), n, std::move(*roles.at(role_turn).record));
        roles.done(role_turn++);
      }
      if (!r) return r;
    }
    return true;
  }

  void make_entity(const EntityDecl& e, Made<Entity>& made) const {
    Entity& entity = made.record.emplace(e.name, ns_of(e));
    if (e.version) {
      auto v = SemanticVersion::parse(*e.version);
      if (!v) {
        made.failure = ParseError::grammar("Invalid entity version '" + *e.version + "': " + v.error().message());
        return;
      }
      entity.version = *v;
    }
    if (auto it = e.annotations.find("replaces"); it != e.annotations.end() && it->second.is_string()) {
      entity.replaces = it->second.as_string();
    }
    if (auto it = e.annotations.find("changes"); it != e.annotations.end() && it->second.is_array()) {
      for (const auto& c : it->second.as_array()) {
        if (c.is_string()) entity.changes.push_back(c.as_string());
      }
    }
    GraphPrefetch(graph_).add(entity);
  }

  // A name already taken in its namespace fails before the record's own
  // failure.
  Step entity(const EntityDecl& e, const ElementNames& n, Made<Entity>& made) {
    if (entities_.contains(n.ns, n.name)) return declared_twice("Entity", e.name, ns_of(e));
    if (made.failure) return mq::unexpected(std::move(*made.failure));
    Uuid id = made.record->id;
    if (auto r = graph_.add_entity(std::move(*made.record)); !r) return grammar_failure("Failed to add entity: " + r.error().message());
    entities_.add(n.ns, n.name, id);
    return true;
  }

  Step resource(const ResourceDecl& r, const ElementNames& n, Resource&& resource) {
    if (resources_.contains(n.ns, n.name)) return declared_twice("Resource", r.name, ns_of(r));
    Uuid id = resource.id;
    if (auto res = graph_.add_resource(std::move(resource)); !res) {
      return grammar_failure("Failed to add resource: " + res.error().message());
    }
    resources_.add(n.ns, n.name, id);
    return true;
  }

  Step role(const RoleDecl& r, const ElementNames& n, Role&& role) {
    if (roles_.contains(n.ns, n.name)) return declared_twice("Role", r.name, ns_of(r));
    Uuid id = role.id;
    if (auto res = graph_.add_role(std::move(role)); !res) return grammar_failure("Failed to add role: " + res.error().message());
    roles_.add(n.ns, n.name, id);
    return true;
  }

  // The identifier, or the error `missing` makes from the name.
  template <class Missing>
  Expected<Uuid, ParseError> resolve(const NameIndex& index, const std::string& name, Missing&& missing) {
    return resolve(index, HashedName(name), missing);
  }
  template <class Missing>
  Expected<Uuid, ParseError> resolve(const NameIndex& index, HashedName name, Missing&& missing) {
    auto r = index.resolve(name, ns_hashed_);
    if (!r) return mq::unexpected(std::move(r).error());
    if (!*r) return mq::unexpected(missing(std::string(name.text)));
    return **r;
  }

  static ParseError undefined_entity(const std::string& n) { return ParseError::undefined_entity(n); }
  static ParseError undefined_resource(const std::string& n) { return ParseError::undefined_resource(n); }

  // A flow's three names, hashed once for the steps of their lookups.
  struct FlowNames {
    HashedName from, to, resource;
  };

  // A flow's names resolved and its record made before its turn (see
  // MadeAhead), in steps that each start loading what the next one reads:
  // the declaration, the name-index slots, the name entries, then (once
  // made) the graph's slots and records for its ends and resource. The
  // failures keep their order: the source entity, the target, the resource.
  void make_flow(const FlowDecl& f, const FlowNames& names, FlowDecl* mine, Made<Flow>& made) {
    auto from = resolve(entities_, names.from, undefined_entity);
    if (!from) return void(made.failure = std::move(from).error());
    auto to = resolve(entities_, names.to, undefined_entity);
    if (!to) return void(made.failure = std::move(to).error());
    auto res = resolve(resources_, names.resource, undefined_resource);
    if (!res) return void(made.failure = std::move(res).error());
    Flow& flow = made.record.emplace(*res, *from, *to, f.quantity ? *f.quantity : Decimal());
    flow.ns = ns_;
    if (mine) {
      flow.attributes = AttributeMap(std::move(mine->annotations));
    } else {
      for (const auto& [k, v] : f.annotations) flow.set_attribute(k, v);
    }
    GraphPrefetch(graph_).add(flow);
  }

  Step flows() {
    const std::vector<uint32_t>& flows = by_kind_[kKindIndex<FlowDecl>];
    // Turns ahead of its making that a flow's names are hashed and their
    // slots loaded, and that their entries are loaded; once made, its graph
    // records are loaded this many turns before it is added.
    constexpr size_t kSlots = kMadeAhead, kEntries = kMadeAhead / 2, kRecords = kMadeAhead / 2;
    std::array<FlowNames, 2 * kMadeAhead> names;
    const HashedName& ns = ns_hashed_;
    auto hash_names = [&](size_t turn) {
      const FlowDecl& f = declaration_at<FlowDecl>(flows[turn]);
      FlowNames& n = names[turn % names.size()];
      n = FlowNames{HashedName(f.from_entity), HashedName(f.to_entity), HashedName(f.resource_name)};
      entities_.prefetch(ns, n.from, true);
      entities_.prefetch(ns, n.to, true);
      resources_.prefetch(ns, n.resource, true);
    };
    for (size_t turn = 0; turn < std::min(flows.size(), kSlots); ++turn) hash_names(turn);
    auto made = made_ahead<Flow>(flows.size(), [&](size_t turn, Made<Flow>& m) {
      if (turn + 2 * kSlots < flows.size()) prefetch_declaration(flows[turn + 2 * kSlots]);
      if (turn + kSlots < flows.size()) hash_names(turn + kSlots);
      if (turn + kEntries < flows.size()) {
        const FlowNames& n = names[(turn + kEntries) % names.size()];
        entities_.prefetch_entry(ns, n.from, true);
        entities_.prefetch_entry(ns, n.to, true);
        resources_.prefetch_entry(ns, n.resource, true);
      }
      const uint32_t k = flows[turn];
      make_flow(declaration_at<FlowDecl>(k), names[turn % names.size()],
                owned_ ? &owned_declaration<FlowDecl>(k) : nullptr, m);
      prefetch_room(m, turn);
    });
    for (size_t at = 0; at < flows.size(); ++at) {
      if (at + kRecords < flows.size()) {
        const Made<Flow>& ahead = made.at(at + kRecords);
        if (ahead.record) GraphPrefetch(graph_).add_records(*ahead.record);
      }
      Made<Flow>& flow = made.at(at);
      if (flow.failure) return mq::unexpected(std::move(*flow.failure));
      if (auto r = graph_.add_flow(std::move(*flow.record)); !r) return grammar_failure("Failed to add flow: " + r.error().message());
      made.done(at);
    }
    return true;
  }

  Step relations() {
    std::set<std::string> seen;
    return each_of<RelationDecl>([&](const RelationDecl& decl, RelationDecl*) -> Step {
      const RelationDecl* r = &decl;
      if (seen.count(r->name)) return mq::unexpected(duplicate("Relation '" + r->name + "' already declared"));
      auto subject = resolve(roles_, r->subject_role, [](const std::string& n) {
        return ParseError::grammar("Undefined subject role '" + n + "'");
      });
      if (!subject) return mq::unexpected(std::move(subject).error());
      auto object = resolve(roles_, r->object_role, [](const std::string& n) {
        return ParseError::grammar("Undefined object role '" + n + "'");
      });
      if (!object) return mq::unexpected(std::move(object).error());
      std::optional<Uuid> via;
      if (r->via_flow) {
        auto v = resolve(resources_, *r->via_flow, undefined_resource);
        if (!v) return mq::unexpected(std::move(v).error());
        via = *v;
      }
      Relation relation(r->name, ns_, *subject, r->predicate, *object, via);
      if (auto res = graph_.add_relation(std::move(relation)); !res) {
        return grammar_failure("Failed to add relation '" + r->name + "': " + res.error().message());
      }
      seen.insert(r->name);
      return true;
    });
  }

  Step role_bindings() {
    return each_of<RoleBindingDecl>([&](const RoleBindingDecl& decl, RoleBindingDecl*) -> Step {
      const RoleBindingDecl* b = &decl;
      auto role = resolve(roles_, b->role, [](const std::string& n) {
        return ParseError::grammar("role_binding references undefined role '" + n + "'");
      });
      if (!role) return mq::unexpected(std::move(role).error());
      auto entity = resolve(entities_, b->entity, [](const std::string& n) {
        return ParseError::grammar("role_binding references undefined entity '" + n + "'");
      });
      if (!entity) return mq::unexpected(std::move(entity).error());
      if (auto r = graph_.bind_role(*entity, *role); !r) {
        return grammar_failure("Failed to bind role '" + b->role + "' to entity '" + b->entity + "': " + r.error().message());
      }
      return true;
    });
  }

  // An instance with its fields, made before its turn (see MadeAhead); a
  // field that is no value keeps its failure for the instance's turn.
  void make_instance(const InstanceDecl& decl, InstanceDecl* mine, Made<Instance>& made) const {
    Instance& inst = made.record.emplace(decl.name, decl.entity_type, ns_);
    inst.fields.reserve(decl.fields.size());
    for (const auto& [field, e] : decl.fields) {
      auto v = field_value(e);
      if (!v) {
        made.failure = std::move(v).error();
        return;
      }
      inst.set_field(field, std::move(*v));
    }
    if (mine) mine->fields.clear();
    GraphPrefetch(graph_).add(inst);
  }

  // Names already taken are looked up in the graph's name index, so each
  // instance costs one lookup rather than a pass over all earlier instances.
  Step instances() {
    std::optional<EntityInstanceChecker> checker;
    const std::vector<uint32_t>& instances = by_kind_[kKindIndex<InstanceDecl>];
    auto made = made_ahead<Instance>(instances.size(), [&](size_t turn, Made<Instance>& m) {
      prefetch_turn(instances, turn + kMadeAhead);
      if (turn + kMadeAhead / 2 < instances.size()) prefetch_fields(declaration_at<InstanceDecl>(instances[turn + kMadeAhead / 2]));
      const uint32_t k = instances[turn];
      make_instance(declaration_at<InstanceDecl>(k), owned_ ? &owned_declaration<InstanceDecl>(k) : nullptr, m);
      prefetch_room(m, turn);
    });
    // Each entity type is hashed once, its name-index slot loaded kAhead
    // turns before its check and the entry it points at half as many.
    std::array<HashedName, 2 * kAhead> types;
    auto type_ahead = [&](size_t turn) {
      HashedName& type = types[turn % types.size()];
      type = HashedName(declaration_at<InstanceDecl>(instances[turn]).entity_type);
      entities_.prefetch(ns_hashed_, type, false);
    };
    for (size_t turn = 0; turn < std::min(instances.size(), kAhead); ++turn) type_ahead(turn);
    size_t at = 0;
    return each_of<InstanceDecl>([&](const InstanceDecl& decl, InstanceDecl*) -> Step {
      Made<Instance>& inst = made.at(at);
      const HashedName& type = types[at % types.size()];
      if (at + kAhead < instances.size()) type_ahead(at + kAhead);
      if (at + kAhead / 2 < instances.size()) entities_.prefetch_entry(ns_hashed_, types[(at + kAhead / 2) % types.size()], false);
      ++at;
      const InstanceDecl* i = &decl;
      if (inst.failure) return mq::unexpected(std::move(*inst.failure));
      auto failed = [&](const std::string& m) {
        return grammar_failure("Failed to add entity instance '" + i->name + "': " + m);
      };
      if (graph_.get_entity_instance(inst.record->id) || graph_.has_entity_instance_named(i->name)) {
        return failed("Entity instance '" + i->name + "' already exists");
      }
      if (!entities_.contains(ns_hashed_, type)) {
        return failed("Entity '" + i->entity_type + "' not found in namespace '" + ns_ + "'");
      }
      Uuid id = inst.record->id;
      graph_.insert_unchecked(std::move(*inst.record));
      made.done(at - 1);
      // Only instances of entities with a contract can fail; a graph built
      // from one file holds none, so the check is skipped when there are none.
      // Every earlier instance passed, so only the new one is checked.
      if (!graph_.entity_contracts().empty()) {
        if (!checker) checker.emplace(graph_);
        if (auto messages = checker->check(*graph_.get_entity_instance(id)); !messages.empty()) {
          graph_.remove_entity_instance(id);
          std::string joined;
          for (const auto& m : messages) {
            if (!joined.empty()) joined += "; ";
            joined += m;
          }
          return failed(joined);
        }
      }
      return true;
    });
  }

  // A policy, made before its turn (see MadeAhead); a version that does
  // not parse keeps its failure for the policy's turn.
  void make_policy(const PolicyDecl& decl, PolicyDecl* mine, Made<Policy>& made) const {
    const PolicyDecl* p = &decl;
    Policy& policy = made.record.emplace(p->name, ns_, mine ? std::move(mine->expression) : Expression(p->expression));
    const PolicyMetadata& meta = policy_metadata(*p);
    if (meta.modality) policy.modality = *meta.modality;
    if (meta.kind) policy.kind = *meta.kind;
    if (meta.priority) policy.priority = *meta.priority;
    policy.rationale = meta.rationale;
    policy.tags = mine && mine->metadata ? std::move(mine->metadata->tags) : std::vector<std::string>(meta.tags);
    const std::optional<std::string>& version = p->version ? p->version : ast_.metadata.version;
    if (version) {
      auto v = SemanticVersion::parse(*version);
      if (!v) {
        made.failure = ParseError::grammar("Invalid policy version '" + *version + "': " + v.error().message());
        return;
      }
      policy.version = *v;
    }
    GraphPrefetch(graph_).add(policy);
  }

  Step policies() {
    const std::vector<uint32_t>& policies = by_kind_[kKindIndex<PolicyDecl>];
    auto made = made_ahead<Policy>(policies.size(), [&](size_t turn, Made<Policy>& m) {
      prefetch_turn(policies, turn + kMadeAhead);
      const uint32_t k = policies[turn];
      make_policy(declaration_at<PolicyDecl>(k), owned_ ? &owned_declaration<PolicyDecl>(k) : nullptr, m);
      prefetch_room(m, turn);
    });
    size_t at = 0;
    return each_of<PolicyDecl>([&](const PolicyDecl& decl, PolicyDecl*) -> Step {
      Made<Policy>& policy = made.at(at);
      if (policy.failure) return mq::unexpected(std::move(*policy.failure));
      if (auto r = graph_.add_policy(std::move(*policy.record)); !r) {
        return grammar_failure("Failed to add policy '" + decl.name + "': " + r.error().message());
      }
      made.done(at++);
      return true;
    });
  }

  Step metrics() {
    return each_of<MetricDecl>([&](const MetricDecl& decl, MetricDecl*) -> Step {
      const MetricDecl* m = &decl;
      Metric metric(m->name, ns_, m->expression);
      metric.refresh_interval = m->metadata->refresh_interval;
      metric.unit = m->metadata->unit;
      metric.threshold = m->metadata->threshold;
      metric.severity = m->metadata->severity;
      metric.target = m->metadata->target;
      metric.window = m->metadata->window;
      GraphStatus r = metric.validate();
      if (r) r = graph_.add_metric(std::move(metric));
      if (!r) return grammar_failure("Failed to add metric '" + m->name + "': " + r.error().message());
      return true;
    });
  }

  Step mappings() {
    auto r = each_of<MappingDecl>([&](const MappingDecl& decl, MappingDecl*) -> Step {
      const MappingDecl* m = &decl;
      if (auto res = graph_.add_mapping(Mapping(m->name, ns_, m->target, m->rules)); !res) {
        return grammar_failure("Failed to add mapping: " + res.error().message());
      }
      return true;
    });
    if (!r) return r;
    return each_of<ProjectionDecl>([&](const ProjectionDecl& decl, ProjectionDecl*) -> Step {
      const ProjectionDecl* p = &decl;
      if (auto res = graph_.add_projection(Projection(p->name, ns_, p->target, p->overrides)); !res) {
        return grammar_failure("Failed to add projection: " + res.error().message());
      }
      return true;
    });
  }

  const Ast& ast_;
  Ast* owned_;  // the same tree when the build may take it apart, else null
  std::array<std::vector<uint32_t>, std::variant_size_v<Declaration>> by_kind_;
  std::vector<uint32_t> elements_;  // entities, resources and roles, in source order
  std::string ns_;
  HashedName ns_hashed_;  // views ns_
  Graph graph_;
  NameIndex entities_, resources_, roles_;
};

// Frees the declarations of a tree given up to the build, last first, each
// while the ones a little further down are loading: a tree of millions is
// cold again once the build is done, and freeing it in one pass would wait
// on every declaration in turn.
void release_declarations(Ast& ast) {
  constexpr size_t kAhead = 16;
  std::vector<SpannedDeclaration>& list = ast.declarations;
  while (!list.empty()) {
    if (list.size() > kAhead) prefetch_object(&list[list.size() - 1 - kAhead]);
    list.pop_back();
  }
  std::vector<SpannedDeclaration>().swap(list);
}

// The profile is checked and the units registered before any element is built.
Expected<Graph, ParseError> build(const Ast& ast, Ast* owned, const ParseOptions& options) {
  if (auto r = check_profile(ast, options); !r) return mq::unexpected(std::move(r).error());
  Builder builder(ast, owned, options);
  if (auto r = builder.register_units(); !r) return mq::unexpected(std::move(r).error());
  return builder.run();
}

}  // namespace

Expected<Graph, ParseError> ast_to_graph(const Ast& ast, const ParseOptions& options) {
  return build(ast, nullptr, options);
}

Expected<Graph, ParseError> ast_to_graph(Ast&& ast, const ParseOptions& options) {
  auto graph = build(ast, &ast, options);
  release_declarations(ast);
  return graph;
}

Expected<Graph, ParseError> parse_to_graph(std::string_view source) {
  auto ast = parse_source(source);
  if (!ast) return mq::unexpected(std::move(ast).error());
  return ast_to_graph(std::move(*ast));
}

bool has_typed_entity(const Ast& ast) {
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < ast.declarations.size(); ++k) {
    if (k + kAhead < ast.declarations.size()) prefetch_kind(ast.declarations[k + kAhead].node);
    const auto* e = std::get_if<EntityDecl>(&unwrap_export(ast.declarations[k].node));
    if (e && e->body) return true;
  }
  return false;
}

}  // namespace mq::ast
