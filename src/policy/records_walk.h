// RecordCollection::each: the walk over one graph map, in insertion order.
#pragma once

#include "graph/graph.h"
#include "policy/records.h"

namespace mq {
namespace detail {

// Visits the entries in index order, tagging each with kind and its index. It stops and returns
// false the first time visit returns false.
template <class T, class Visit>
bool walk_records(const Graph::Map<T>& map, RecordKind kind, Visit& visit) {
  const size_t n = map.size();
  for (size_t i = 0; i < n; ++i)
    if (!visit(RecordRef{kind, static_cast<uint32_t>(i), &map.at(i).second})) return false;
  return true;
}

}  // namespace detail

// Picks the graph map by kind. Only entity instances are filtered, and only when entity_type is
// set. A skipped instance still uses up its index, so a RecordRef's index is its position in the
// map. The walk returns true only if every visit returned true.
template <class Visit>
bool RecordCollection::each(const Graph& graph, Visit&& visit) const {
  switch (kind) {
    case RecordKind::Flow: return detail::walk_records(graph.flows(), kind, visit);
    case RecordKind::Entity: return detail::walk_records(graph.entities(), kind, visit);
    case RecordKind::Relation: return detail::walk_records(graph.relations(), kind, visit);
    case RecordKind::Resource: return detail::walk_records(graph.resources(), kind, visit);
    case RecordKind::ResourceInstance: return detail::walk_records(graph.instances(), kind, visit);
    case RecordKind::EntityInstance: {
      const auto& map = graph.entity_instances();
      const size_t n = map.size();
      for (size_t i = 0; i < n; ++i) {
        const Instance& instance = map.at(i).second;
        if (entity_type && instance.entity_type != *entity_type) continue;
        if (!visit(RecordRef{kind, static_cast<uint32_t>(i), &instance})) return false;
      }
      return true;
    }
  }
  // Reached only for a kind outside the listed enumerators.
  return true;
}

}  // namespace mq
