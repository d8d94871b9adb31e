// The order in which projections list model elements: by name, then by the
// text of the concept id, both byte-wise, sorted stably.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace mq::projection {

// The hyphenated lower-case hex text of a UUID orders exactly as its bytes,
// so the id part of the key compares the bytes.
template <class Element>
bool compare_by_key(const Element& a, const Element& b) {
  int by_name = std::string_view(a.name).compare(b.name);
  if (by_name != 0) return by_name < 0;
  return a.id < b.id;
}

inline bool compare_entities_by_key(const Entity& a, const Entity& b) { return compare_by_key(a, b); }

// The elements in key order; equal keys keep their given order.
template <class Element>
std::vector<const Element*> sorted_by_key(std::vector<const Element*> elements) {
  std::stable_sort(elements.begin(), elements.end(),
                   [](const Element* a, const Element* b) { return compare_by_key(*a, *b); });
  return elements;
}

// A graph's elements of one kind in key order.
inline std::vector<const Entity*> entity_order(const Graph& g) { return sorted_by_key(g.all_entities()); }
inline std::vector<const Resource*> resource_order(const Graph& g) { return sorted_by_key(g.all_resources()); }
inline std::vector<const Role*> role_order(const Graph& g) { return sorted_by_key(g.all_roles()); }
inline std::vector<const Policy*> policy_order(const Graph& g) { return sorted_by_key(g.all_policies()); }

}  // namespace mq::projection
