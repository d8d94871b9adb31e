// The graph collections a policy walks, one row per kind of record: the
// collection's name, the name an aggregation's filter gives each item, and
// the members an item holds before the record's attributes. Collection
// resolution, implicit item names, the member-name lookup and item building
// all read these rows, so a kind's facts are written once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "evaluation/records.h"
#include "graph/elements.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

class Graph;

// What a member's value is: an identifier (spelled as text afresh by each
// reader), a text the record (or, for a role's name, the graph) holds, or
// another value (a number, a unit, a list of names).
enum class MemberType : uint8_t { Identifier, Text, Other };

// A member every item of a kind holds (or may hold) ahead of its attributes.
// One accessor is set, by the member's type; each gives none (null) when
// this record has no such member. `graph` is read only by members that
// name other elements (an entity's roles, a relation's roles); builders
// without a graph pass null for the others.
struct RecordMember {
  std::string_view name;
  RecordField field;
  const Uuid* (*identifier)(const void* record) = nullptr;
  const std::string* (*text)(const void* record, const Graph* graph) = nullptr;
  std::optional<json::Value> (*other)(const void* record, const Graph* graph) = nullptr;

  MemberType type() const {
    return identifier ? MemberType::Identifier : text ? MemberType::Text : MemberType::Other;
  }
  // The member's value as an item holds it, an identifier as its text.
  std::optional<json::Value> value(const void* record, const Graph* graph) const;
};

struct RecordKindRow {
  RecordKind kind;
  std::string_view collection;  // the collection variable's name
  std::string_view item_name;   // what an aggregation's filter calls an item
  std::span<const RecordMember> members;  // in the order an item is filled
  // The record's attributes (an entity instance's fields); null for a kind
  // whose items carry none.
  const AttributeMap* (*attributes)(const void* record);
};

// Every row, in RecordKind order.
std::span<const RecordKindRow> record_kind_rows();
const RecordKindRow& record_kind_row(RecordKind kind);

// The row a collection name selects: a row's collection name exactly, or
// the typed entity-instance form (the prefix and a type); none otherwise.
const RecordKindRow* collection_row(std::string_view name);

// The member of `kind` named `key`; none for an attribute's key.
const RecordMember* record_member(RecordKind kind, std::string_view key);
// The member of `kind` kept as `field`; none for Attribute and Absent, and
// for a field the kind has no member of. Read per record: a table lookup.
const RecordMember* record_member(RecordKind kind, RecordField field);

// The item of one record: the row's members, then each attribute whose key
// no member holds (an attribute never replaces a member).
json::Value record_item(RecordKind kind, const void* record, const Graph* graph);

}  // namespace mq
