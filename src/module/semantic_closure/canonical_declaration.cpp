/*
 * Turns each canonical declaration into a JSON object holding a "kind" word and a "data" object,
 * with the word picked by the variant's index from a fixed table. data_of dispatches at compile
 * time on the node's type: records, enums and operations hand back their contract's own JSON, and
 * the other kinds build an object field by field through put overloads that skip absent optionals.
 * Both to_json_value overloads share that path; the rvalue one moves annotations, fields and
 * expressions out of the node instead of copying them. canonical_decimal_text gives a decimal's
 * normalized text, with zero written as "0".
 */
#include "module/semantic_closure/canonical_declaration.h"

#include <array>
#include <type_traits>

#include "policy/policy_enums.h"

namespace mq::modules {

std::string canonical_decimal_text(const Decimal& d) {
  // Zero returns before normalization, so every zero prints the same text.
  if (d.is_zero()) return "0";
  return d.normalized().to_string();
}

namespace {

// The order must match CanonicalDeclaration::Node's alternatives, since kind_word indexes this
// array by node.index(); for example, index 4 gives "operation".
constexpr std::array<std::string_view, 16> kKindWords{
    "dimension", "unit",     "record",   "enum",         "operation", "entity",         "resource", "flow",
    "pattern",   "role",     "relation", "role_binding", "instance",  "policy",    "concept_change", "metric",
};
// Only the count and the last word are checked; swapping two alternatives inside the variant would
// still compile.
static_assert(kKindWords.back() == "metric" &&
              kKindWords.size() == std::variant_size_v<CanonicalDeclaration::Node>);

// emplace leaves an existing key untouched, so a second put under the same key has no effect.
void put(json::Object& o, std::string_view key, std::string text) { o.emplace(key, json::Value(std::move(text))); }
// An absent optional adds no key at all, not a null value.
void put(json::Object& o, std::string_view key, const std::optional<std::string>& text) {
  if (text) o.emplace(key, json::Value(*text));
}
void put(json::Object& o, std::string_view key, const ReferenceTarget& t) { o.emplace(key, t.to_json_value()); }
void put(json::Object& o, std::string_view key, const std::optional<ReferenceTarget>& t) {
  if (t) o.emplace(key, t->to_json_value());
}

json::Value policy_metadata_value(const ast::PolicyMetadata& m) {
  json::Object o;
  // Enumerations are written as their names, and priority is widened to a 64-bit JSON integer.
  if (m.kind) put(o, "kind", std::string(policy_kind_name(*m.kind)));
  if (m.modality) put(o, "modality", std::string(modality_name(*m.modality)));
  if (m.priority) o.emplace("priority", json::Value(static_cast<int64_t>(*m.priority)));
  put(o, "rationale", m.rationale);
  // An empty tag list leaves out the "tags" key.
  if (!m.tags.empty()) {
    json::Array tags;
    for (const auto& t : m.tags) tags.push_back(json::Value(t));
    o.emplace("tags", json::Value(std::move(tags)));
  }
  return json::Value(std::move(o));
}

// Every field is optional, so metadata with nothing set gives an empty object.
json::Value metric_metadata_value(const ast::MetricMetadataDto& m) {
  json::Object o;
  put(o, "refresh_interval", m.refresh_interval);
  put(o, "unit", m.unit);
  put(o, "threshold", m.threshold);
  if (m.severity) put(o, "severity", std::string(ast::metric_severity_dto_name(*m.severity)));
  put(o, "target", m.target);
  put(o, "window", m.window);
  return json::Value(std::move(o));
}

// The data object of one kind; `n` is moved from when it is an rvalue.
template <class N>
json::Value data_of(N&& n) {
  using T = std::decay_t<N>;
  namespace c = canonical;
  // The object stays unused for records, enums and operations, which return their contract's JSON
  // directly.
  json::Object o;
  if constexpr (std::is_same_v<T, c::Dimension>) {
    put(o, "name", n.name);
  } else if constexpr (std::is_same_v<T, c::Unit>) {
    put(o, "symbol", n.symbol);
    put(o, "dimension", n.dimension);
    put(o, "factor", n.factor);
    put(o, "base_unit", n.base_unit);
  } else if constexpr (std::is_same_v<T, c::Record>) {
    return n.record.to_json_value();
  } else if constexpr (std::is_same_v<T, c::Enum>) {
    return n.contract.to_json_value();
  } else if constexpr (std::is_same_v<T, c::Operation>) {
    return n.contract.to_json_value();
  } else if constexpr (std::is_same_v<T, c::Entity>) {
    put(o, "name", n.name);
    put(o, "version", n.version);
    put(o, "domain", n.domain);
    // std::forward makes the member an rvalue only when `n` came in as one, so the const overload
    // copies the annotations and the rvalue overload moves them.
    o.emplace("annotations", json::Value(std::forward<N>(n).annotations));
    // The "contract" key appears only when the entity has a contract.
    if (n.contract) o.emplace("contract", n.contract->to_json_value());
  } else if constexpr (std::is_same_v<T, c::Resource>) {
    put(o, "name", n.name);
    put(o, "unit", n.unit);
    put(o, "domain", n.domain);
    o.emplace("annotations", json::Value(std::forward<N>(n).annotations));
  } else if constexpr (std::is_same_v<T, c::Flow>) {
    put(o, "resource", n.resource);
    put(o, "from_entity", n.from_entity);
    put(o, "to_entity", n.to_entity);
    put(o, "quantity", n.quantity);
    o.emplace("annotations", json::Value(std::forward<N>(n).annotations));
  } else if constexpr (std::is_same_v<T, c::Pattern>) {
    put(o, "name", n.name);
    put(o, "regex", n.regex);
  } else if constexpr (std::is_same_v<T, c::Role>) {
    put(o, "name", n.name);
    put(o, "domain", n.domain);
  } else if constexpr (std::is_same_v<T, c::Relation>) {
    put(o, "name", n.name);
    put(o, "subject_role", n.subject_role);
    put(o, "predicate", n.predicate);
    put(o, "object_role", n.object_role);
    put(o, "via_flow", n.via_flow);
  } else if constexpr (std::is_same_v<T, c::RoleBinding>) {
    put(o, "role", n.role);
    put(o, "entity", n.entity);
  } else if constexpr (std::is_same_v<T, c::Instance>) {
    put(o, "name", n.name);
    put(o, "entity_type", n.entity_type);
    o.emplace("fields", json::Value(std::forward<N>(n).fields));
  } else if constexpr (std::is_same_v<T, c::Policy>) {
    put(o, "name", n.name);
    put(o, "version", n.version);
    o.emplace("metadata", policy_metadata_value(n.metadata));
    // The expression is already a JSON value and is forwarded the same way as annotations.
    o.emplace("expression", std::forward<N>(n).expression);
  } else if constexpr (std::is_same_v<T, c::ConceptChange>) {
    put(o, "name", n.name);
    put(o, "from_version", n.from_version);
    put(o, "to_version", n.to_version);
    put(o, "migration_policy", n.migration_policy);
    // Written even when false, unlike the optional fields.
    o.emplace("breaking_change", json::Value(n.breaking_change));
  } else {
    // Any variant alternative not handled above fails this assertion, so a new kind cannot compile
    // until it gets a branch.
    static_assert(std::is_same_v<T, c::Metric>);
    put(o, "name", n.name);
    o.emplace("expression", std::forward<N>(n).expression);
    o.emplace("metadata", metric_metadata_value(n.metadata));
  }
  return json::Value(std::move(o));
}

json::Value tagged(std::string_view kind, json::Value data) {
  json::Object o;
  o.emplace("kind", json::Value(kind));
  o.emplace("data", std::move(data));
  return json::Value(std::move(o));
}

}  // namespace

std::string_view CanonicalDeclaration::kind_word() const { return kKindWords[node.index()]; }

json::Value CanonicalDeclaration::to_json_value() const& {
  // Visits the node as const, so data_of copies every member it reads.
  return tagged(kind_word(), std::visit([](const auto& n) { return data_of(n); }, node));
}

json::Value CanonicalDeclaration::to_json_value() && {
  // The word depends only on node.index(), which moving members out does not change, so reading it
  // before the visit yields the same kind.
  std::string_view kind = kind_word();
  return tagged(kind, std::visit([](auto& n) { return data_of(std::move(n)); }, node));
}

}  // namespace mq::modules
