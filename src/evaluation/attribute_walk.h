// A walk over the records of a collection reading one attribute of each,
// for the builders of the graph's columns. It reads nothing else of a
// record and fetches nothing ahead: measured on graphs just built, fetches
// ahead only held back the lines the walk reads, which the processor
// brings in order by itself.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "evaluation/records_walk.h"

namespace mq {
namespace detail {

// A record holds few attributes: a scan that compares a key's text only
// when its length matches reads fewer bytes than a binary search.
constexpr size_t kScannedAttributes = 4;

// The attribute `key` of `members`, null when absent.
inline const json::Value* find_attribute(const AttributeMap& members, std::string_view key) {
  if (members.size() <= kScannedAttributes) {
    for (const auto& [name, value] : members)
      if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) return &value;
    return nullptr;
  }
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

inline const AttributeMap* members_of(const Flow& f) { return &f.attributes; }
inline const AttributeMap* members_of(const Entity& e) { return &e.attributes; }
inline const AttributeMap* members_of(const Resource& r) { return &r.attributes; }
inline const AttributeMap* members_of(const ResourceInstance& i) { return &i.attributes; }
inline const AttributeMap* members_of(const Instance& i) { return &i.fields; }
inline const AttributeMap* members_of(const Relation&) { return nullptr; }

template <class T, class Visit>
void walk_attribute(const Graph::Map<T>& map, RecordKind kind, std::string_view key, Visit& visit) {
  const size_t n = map.size();
  for (size_t i = 0; i < n; ++i) {
    const T& record = map.at(i).second;
    const json::Value* value = nullptr;
    if (const AttributeMap* members = members_of(record)) value = find_attribute(*members, key);
    visit(RecordRef{kind, static_cast<uint32_t>(i), &record}, value);
  }
}

template <class T, class Visit>
void walk_members(const Graph::Map<T>& map, Visit& visit) {
  const size_t n = map.size();
  for (size_t i = 0; i < n; ++i) visit(static_cast<uint32_t>(i), members_of(map.at(i).second));
}

}  // namespace detail

// Calls visit(RecordRef, const json::Value* attribute) for every record of
// `kind` in order, with its attribute `key` where it keeps it (null when it
// keeps none): what RecordReader::stored gives for an attribute.
template <class Visit>
void each_attribute(const Graph& graph, RecordKind kind, std::string_view key, Visit&& visit) {
  switch (kind) {
    case RecordKind::Flow: return detail::walk_attribute(graph.flows(), kind, key, visit);
    case RecordKind::Entity: return detail::walk_attribute(graph.entities(), kind, key, visit);
    case RecordKind::EntityInstance: return detail::walk_attribute(graph.entity_instances(), kind, key, visit);
    case RecordKind::Relation: return detail::walk_attribute(graph.relations(), kind, key, visit);
    case RecordKind::Resource: return detail::walk_attribute(graph.resources(), kind, key, visit);
    case RecordKind::ResourceInstance: return detail::walk_attribute(graph.instances(), kind, key, visit);
  }
}

// Calls visit(position, const AttributeMap* members) for every record of
// `kind` in order, with the map its attributes are kept in (null for a kind
// that keeps none): for a walk that reads several attributes of each.
template <class Visit>
void each_attribute_map(const Graph& graph, RecordKind kind, Visit&& visit) {
  switch (kind) {
    case RecordKind::Flow: return detail::walk_members(graph.flows(), visit);
    case RecordKind::Entity: return detail::walk_members(graph.entities(), visit);
    case RecordKind::EntityInstance: return detail::walk_members(graph.entity_instances(), visit);
    case RecordKind::Relation: return detail::walk_members(graph.relations(), visit);
    case RecordKind::Resource: return detail::walk_members(graph.resources(), visit);
    case RecordKind::ResourceInstance: return detail::walk_members(graph.instances(), visit);
  }
}

}  // namespace mq
