// The graph collections a policy walks, read where the graph keeps them:
// a record's member is what the collection's item (reference/collections.h) holds
// under that key, found without building the item or copying its
// attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graph/attribute_map.h"
#include "policy/expression.h"
#include "support/decimal.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

class Graph;
struct NumberColumn;

enum class RecordKind : uint8_t { Flow, Entity, EntityInstance, Relation, Resource, ResourceInstance };

// One element of a graph collection: its kind, its position in the
// collection's map and the record itself.
struct RecordRef {
  RecordKind kind = RecordKind::Flow;
  uint32_t position = 0;
  const void* record = nullptr;
};

// One item a walk meets: a record of a graph collection, read in place, or
// a JSON value (an array literal's element, a grouped item). Every reader
// below takes either alike, so a walk is written once for any item.
class ItemRef {
 public:
  ItemRef(const RecordRef& record) : record_(record) {}
  ItemRef(const json::Value& value) : value_(&value) {}

  // The record; null for a JSON value.
  const RecordRef* record() const { return value_ ? nullptr : &record_; }
  // The JSON value; null for a record.
  const json::Value* value() const { return value_; }
  // The record's position in its collection (where the graph's columns
  // hold its members); none for a JSON value.
  std::optional<uint32_t> position() const {
    if (value_) return std::nullopt;
    return record_.position;
  }

 private:
  RecordRef record_;
  const json::Value* value_ = nullptr;
};

// Where an item keeps a member, decided once per key and kind.
enum class RecordField : uint8_t {
  Id, Name, Namespace, FromEntity, ToEntity, Resource, Quantity, Entity, EntityType, Predicate,
  SubjectRole, ObjectRole, Via, Unit, Roles, Attribute, Absent,
};
RecordField record_field(RecordKind kind, std::string_view key);

// A graph collection named by a collection expression; none for an array
// literal, an unknown name or any other expression (resolve_collection
// reports those).
struct RecordCollection {
  RecordKind kind = RecordKind::Flow;
  std::optional<std::string> entity_type;  // "entity_instances:<type>"

  static std::optional<RecordCollection> of(const Expression& collection);

  // Whether a record of the collection's kind belongs to it (an entity
  // instance of another type does not).
  bool contains(const RecordRef& r) const;

  // Calls visit(RecordRef) for each element in collection order while it
  // returns true; false when a visit stopped the walk. `prefetch`: the
  // visits read the records' attributes, which are then fetched ahead.
  template <class Visit>
  bool each(const Graph& graph, Visit&& visit, bool prefetch = true) const;
};

// Reading members of records of one graph.
class RecordReader {
 public:
  explicit RecordReader(const Graph& graph) : graph_(graph) {}

  // The item's member (null when it has none), as a value of its own.
  json::Value member(const RecordRef& r, RecordField field, std::string_view key) const;
  // The member where the record stores it (an attribute or field), else null:
  // members computed from the record are not stored.
  const json::Value* stored(const RecordRef& r, RecordField field, std::string_view key) const;
  // The member as text when it is one, into `buffer` (36 bytes) for an
  // identifier; false when the member is no text.
  bool text(const RecordRef& r, RecordField field, std::string_view key, char* buffer, std::string_view& out) const;
  // The member as folding reads a number (JSON numbers through to_f64),
  // false when it is no number.
  bool number(const RecordRef& r, RecordField field, std::string_view key, double& out) const;
  // The whole item.
  json::Value whole(const RecordRef& r) const;
  // The identifier the member spells, for the members that are identifiers.
  const Uuid* uuid(const RecordRef& r, RecordField field) const;

  // The same of any item: a record as above (its member's place `field`),
  // a JSON value by the member's key alone. A JSON value's members are
  // values of their own: none is an identifier.
  json::Value member(const ItemRef& item, RecordField field, std::string_view key) const {
    if (const RecordRef* r = item.record()) return member(*r, field, key);
    const json::Value* m = item.value()->find(key);
    return m ? *m : json::Value();
  }
  const json::Value* stored(const ItemRef& item, RecordField field, std::string_view key) const {
    if (const RecordRef* r = item.record()) return stored(*r, field, key);
    return item.value()->find(key);
  }
  bool text(const ItemRef& item, RecordField field, std::string_view key, char* buffer, std::string_view& out) const {
    if (const RecordRef* r = item.record()) return text(*r, field, key, buffer, out);
    const json::Value* m = item.value()->find(key);
    if (!m || !m->is_string()) return false;
    out = m->as_string();
    return true;
  }
  bool number(const ItemRef& item, RecordField field, std::string_view key, double& out) const {
    if (const RecordRef* r = item.record()) return number(*r, field, key, out);
    const json::Value* m = item.value()->find(key);
    if (!m || !m->is_number()) return false;
    out = m->to_f64();
    return true;
  }
  json::Value whole(const ItemRef& item) const {
    if (const RecordRef* r = item.record()) return whole(*r);
    return *item.value();
  }
  const Uuid* uuid(const ItemRef& item, RecordField field) const {
    if (const RecordRef* r = item.record()) return uuid(*r, field);
    return nullptr;
  }

  const Graph& graph() const { return graph_; }

 private:
  const Graph& graph_;
};

// How many records the graph keeps of `kind`, and the one at `position`
// (below that count) of the kind's map.
size_t record_count(const Graph& graph, RecordKind kind);
RecordRef record_at(const Graph& graph, RecordKind kind, size_t position);
// The record's attribute map (an entity instance's fields); null for a
// kind that keeps none.
const AttributeMap* record_attributes(const RecordRef& r);

// A decimal as an aggregation reads a member (item_field_decimal), without
// the detour through text where that gives the same decimal: a flow's
// quantity of at most 15 digits, an integer of magnitude at most 2^53.
std::optional<Decimal> record_field_decimal(const RecordReader& reader, const RecordRef& r, RecordField field,
                                            std::string_view key);

// The graph's column of attribute `key` over every record of `kind`, as
// number() reads each record's attribute; built on first use.
std::shared_ptr<const NumberColumn> attribute_number_column(const RecordReader& reader, RecordKind kind,
                                                            std::string_view key);

class DecimalFold;

// record_field_decimal's value added to the fold, when there is one.
void add_record_field(DecimalFold& fold, const RecordReader& reader, const RecordRef& r, RecordField field,
                      std::string_view key);
// The same of any item: a JSON value's member as item_field_decimal reads
// it (`field` is read only for a record).
void add_item_field(DecimalFold& fold, const RecordReader& reader, const ItemRef& item, RecordField field,
                    std::string_view key);

}  // namespace mq

#include "evaluation/records_walk.h"
