/*
 * Picks out the mapping or projection declarations whose target format equals the one asked,
 * through one template that walks the map in its own order and returns pointers to its elements;
 * no match gives an empty vector.
 */
#include "graph/contract_lookup.h"

namespace mq {
namespace {

template <class Declaration>
std::vector<const Declaration*> for_target(const Graph::Map<Declaration>& declarations, TargetFormat target) {
  std::vector<const Declaration*> out;
  for (const auto& [id, declaration] : declarations) {
    if (declaration.target_format == target) out.push_back(&declaration);
  }
  return out;
}

}  // namespace

std::vector<const Projection*> contracts_for_target(const Graph::Map<Projection>& projections, TargetFormat target) {
  return for_target(projections, target);
}

std::vector<const Mapping*> contracts_for_target(const Graph::Map<Mapping>& mappings, TargetFormat target) {
  return for_target(mappings, target);
}

}  // namespace mq
