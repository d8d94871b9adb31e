// What a Lean 4 package states about a graph: unique identifiers for its
// entities, roles and resources, the shared scale, the flows and relations
// as rows, and every policy decided or left as an obligation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "projection/lean/policies.h"
#include "projection/lean/rows.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::lean {

struct LeanPackage {
  std::vector<std::string> entity_ids;    // entity order
  std::vector<std::string> role_ids;      // role order
  std::vector<std::string> resource_ids;  // resource order
  uint32_t scale = 0;                     // the largest scale of any quantity
  std::vector<LeanFlow> flows;            // in compare_lean_flows order
  std::vector<LeanRelation> relations;    // in compare_lean_relations order
  bool has_flow_domain = false;           // some entity and some resource
  std::vector<LeanPolicy> policies;       // policy order
};

// Fails on a flow or relation that names an unknown element, or on a flow
// quantity the shared scale cannot hold.
ExportResult<LeanPackage> build_lean_package(const Graph& graph);

}  // namespace mq::projection::lean
