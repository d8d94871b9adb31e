// Reading one attribute of the records of a collection by position, for
// the builders of the graph's columns: from the cells the graph filed as
// the records were added (a few bytes per record, read in order) where the
// value is held there, else from the record's own attribute map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "evaluation/records_walk.h"
#include "graph/member_cells.h"

namespace mq {
namespace detail {

// A record holds few attributes: a scan that compares a key's text only
// when its length matches reads fewer bytes than a binary search.
constexpr size_t kScannedAttributes = 4;

// The attribute `key` of `members`, null when absent.
inline const json::Value* find_attribute(const AttributeMap& members, std::string_view key) {
  if (const AttributeMap::Items* run = members.run(); run && run->size() <= kScannedAttributes) {
    for (const auto& [name, value] : *run)
      if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) return &value;
    return nullptr;
  }
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

// The cells the graph files for `kind`; null for a kind with no attributes
// and for cells out of step with the records.
inline const MemberCells* cells_of(const Graph& graph, RecordKind kind) {
  switch (kind) {
    case RecordKind::Flow: return graph.flow_cells();
    case RecordKind::Entity: return graph.entity_cells();
    case RecordKind::EntityInstance: return graph.entity_instance_cells();
    case RecordKind::Resource: return graph.resource_cells();
    case RecordKind::ResourceInstance: return graph.instance_cells();
    case RecordKind::Relation: return nullptr;
  }
  return nullptr;
}

}  // namespace detail

// Attribute `key` of the record at a position of collection `kind` (null
// when the record has none): what RecordReader::stored gives for it.
// Builders ask for positions in ascending order, which a sparse column
// answers by walking forward; any other order searches it.
class AttributeAt {
 public:
  AttributeAt(const Graph& graph, RecordKind kind, std::string_view key) : graph_(graph), kind_(kind), key_(key) {
    const MemberCells* cells = detail::cells_of(graph, kind);
    filed_ = cells != nullptr;
    const MemberCells::Column* column = filed_ ? cells->column(key) : nullptr;
    if (!column) return;
    if (column->dense()) {
      filed_states_ = column->states().size();
      states_ = column->states().data();
      values_ = column->values().data();
    } else {
      blocks_ = column->blocks().data();
      block_count_ = column->blocks().size();
    }
  }

  // Inline for a cell that decides it: a builder calls this per record.
  [[gnu::always_inline]] const json::Value* operator()(size_t position) const {
    if (position < filed_states_) return decide(position, position);
    if (blocks_) return sparse_at(position);
    return filed_ ? nullptr : in_record(position);
  }

 private:
  // The record at `position`, whose cell holds `state` and, when Held,
  // `values[cell]` (a dense column's values end after its last Held cell,
  // so the value is reached only then).
  [[gnu::always_inline]] const json::Value* decide(size_t position, MemberCells::State state,
                                                   const json::Value* values, size_t cell) const {
    switch (state) {
      case MemberCells::State::Held: return values + cell;
      case MemberCells::State::Absent: return nullptr;
      case MemberCells::State::InRecord: break;
    }
    return in_record(position);
  }
  [[gnu::always_inline]] const json::Value* decide(size_t position, size_t cell) const {
    return decide(position, states_[cell], values_, cell);
  }

  // Out of line, so that a walk over a dense column keeps a small loop:
  // inlined, it slowed walks that read the records by about a tenth.
  // Walks a sparse column's blocks forward from the last position asked;
  // a position not after it searches the blocks again.
  [[gnu::noinline]] const json::Value* sparse_at(size_t position) const {
    if (asked_ && position <= *asked_) {
      const auto* found = std::lower_bound(blocks_, blocks_ + block_count_, position,
                                           [](const Block& b, size_t p) { return b.last < p; });
      block_ = static_cast<size_t>(found - blocks_);
      entry_ = 0;
    }
    asked_ = position;
    for (; block_ < block_count_; ++block_, entry_ = 0) {
      const Block& b = blocks_[block_];
      if (b.last < position) continue;
      const uint32_t* positions = b.positions.data();
      while (positions[entry_] < position) ++entry_;
      if (positions[entry_] != position) return nullptr;
      return decide(position, b.states[entry_], b.values.data(), entry_);
    }
    return nullptr;
  }

  [[gnu::noinline]] const json::Value* in_record(size_t position) const {
    const AttributeMap* members = record_attributes(record_at(graph_, kind_, position));
    return members ? detail::find_attribute(*members, key_) : nullptr;
  }

  const Graph& graph_;
  RecordKind kind_;
  std::string_view key_;
  bool filed_ = false;
  // A dense column's cells by position, positions from filed_states_ on
  // absent; or a sparse column's blocks, with the place the walk reached.
  using Block = MemberCells::Column::Block;
  const MemberCells::State* states_ = nullptr;
  size_t filed_states_ = 0;
  const json::Value* values_ = nullptr;
  const Block* blocks_ = nullptr;
  size_t block_count_ = 0;
  mutable size_t block_ = 0;
  mutable size_t entry_ = 0;
  mutable std::optional<size_t> asked_;
};

// The names the graph filed for the records of `kind`, when it filed one
// for each; else null.
inline const std::vector<TextColumn::Text>* filed_names(const Graph& graph, RecordKind kind) {
  const MemberCells* cells = detail::cells_of(graph, kind);
  const size_t n = record_count(graph, kind);
  if (!cells || cells->size() != n || cells->names().size() != n) return nullptr;
  return &cells->names();
}

namespace detail {

template <class T, class Visit>
void walk_attribute(const Graph::Map<T>& map, const AttributeAt& attribute, RecordKind kind, Visit& visit) {
  const size_t n = map.size();
  for (size_t i = 0; i < n; ++i) visit(RecordRef{kind, static_cast<uint32_t>(i), &map.at(i).second}, attribute(i));
  EvaluationWork::walk(n);
}

}  // namespace detail

// Calls visit(RecordRef, const json::Value* attribute) for every record of
// `kind` in order, with its attribute `key` (null when it has none). The
// walk itself reads no record: a visitor that reads one pays for it.
template <class Visit>
void each_attribute(const Graph& graph, RecordKind kind, std::string_view key, Visit&& visit) {
  const AttributeAt attribute(graph, kind, key);
  switch (kind) {
    case RecordKind::Flow: return detail::walk_attribute(graph.flows(), attribute, kind, visit);
    case RecordKind::Entity: return detail::walk_attribute(graph.entities(), attribute, kind, visit);
    case RecordKind::EntityInstance: return detail::walk_attribute(graph.entity_instances(), attribute, kind, visit);
    case RecordKind::Relation: return detail::walk_attribute(graph.relations(), attribute, kind, visit);
    case RecordKind::Resource: return detail::walk_attribute(graph.resources(), attribute, kind, visit);
    case RecordKind::ResourceInstance: return detail::walk_attribute(graph.instances(), attribute, kind, visit);
  }
}

}  // namespace mq
