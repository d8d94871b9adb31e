// RecordCollection::each: the walk over one graph map, in insertion order.
#pragma once

#include "graph/graph.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/records.h"

namespace mq {
namespace detail {

// A record's attributes live apart from it; reading them a few records
// ahead hides the wait for memory that a walk would otherwise meet at
// every record.
constexpr size_t kPrefetchAhead = 24;

inline void prefetch_members(const AttributeMap& members) {
  if (!members.empty()) __builtin_prefetch(&*members.begin());
}
inline void prefetch_record(const Flow& f) { prefetch_members(f.attributes); }
inline void prefetch_record(const Entity& e) {
  prefetch_members(e.attributes);
  __builtin_prefetch(e.name.data());
}
inline void prefetch_record(const Resource& r) {
  prefetch_members(r.attributes);
  __builtin_prefetch(r.name.data());
}
inline void prefetch_record(const ResourceInstance& i) { prefetch_members(i.attributes); }
inline void prefetch_record(const Instance& i) { prefetch_members(i.fields); }
inline void prefetch_record(const Relation&) {}

template <class T, class Visit>
bool walk_records(const Graph::Map<T>& map, RecordKind kind, Visit& visit, bool prefetch) {
  const size_t n = map.size();
  for (size_t i = 0; i < n; ++i) {
    if (prefetch && i + kPrefetchAhead < n) prefetch_record(map.at(i + kPrefetchAhead).second);
    if (!visit(RecordRef{kind, static_cast<uint32_t>(i), &map.at(i).second})) {
      EvaluationWork::walk(i + 1);
      return false;
    }
  }
  EvaluationWork::walk(n);
  return true;
}

}  // namespace detail

// Calls visit(RecordRef) for every record of `kind` in order while it
// returns true, the record a few places on starting to load (its first two
// lines): for walks that read a member the record holds itself, among its
// first fields (an identifier, a name), which measured faster than leaving
// the records to the processor's own fetching.
template <class Visit>
void each_record_loading_ahead(const Graph& graph, RecordKind kind, Visit&& visit) {
  constexpr size_t kAhead = 32;
  const size_t n = record_count(graph, kind);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* ahead = static_cast<const char*>(record_at(graph, kind, i + kAhead).record);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    if (!visit(record_at(graph, kind, i))) {
      EvaluationWork::walk(i + 1);
      return;
    }
  }
  EvaluationWork::walk(n);
}

template <class Visit>
bool RecordCollection::each(const Graph& graph, Visit&& visit, bool prefetch) const {
  switch (kind) {
    case RecordKind::Flow: return detail::walk_records(graph.flows(), kind, visit, prefetch);
    case RecordKind::Entity: return detail::walk_records(graph.entities(), kind, visit, prefetch);
    case RecordKind::Relation: return detail::walk_records(graph.relations(), kind, visit, prefetch);
    case RecordKind::Resource: return detail::walk_records(graph.resources(), kind, visit, prefetch);
    case RecordKind::ResourceInstance: return detail::walk_records(graph.instances(), kind, visit, prefetch);
    case RecordKind::EntityInstance: {
      const auto& map = graph.entity_instances();
      const size_t n = map.size();
      for (size_t i = 0; i < n; ++i) {
        if (prefetch && i + detail::kPrefetchAhead < n) detail::prefetch_record(map.at(i + detail::kPrefetchAhead).second);
        const Instance& instance = map.at(i).second;
        if (entity_type && instance.entity_type != *entity_type) continue;
        if (!visit(RecordRef{kind, static_cast<uint32_t>(i), &instance})) {
          EvaluationWork::walk(i + 1);
          return false;
        }
      }
      EvaluationWork::walk(n);
      return true;
    }
  }
  return true;
}

}  // namespace mq
