// Finding the mapping or projection declarations for one target format.
#pragma once

#include <vector>

#include "graph/graph.h"
#include "graph/mapping.h"

namespace mq {

// The declarations for `target`, in the graph's insertion order.
std::vector<const Projection*> contracts_for_target(const Graph::Map<Projection>& projections, TargetFormat target);
std::vector<const Mapping*> contracts_for_target(const Graph::Map<Mapping>& mappings, TargetFormat target);

// The rule in a declaration that applies to one element: contract_rules.h.

}  // namespace mq
