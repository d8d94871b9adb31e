/*
 * Turns resolved modules and the application contract into a semantic closure. An envelope builder
 * maps each declaration to its identity, canonical record and canonical JSON text.
 * build_semantic_closure then numbers duplicate flows, hashes each module's payloads, orders
 * declarations, namespaces, imports and references by content, and collects the typed references
 * of contract-backed declarations. The builder keeps the current module and namespace as state,
 * set by envelope before each visit. to_json_value moves the result into a JSON document, while
 * canonical_text writes the same document directly from the kept texts with keys in byte order.
 */
#include "module/semantic_closure/semantic_closure.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <type_traits>

#include "identity/concept_id.h"
#include "module/contract_index.h"
#include "module/semantic_closure/canonical_declaration.h"
#include "module/semantic_closure/role_rewrite.h"
#include "module/resolution_context.h"
#include "parser/syntax/ast_expression.h"
#include "support/digests.h"
#include "support/json_write.h"

namespace mq::modules {

namespace {

// The index in this array is the rank; role_binding is absent, so it and any unlisted word get
// rank 15, after metric.
constexpr std::array<std::string_view, 15> kRanks{
    "dimension", "unit", "record", "enum",     "operation", "entity",         "resource", "flow",
    "pattern",   "role", "relation", "instance", "policy",  "concept_change", "metric",
};

// Written verbatim into both the JSON document and the canonical text, so changing one changes
// every closure's text.
constexpr std::string_view kAstVersion = "marrowquill-ast/v3";
constexpr std::string_view kCanonicalizationVersion = "marrowquill-canonicalization/v1";
constexpr std::string_view kInterpretationVersion = "marrowquill-interpretation/v1";

// One envelope as produced, before ordering.
struct Produced {
  // For flows this stays incomplete until build_semantic_closure sets duplicate_index after every
  // module is produced.
  DeclarationId id;
  size_t module = 0;
  int rank = 0;
  json::Value record;
  std::string text;  // canonical JSON of `record`
  // What the references of an application declaration are read from.
  const OperationContract* operation = nullptr;
  const std::vector<FieldDeclaration>* fields = nullptr;
};

// Used for policy expressions, instance field values and metric expressions alike.
json::Value schema_expression_json(const Expression& e) { return ast::AstExpression::from_expression(e).to_json_value(); }

class EnvelopeBuilder {
 public:
  EnvelopeBuilder(const ResolutionContext& ctx, const ApplicationContract& contract) : ctx_(ctx), contracts_(contract) {}

  // The envelope of one declaration, or nothing for kinds that get none.
  std::optional<Produced> envelope(size_t module, const ast::Declaration& d) {
    // module_ and ns_ must be set before visiting, since every make overload and target read them.
    module_ = module;
    ns_ = &module_namespace(ctx_, module);
    // Overload resolution picks the specific make; kinds without one fall to the template and
    // produce nothing.
    return std::visit([&](const auto& n) { return make(n); }, d);
  }

 private:
  // A name that resolves from this module yields its concept id. An unresolved name falls back to
  // the concept id it would have in the current namespace, so every reference gets a target.
  ReferenceTarget target(std::string_view name, std::string_view kind) const {
    if (auto id = resolve_reference_concept_id(ctx_, module_, name, kind)) return {DeclarationId::concept_of(*id)};
    return {concept_declaration_id(*ns_, name)};
  }
  DeclarationId concept_of_name(std::string_view name) const { return concept_declaration_id(*ns_, name); }

  // Always returns a value, so callers may dereference the result. The rank comes from the
  // canonical kind word, and the rvalue to_json_value moves expressions and maps out of the
  // record.
  std::optional<Produced> done(DeclarationId id, CanonicalDeclaration record) {
    Produced p;
    p.id = std::move(id);
    p.module = module_;
    p.rank = declaration_sort_rank(record.kind_word());
    p.record = std::move(record).to_json_value();
    p.text = json::canonical_json_string(p.record);
    return p;
  }

  std::optional<Produced> make(const ast::EntityDecl& e) {
    canonical::Entity c{e.name, e.version, e.domain, e.annotations, std::nullopt};
    // The entity's own concept id is also the key for its contract lookup.
    const Uuid id = concept_id(*ns_, e.name);
    const std::vector<FieldDeclaration>* fields = nullptr;
    // A contract is attached only when the declaration has a body and the index holds an entry for
    // it; otherwise no field references are collected for the entity.
    if (e.body)
      if (const EntityContract* ec = contracts_.entity(id)) {
        c.contract = *ec;
        fields = &ec->fields;
      }
    auto p = done(DeclarationId::concept_of(id), {std::move(c)});
    p->fields = fields;
    return p;
  }
  std::optional<Produced> make(const ast::ResourceDecl& r) {
    canonical::Resource c{r.name, std::nullopt, r.domain, r.annotations};
    if (r.unit_name) c.unit = target(*r.unit_name, "unit");
    return done(concept_of_name(r.name), {std::move(c)});
  }
  std::optional<Produced> make(const ast::FlowDecl& f) {
    canonical::Flow c{target(f.resource_name, "resource"), target(f.from_entity, "entity"),
                      target(f.to_entity, "entity"), std::nullopt, f.annotations};
    if (f.quantity) c.quantity = canonical_decimal_text(*f.quantity);
    // The identity is left default because it depends on the canonical text, which done computes.
    auto p = done({}, {std::move(c)});
    // The index among equal flows is set once every module is done.
    p->id = DeclarationId::occurrence_of("flow", sha256_tagged_hex(p->text), 0);
    return p;
  }
  std::optional<Produced> make(const ast::PatternDecl& p) {
    return done(concept_of_name(p.name), {canonical::Pattern{p.name, p.regex}});
  }
  std::optional<Produced> make(const ast::RoleDecl& r) { return done(concept_of_name(r.name), {canonical::Role{r.name, r.domain}}); }
  std::optional<Produced> make(const ast::RelationDecl& r) {
    canonical::Relation c{r.name, target(r.subject_role, "role"), r.predicate, target(r.object_role, "role"),
                          std::nullopt};
    if (r.via_flow) c.via_flow = target(*r.via_flow, "flow");
    return done(concept_of_name(r.name), {std::move(c)});
  }
  std::optional<Produced> make(const ast::RoleBindingDecl& b) {
    json::Writer pair;
    // E.g. role "buyer" and entity "Acme" give the name role_binding:["buyer","Acme"]; JSON
    // quoting keeps names containing commas or quotes from colliding.
    pair.begin_array().string(b.role).string(b.entity).end_array();
    return done(concept_of_name("role_binding:" + pair.str()),
                {canonical::RoleBinding{target(b.role, "role"), target(b.entity, "entity")}});
  }
  std::optional<Produced> make(const ast::DimensionDecl& d) { return done(concept_of_name(d.name), {canonical::Dimension{d.name}}); }
  std::optional<Produced> make(const ast::UnitDecl& u) {
    return done(concept_of_name(u.symbol), {canonical::Unit{u.symbol, target(u.dimension, "dimension"),
                                                    canonical_decimal_text(u.factor), u.base_unit}});
  }
  std::optional<Produced> make(const ast::PolicyDecl& p) {
    json::Value expression = schema_expression_json(p.expression);
    // The rewrite happens before done, so the policy's text and hash depend on resolved role ids
    // rather than on how the role was written.
    resolve_role_references(expression, ctx_, module_);
    return done(concept_of_name(p.name), {canonical::Policy{p.name, p.version, ast::policy_metadata(p).clone(), std::move(expression)}});
  }
  std::optional<Produced> make(const ast::InstanceDecl& i) {
    json::Object fields;
    for (const auto& [name, e] : i.fields) fields.emplace(name, schema_expression_json(e));
    // E.g. type "Order" and name "o1" give "Order:o1", so equal instance names under different
    // entity types get different ids.
    return done(concept_of_name(i.entity_type + ":" + i.name),
                {canonical::Instance{i.name, target(i.entity_type, "entity"), std::move(fields)}});
  }
  std::optional<Produced> make(const ast::ConceptChangeDecl& c) {
    return done(concept_of_name(c.name), {canonical::ConceptChange{c.name, c.from_version, c.to_version, c.migration_policy,
                                                           c.breaking_change}});
  }
  std::optional<Produced> make(const ast::MetricDecl& m) {
    return done(concept_of_name(m.name),
                {canonical::Metric{m.name, schema_expression_json(m.expression), m.metadata->to_dto()}});
  }
  std::optional<Produced> make(const ast::RecordDecl& r) {
    // The qualified id is also the contract key.
    DeclarationId id = application_declaration_id(*ns_, "record", r.name);
    const ApplicationRecord* record = contracts_.record(id.id);
    // An application declaration missing from the contract yields no envelope, hence no semantic
    // declaration and no references.
    if (!record) return std::nullopt;
    auto p = done(std::move(id), {canonical::Record{*record}});
    p->fields = &record->fields;
    return p;
  }
  std::optional<Produced> make(const ast::EnumDecl& e) {
    DeclarationId id = application_declaration_id(*ns_, "enum", e.name);
    const EnumContract* contract = contracts_.enumeration(id.id);
    if (!contract) return std::nullopt;
    return done(std::move(id), {canonical::Enum{*contract}});
  }
  std::optional<Produced> make(const ast::OperationDecl& o) {
    DeclarationId id = application_declaration_id(*ns_, "operation", o.name);
    const OperationContract* contract = contracts_.operation(id.id);
    if (!contract) return std::nullopt;
    auto p = done(std::move(id), {canonical::Operation{*contract}});
    p->operation = contract;
    return p;
  }
  // Mappings, projections, infrastructure declarations (and an export
  // wrapper, which the caller has looked through) get no envelope.
  template <class T>
  std::optional<Produced> make(const T&) {
    return std::nullopt;
  }

  const ResolutionContext& ctx_;
  const ContractIndex contracts_;  // built once, over the contract's lists
  size_t module_ = 0;
  const std::string* ns_ = nullptr;
};

void push_resolved_reference(std::vector<ResolvedReference>& out, const DeclarationId& source, std::string path,
                             DeclarationId target) {
  out.push_back(ResolvedReference{source, std::move(path), ReferenceTarget{std::move(target)}});
}

// An operation contributes input, output and state. It adds an actor role only when the actor is a
// role, and one policy per binding only when access is policy-governed, e.g.
// "access.bindings.1.policy". It then returns without reading fields.
void collect_references(const Produced& p, std::vector<ResolvedReference>& out) {
  if (const OperationContract* op = p.operation) {
    push_resolved_reference(out, p.id, "input", DeclarationId::application(op->input));
    push_resolved_reference(out, p.id, "output", DeclarationId::application(op->output));
    push_resolved_reference(out, p.id, "state", DeclarationId::concept_of(op->state));
    if (op->actor.kind == OperationActor::Kind::Role)
      push_resolved_reference(out, p.id, "actor.role", DeclarationId::concept_of(op->actor.role));
    if (op->access.kind == OperationAccess::Kind::PolicyGoverned)
      for (size_t i = 0; i < op->access.bindings.size(); ++i)
        push_resolved_reference(out, p.id, "access.bindings." + std::to_string(i) + ".policy",
                                DeclarationId::concept_of(op->access.bindings[i].policy));
    return;
  }
  // Declarations with neither pointer set have no typed references.
  if (!p.fields) return;
  for (const auto& f : *p.fields) {
    const std::string base = "fields." + f.name + ".field_type";
    // Only quantity, entity-ref and enum field types name another declaration; the other kinds add
    // nothing.
    switch (f.field_type.kind()) {
      case FieldType::Kind::Quantity:
        push_resolved_reference(out, p.id, base + ".unit", DeclarationId::concept_of(f.field_type.id()));
        break;
      case FieldType::Kind::EntityRef:
        push_resolved_reference(out, p.id, base + ".entity", DeclarationId::concept_of(f.field_type.id()));
        break;
      case FieldType::Kind::Enum:
        push_resolved_reference(out, p.id, base + ".symbol", DeclarationId::application(f.field_type.symbol()));
        break;
      default: break;
    }
    // The index counts all constraints, not just patterns, so a pattern in slot 2 of field "code"
    // gives "fields.code.constraints.2.pattern".
    for (size_t i = 0; i < f.constraints.size(); ++i)
      if (f.constraints[i].kind == FieldConstraint::Kind::Pattern)
        push_resolved_reference(out, p.id, "fields." + f.name + ".constraints." + std::to_string(i) + ".pattern",
                                DeclarationId::concept_of(f.constraints[i].pattern));
  }
}

// canonical_json_hash of the array of the payloads, from their canonical
// texts sorted in byte order.
std::string payload_hash(std::vector<const std::string*>& texts) {
  // Sorting the pointers by their texts makes the hash independent of declaration order and sorts
  // the caller's vector in place. A module with no envelopes hashes "[]".
  std::sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::string array = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) array += ',';
    array += *texts[i];
  }
  array += ']';
  return sha256_tagged_hex(array);
}

}  // namespace

// E.g. "unit" gives 1; a word not in kRanks gives 15, one past "metric".
int declaration_sort_rank(std::string_view kind_word) {
  auto it = std::find(kRanks.begin(), kRanks.end(), kind_word);
  return static_cast<int>(it - kRanks.begin());
}

SemanticClosure build_semantic_closure(const ResolvedClosure& closure, const ApplicationContract& contract) {
  const ResolutionContext ctx = build_resolution_context(closure);
  SemanticClosure out;
  std::vector<Produced> produced;
  EnvelopeBuilder builder(ctx, contract);
  // Production order is module order, then declaration order; the stable sorts below fall back to
  // it for equal keys.
  for (size_t m = 0; m < closure.modules.size(); ++m) {
    out.namespace_bindings.push_back({module_namespace(ctx, m), closure.modules[m].logical_id});
    for (size_t d = 0; d < closure.modules[m].ast.declarations.size(); ++d)
      if (auto p = builder.envelope(m, declaration_at(ctx, m, d))) produced.push_back(std::move(*p));
  }

  // Counts per content hash across all modules in production order, so the first flow with a given
  // hash gets index 0 and the next gets 1.
  std::map<std::string, uint32_t, std::less<>> seen;
  for (auto& p : produced)
    if (p.id.kind == DeclarationId::Kind::Occurrence) p.id.duplicate_index = seen[p.id.content_hash]++;

  // Module meaning hashes.
  std::vector<std::vector<const std::string*>> payloads(closure.modules.size());
  // Pointers into produced stay valid because produced is not resized afterwards and its texts are
  // moved only at the end.
  for (const auto& p : produced) payloads[p.module].push_back(&p.text);
  for (size_t m = 0; m < closure.modules.size(); ++m)
    out.modules.push_back({closure.modules[m].logical_id, payload_hash(payloads[m]), module_namespace(ctx, m)});
  // Hashes are computed in closure order, then modules are ordered by logical id.
  std::stable_sort(out.modules.begin(), out.modules.end(),
                   [](const ModuleEnvelope& a, const ModuleEnvelope& b) { return a.logical_id < b.logical_id; });

  // Declarations by module, rank and identity.
  std::vector<std::string> id_texts;
  id_texts.reserve(produced.size());
  // Written once per declaration so the comparator does not reserialize identities; the texts are
  // later kept as id_text.
  for (const auto& p : produced) id_texts.push_back(declaration_id_canonical_text(p.id));
  std::vector<size_t> order(produced.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Orders by module logical id, then kind rank, then identity text; equal ids keep production
  // order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const std::string& ma = closure.modules[produced[a].module].logical_id;
    const std::string& mb = closure.modules[produced[b].module].logical_id;
    if (ma != mb) return ma < mb;
    if (produced[a].rank != produced[b].rank) return produced[a].rank < produced[b].rank;
    return id_texts[a] < id_texts[b];
  });

  // Ordered by namespace, with logical id breaking ties.
  std::stable_sort(out.namespace_bindings.begin(), out.namespace_bindings.end(),
                   [](const ModuleNamespaceBinding& a, const ModuleNamespaceBinding& b) {
                     return a.ns != b.ns ? a.ns < b.ns : a.logical_id < b.logical_id;
                   });
  out.import_graph = closure.import_graph;
  std::stable_sort(out.import_graph.begin(), out.import_graph.end(), [](const ImportEdge& a, const ImportEdge& b) {
    return a.importer != b.importer ? a.importer < b.importer : a.imported < b.imported;
  });
  // Removes adjacent equal edges, which the sort has grouped together.
  out.import_graph.erase(std::unique(out.import_graph.begin(), out.import_graph.end()), out.import_graph.end());

  // References are gathered in declaration order and reordered below.
  for (size_t i : order) collect_references(produced[i], out.resolved_references);
  {
    struct Keyed {
      std::string source, target;
      size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(out.resolved_references.size());
    // Source and target texts are precomputed so the comparator does not reserialize JSON on each
    // comparison.
    for (size_t i = 0; i < out.resolved_references.size(); ++i)
      keys.push_back({declaration_id_canonical_text(out.resolved_references[i].source),
                      json::canonical_json_string(out.resolved_references[i].target.to_json_value()), i});
    // Orders by source identity text, then field path, then target text.
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
      if (a.source != b.source) return a.source < b.source;
      const auto& pa = out.resolved_references[a.index].field_path;
      const auto& pb = out.resolved_references[b.index].field_path;
      if (pa != pb) return pa < pb;
      return a.target < b.target;
    });
    std::vector<ResolvedReference> sorted;
    sorted.reserve(keys.size());
    // Each reference is moved by index into the new vector, which then replaces the old one.
    for (const auto& k : keys) sorted.push_back(std::move(out.resolved_references[k.index]));
    out.resolved_references = std::move(sorted);
  }

  // Records, texts and id texts are moved out of produced, which is not read again.
  for (size_t i : order)
    out.semantic_declarations.push_back({produced[i].id, closure.modules[produced[i].module].logical_id,
                                         std::move(produced[i].record), std::move(produced[i].text),
                                         std::move(id_texts[i])});
  out.application_contract = contract;
  return out;
}

namespace {

// Each value is copied, because initializer_list elements are const.
json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o.emplace(k, v);
  return json::Value(std::move(o));
}

json::Value modules_value(const SemanticClosure& c) {
  json::Array a;
  for (const auto& m : c.modules)
    a.push_back(object({{"logical_id", m.logical_id}, {"semantic_content_hash", m.semantic_content_hash},
                        {"namespace", m.ns}}));
  return json::Value(std::move(a));
}

json::Value import_graph_value(const SemanticClosure& c) {
  json::Array a;
  for (const auto& e : c.import_graph) a.push_back(object({{"importer", e.importer}, {"imported", e.imported}}));
  return json::Value(std::move(a));
}

json::Value namespace_bindings_value(const SemanticClosure& c) {
  json::Array a;
  for (const auto& b : c.namespace_bindings) a.push_back(object({{"namespace", b.ns}, {"logical_id", b.logical_id}}));
  return json::Value(std::move(a));
}

json::Value resolved_references_value(const SemanticClosure& c) {
  json::Array a;
  for (const auto& r : c.resolved_references)
    a.push_back(object(
        {{"source", r.source.to_json_value()}, {"field_path", r.field_path}, {"target", r.target.to_json_value()}}));
  return json::Value(std::move(a));
}

}  // namespace

// Member order here does not matter; only canonical_text fixes byte order. Each declaration's JSON
// is moved out, leaving moved-from values behind.
json::Value SemanticClosure::to_json_value() && {
  json::Array declarations;
  for (auto& d : semantic_declarations) {
    json::Object o;
    o.emplace("id", d.id.to_json_value());
    o.emplace("logical_module_id", json::Value(d.logical_module_id));
    o.emplace("declaration", std::move(d.declaration));
    declarations.push_back(json::Value(std::move(o)));
  }
  json::Object o;
  o.emplace("language_schema_version", json::Value(kAstVersion));
  o.emplace("canonicalization_version", json::Value(kCanonicalizationVersion));
  o.emplace("compiler_interpretation_version", json::Value(kInterpretationVersion));
  o.emplace("modules", modules_value(*this));
  o.emplace("import_graph", import_graph_value(*this));
  o.emplace("namespace_bindings", namespace_bindings_value(*this));
  o.emplace("semantic_packs", json::Value(json::Array{}));
  o.emplace("semantic_declarations", json::Value(std::move(declarations)));
  o.emplace("resolved_references", resolved_references_value(*this));
  o.emplace("application_contract", application_contract.to_json_value());
  return json::Value(std::move(o));
}

// The members in byte order of their keys, as canonical text requires.
std::string SemanticClosure::canonical_text(std::string_view contract_text) const {
  // Built by hand to reuse the kept declaration and id texts. The keys must stay in byte order for
  // the text to be canonical: application_contract first and semantic_packs last.
  std::string out = "{";
  auto member = [&](std::string_view key, bool first = false) {
    if (!first) out += ',';
    json::write_string(out, key);
    out += ':';
  };
  auto text = [&](std::string_view key, std::string_view value) {
    member(key);
    json::write_string(out, value);
  };
  auto value = [&](std::string_view key, const json::Value& v) {
    member(key);
    out += json::canonical_json_string(v);
  };
  member("application_contract", true);
  // Spliced in unchanged, so the caller must pass the contract's canonical text.
  out += contract_text;
  text("canonicalization_version", kCanonicalizationVersion);
  text("compiler_interpretation_version", kInterpretationVersion);
  value("import_graph", import_graph_value(*this));
  text("language_schema_version", kAstVersion);
  value("modules", modules_value(*this));
  value("namespace_bindings", namespace_bindings_value(*this));
  value("resolved_references", resolved_references_value(*this));
  member("semantic_declarations");
  out += '[';
  for (size_t i = 0; i < semantic_declarations.size(); ++i) {
    const SemanticDeclaration& d = semantic_declarations[i];
    if (i) out += ',';
    // The inner keys declaration, id and logical_module_id are also written in byte order.
    out += "{\"declaration\":";
    out += d.declaration_text;
    out += ",\"id\":";
    out += d.id_text;
    out += ",\"logical_module_id\":";
    json::write_string(out, d.logical_module_id);
    out += '}';
  }
  out += ']';
  member("semantic_packs");
  // semantic_packs is always an empty array, matching to_json_value.
  out += "[]}";
  return out;
}

}  // namespace mq::modules
