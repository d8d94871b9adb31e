#include "evaluation/key_column.h"

#include <array>
#include <cstdint>
#include <vector>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/group_key_numbers.h"
#include "evaluation/key_numbers.h"

namespace mq {
namespace {

// Group keys of an attribute (absent: null), numbered by their group-key
// text. An array or an object is no key: the column is then not grouped.
void attribute_keys(const Graph& graph, RecordKind kind, std::string_view key, KeyColumn& column) {
  // Views of the cells' and records' texts, which outlive the build.
  GroupKeyNumbers numbers(4 * uint64_t{record_count(graph, kind)} + 1024);
  const json::Value null;
  each_attribute(graph, kind, key, [&](const RecordRef&, const json::Value* v) {
    if (!column.grouped) return;
    if (v && v->is_string()) {
      column.keys.push_back(numbers.text(v->as_string()));
      return;
    }
    column.regular = false;
    const uint32_t number = numbers.scalar(v ? *v : null);
    if (number == GroupKeyNumbers::kNone) column.grouped = false;
    else column.keys.push_back(number);
  });
  column.distinct = numbers.size();
}

// A flow's end is keyed by its entity's position among the entities,
// which the graph files with each flow: numbering them reads one array
// instead of hashing each identifier. An end that names no entity in the
// graph is numbered by its identifier. A position stands for one
// identifier, so this is the identifiers' numbering, read off the graph.
void flow_end_keys(const Graph& graph, RecordField field, KeyColumn& column) {
  const bool to = field == RecordField::ToEntity;
  const std::vector<uint32_t>& slots = to ? graph.flow_target_slots() : graph.flow_source_slots();
  std::vector<uint32_t> number_of_slot(graph.entity_count(), UINT32_MAX);
  FirstSightNumbers<Uuid, UuidKeyHash> unplaced;
  std::vector<uint32_t> number_of_unplaced;
  uint32_t next = 0;
  for (size_t p = 0; p < slots.size(); ++p) {
    uint32_t* number;
    if (slots[p] != PositionLists::kNoSlot) {
      number = &number_of_slot[slots[p]];
    } else {
      const Flow& f = graph.flows().at(p).second;
      const uint32_t u = unplaced.number(to ? f.to_id : f.from_id);
      if (u == number_of_unplaced.size()) number_of_unplaced.push_back(UINT32_MAX);
      number = &number_of_unplaced[u];
    }
    if (*number == UINT32_MAX) *number = next++;
    column.keys.push_back(*number);
  }
  column.distinct = next;
}

KeyColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  const RecordField field = record_field(kind, key);
  KeyColumn column;
  column.keys.reserve(record_count(reader.graph(), kind));
  if (field == RecordField::Attribute) {
    attribute_keys(reader.graph(), kind, key, column);
    if (!column.grouped) column.keys = {};
    return column;
  }
  if (kind == RecordKind::Flow && (field == RecordField::FromEntity || field == RecordField::ToEntity) &&
      reader.graph().flow_target_slots().size() == reader.graph().flow_count()) {
    flow_end_keys(reader.graph(), field, column);
    return column;
  }
  // Views of the records' own texts, which outlive the build: an
  // identifier, the one text a reader writes into the buffer, is read first.
  GroupKeyNumbers numbers;
  each_record_loading_ahead(reader.graph(), kind, [&](const RecordRef& r) {
    uint32_t number;
    if (const Uuid* id = reader.uuid(r, field)) {
      number = numbers.identifier(*id);
    } else {
      std::array<char, 36> buffer;
      std::string_view text;
      if (!reader.text(r, field, key, buffer.data(), text)) return column.regular = false;
      number = numbers.text(text);
    }
    column.keys.push_back(number);
    return true;
  });
  column.distinct = numbers.size();
  if (!column.regular) {
    column.grouped = false;
    column.keys = {};
  }
  return column;
}

}  // namespace

std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key) {
  return reader.graph().attribute_columns().column<KeyColumn>(static_cast<uint8_t>(kind), key,
                                                              [&] { return build(reader, kind, key); });
}

}  // namespace mq
