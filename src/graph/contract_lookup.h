// Finding the mapping or projection declaration, and the rule in it, that
// applies to one element for one target format.
#pragma once

#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "graph/mapping.h"

namespace mq {

// The declarations for `target`, in the graph's insertion order.
std::vector<const Projection*> contracts_for_target(const Graph::Map<Projection>& projections, TargetFormat target);
std::vector<const Mapping*> contracts_for_target(const Graph::Map<Mapping>& mappings, TargetFormat target);

// The first rule whose kind word equals `kind` ignoring ASCII case and
// whose element name equals `name` byte for byte; null when none.
const MappingRule* find_contract_rule(const std::vector<MappingRule>& rules, std::string_view kind,
                                      std::string_view name);
const ProjectionOverride* find_contract_rule(const std::vector<ProjectionOverride>& overrides,
                                             std::string_view kind, std::string_view name);
// find_contract_rule with the kind word "Entity".
const ProjectionOverride* find_entity_rule(const std::vector<ProjectionOverride>& overrides, std::string_view name);

}  // namespace mq
