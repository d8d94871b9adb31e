// The Lean 4 package of a graph: closed inductive types for its entities,
// roles and resources, its flows and relations as data, and every policy as
// a decided proposition or a documented proof obligation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "support/expected.h"

namespace mq::projection::lean {

// (path, contents) of the nine files, in writing order: lean-toolchain,
// lakefile.toml, README.md, Marrowquill.lean, Marrowquill/Types.lean,
// Marrowquill/Model.lean, Marrowquill/Policies.lean, Obligations.lean,
// Obligations/Stubs.lean. Fails on a flow or relation that names an unknown
// element, or on a flow quantity the shared scale cannot hold.
Expected<std::vector<std::pair<std::string, std::string>>> lean_package_files(const Graph& graph,
                                                                              std::string_view model_ref,
                                                                              std::string_view created);

}  // namespace mq::projection::lean
