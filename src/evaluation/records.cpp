/*
 * Reads members of graph records in place, using the rows of record_kinds.h to decide, per kind
 * and key, whether a member is an identifier, a text, a value computed from the record or a stored
 * attribute. RecordCollection::of maps a collection variable to a kind and an optional entity
 * type. record_count and record_at index the graph's maps by position, the same position at which
 * the flow-quantity array and the attribute columns hold their values. RecordReader tries the
 * row's member accessor first and the attribute map only after it, so an attribute never stands in
 * for a member. The decimal helpers feed a DecimalFold, taking integer and whole-number shortcuts
 * before the double-or-text reading that item_field_decimal also uses.
 */
#include "evaluation/records.h"

#include <cstdint>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/column_builders.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/eval_numbers.h"
#include "evaluation/record_kinds.h"
#include "policy/expression_collection.h"

namespace mq {
namespace {

// The cast checks nothing, so the caller must pass a record whose kind holds a T.
template <class T>
const T& as(const RecordRef& r) {
  return *static_cast<const T*>(r.record);
}

// The identifier a member links to, for the members that are identifiers.
const Uuid* uuid_of(const RecordRef& r, RecordField field) {
  // Null when the kind has no member kept as `field`, or when that member is not an identifier.
  const RecordMember* m = record_member(r.kind, field);
  return m && m->identifier ? m->identifier(r.record) : nullptr;
}

// A member held as text on the record itself (names, namespaces, types),
// or a role's name the graph holds.
const std::string* text_of(const RecordRef& r, RecordField field, const Graph& graph) {
  // Null as well for a member that is an identifier or another value, since only a text accessor
  // is called.
  const RecordMember* m = record_member(r.kind, field);
  return m && m->text ? m->text(r.record, &graph) : nullptr;
}

// item_field_decimal's reading of a member's value.
std::optional<Decimal> item_decimal(const json::Value& v) {
  // Null, bools, arrays and objects give none, and an unparsable number or string also gives none
  // rather than an error, so a bad value simply drops out of a fold.
  if (!v.is_number() && !v.is_string()) return std::nullopt;
  auto d = decimal_via_double_or_text(v);
  if (!d) return std::nullopt;
  return *d;
}

// A binding counts only if its id still resolves to a role in the graph, so an entity bound only
// to ids with no role has none.
bool has_bound_roles(const Graph& graph, const Entity& e) {
  const auto* ids = graph.role_bindings().find(e.id);
  if (!ids) return false;
  for (const Uuid& id : *ids)
    if (graph.get_role(id)) return true;
  return false;
}

}  // namespace

// Member names win; any other key is an attribute for kinds that carry attributes and Absent
// otherwise. For example, "name" on a row with a Name member gives Name, while "cost" on a row
// with attributes gives Attribute.
RecordField record_field(RecordKind kind, std::string_view key) {
  const RecordKindRow& row = record_kind_row(kind);
  for (const RecordMember& m : row.members)
    if (m.name == key) return m.field;
  return row.attributes ? RecordField::Attribute : RecordField::Absent;
}

// Only a bare variable whose name selects a row qualifies; for the typed entity-instance form,
// entity_instances_type supplies the type to filter by.
std::optional<RecordCollection> RecordCollection::of(const Expression& collection) {
  const auto* v = collection.as<expr::Variable>();
  if (!v) return std::nullopt;
  const RecordKindRow* row = collection_row(v->name);
  if (!row) return std::nullopt;
  std::optional<std::string> type;
  if (auto typed = entity_instances_type(collection)) type = std::string(*typed);
  return RecordCollection{row->kind, std::move(type)};
}

bool RecordCollection::contains(const RecordRef& r) const {
  // With no type, or for any kind other than an entity instance, every record belongs.
  return !entity_type || r.kind != RecordKind::EntityInstance || as<Instance>(r).entity_type == *entity_type;
}

size_t record_count(const Graph& graph, RecordKind kind) {
  switch (kind) {
    case RecordKind::Flow: return graph.flows().size();
    case RecordKind::Entity: return graph.entities().size();
    case RecordKind::EntityInstance: return graph.entity_instances().size();
    case RecordKind::Relation: return graph.relations().size();
    case RecordKind::Resource: return graph.resources().size();
    case RecordKind::ResourceInstance: return graph.instances().size();
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

RecordRef record_at(const Graph& graph, RecordKind kind, size_t position) {
  // Positions are narrowed to 32 bits to fit RecordRef.
  const auto p = static_cast<uint32_t>(position);
  switch (kind) {
    case RecordKind::Flow: return {kind, p, &graph.flows().at(position).second};
    case RecordKind::Entity: return {kind, p, &graph.entities().at(position).second};
    case RecordKind::EntityInstance: return {kind, p, &graph.entity_instances().at(position).second};
    case RecordKind::Relation: return {kind, p, &graph.relations().at(position).second};
    case RecordKind::Resource: return {kind, p, &graph.resources().at(position).second};
    case RecordKind::ResourceInstance: return {kind, p, &graph.instances().at(position).second};
  }
  // Reached only for a value outside the enumerators, giving a reference with a null record.
  return {};
}

const AttributeMap* record_attributes(const RecordRef& r) {
  const RecordKindRow& row = record_kind_row(r.kind);
  return row.attributes ? row.attributes(r.record) : nullptr;
}

const json::Value* RecordReader::stored(const RecordRef& r, RecordField field, std::string_view key) const {
  // An entity's roles are computed from its bindings when some bound role exists; only otherwise
  // is an attribute named `key` read in their place.
  if (field == RecordField::Roles) {
    const Entity& e = as<Entity>(r);
    if (has_bound_roles(graph_, e)) return nullptr;
  } else if (field != RecordField::Attribute) {
    // Every other member is computed or held in a field of its own, never in the attribute map.
    return nullptr;
  }
  const AttributeMap* attributes = record_attributes(r);
  if (!attributes) return nullptr;
  return detail::find_attribute(*attributes, key);
}

json::Value RecordReader::member(const RecordRef& r, RecordField field, std::string_view key) const {
  if (const RecordMember* m = record_member(r.kind, field))
    if (auto v = m->value(r.record, &graph_)) return std::move(*v);
  const json::Value* v = stored(r, field, key);
  return v ? *v : json::Value();
}

bool RecordReader::text(const RecordRef& r, RecordField field, std::string_view key, char* buffer,
                        std::string_view& out) const {
  if (const Uuid* id = uuid_of(r, field)) {
    id->write_text(buffer);
    // The identifier's text is 36 characters, written into the caller's buffer, so `out` is valid
    // only while that buffer lives.
    out = std::string_view(buffer, 36);
    return true;
  }
  if (const std::string* text = text_of(r, field, graph_)) {
    out = *text;
    return true;
  }
  const json::Value* v = stored(r, field, key);
  // A stored number or other non-string is not turned into text.
  if (!v || !v->is_string()) return false;
  out = v->as_string();
  return true;
}

bool RecordReader::number(const RecordRef& r, RecordField field, std::string_view key, double& out) const {
  // When the graph holds the quantity array, it is indexed by the record's position; otherwise the
  // flow's decimal is converted. Either way a flow always has a number.
  if (field == RecordField::Quantity) {
    const double* quantities = graph_.flow_quantities();
    out = quantities ? quantities[r.position] : as<Flow>(r).quantity.to_f64();
    return true;
  }
  const json::Value* v = stored(r, field, key);
  // A stored string is not parsed here, even when it spells a number.
  if (!v || !v->is_number()) return false;
  out = v->to_f64();
  return true;
}

std::shared_ptr<const NumberColumn> attribute_number_column(const RecordReader& reader, RecordKind kind,
                                                            std::string_view key) {
  // The column is cached by the kind's number and `key`, and the lambda runs only when no column
  // exists yet. The builder is sized to the record count, so each position indexes its own slot.
  return reader.graph().attribute_columns().column<NumberColumn>(static_cast<uint8_t>(kind), key, [&] {
    NumberColumnBuilder column(record_count(reader.graph(), kind));
    each_attribute(reader.graph(), kind, key,
                   [&](const RecordRef& r, const json::Value* v) { column.add(r.position, v); });
    return column.finish();
  });
}

const Uuid* RecordReader::uuid(const RecordRef& r, RecordField field) const { return uuid_of(r, field); }

json::Value RecordReader::whole(const RecordRef& r) const { return record_item(r.kind, r.record, &graph_); }

std::optional<Decimal> record_field_decimal(const RecordReader& reader, const RecordRef& r, RecordField field,
                                            std::string_view key) {
  // Below 10^15 a decimal goes to the nearest double and back through that
  // double's shortest text unchanged but for trailing zeros: two decimals of
  // at most 15 digits never share a double.
  constexpr unsigned __int128 kFifteenDigits = 1'000'000'000'000'000;
  if (field == RecordField::Quantity) {
    const Decimal& q = as<Flow>(r).quantity;
    // A nonzero quantity with a mantissa below 10^15 is returned normalized. Zero and larger
    // mantissas take the member's double-or-text route instead.
    if (!q.is_zero() && q.mantissa() < kFifteenDigits) return q.normalized();
    return item_decimal(reader.member(r, field, key));
  }
  const json::Value* v = reader.stored(r, field, key);
  // With nothing stored, an attribute gives none, while another field reads its computed member.
  if (!v) return field == RecordField::Attribute ? std::nullopt : item_decimal(reader.member(r, field, key));
  // An exact integer becomes a decimal directly, without passing through a double.
  if (int64_t integer; exact_integer(*v, integer)) return Decimal::from_i64(integer);
  return item_decimal(*v);
}

void add_record_field(DecimalFold& fold, const RecordReader& reader, const RecordRef& r, RecordField field,
                      std::string_view key) {
  // The quantity column and integer attributes need no decimal when they
  // hold whole numbers.
  if (field == RecordField::Quantity) {
    const double* quantities = reader.graph().flow_quantities();
    // add_whole declines values it cannot take as whole numbers; those fall through to the decimal
    // path below.
    if (quantities && fold.add_whole(quantities[r.position])) return;
  } else if (const json::Value* v = reader.stored(r, field, key)) {
    // An integer attribute skips building a decimal at all.
    if (int64_t integer; exact_integer(*v, integer)) return fold.add_integer(integer);
  }
  if (auto d = record_field_decimal(reader, r, field, key)) fold.add(*d);
}

void add_item_field(DecimalFold& fold, const RecordReader& reader, const ItemRef& item, RecordField field,
                    std::string_view key) {
  if (const RecordRef* r = item.record()) return add_record_field(fold, reader, *r, field, key);
  // A JSON item is read by key alone, exactly as item_field_decimal would read it.
  const json::Value* v = item.value()->find(key);
  if (!v) return;
  if (auto d = item_decimal(*v)) fold.add(*d);
}

}  // namespace mq
