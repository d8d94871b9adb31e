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
#include "projection/artifact_files.h"
#include "projection/artifact_sink.h"
#include "projection/export_request.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::lean {

// (path, contents) of the nine files, in writing order: lean-toolchain,
// lakefile.toml, README.md, Marrowquill.lean, Marrowquill/Types.lean,
// Marrowquill/Model.lean, Marrowquill/Policies.lean, Obligations.lean,
// Obligations/Stubs.lean. Fails on a flow or relation that names an unknown
// element, or on a flow quantity the shared scale cannot hold.
ExportResult<ArtifactFiles> lean_package_files(const Graph& graph, std::string_view model_ref, std::string_view created);

// Builds the package (created_at, or the current time) and writes its files
// into the sink in order; nothing is written when the build fails. The
// paths written.
ExportResult<std::vector<std::string>> export_lean(const Graph& graph, const ExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::lean
