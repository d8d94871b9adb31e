// The graph as one CMMN 1.1 case, "model.cmmn".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::projection::cmmn {

// Writes "model.cmmn" and returns that path; only the sink can refuse.
Expected<std::vector<std::string>> export_cmmn(const Graph& graph, std::string_view model_ref,
                                               const std::optional<std::string>& created_at, ArtifactSink& sink);

}  // namespace mq::projection::cmmn
