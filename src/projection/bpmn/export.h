// The graph as one BPMN 2.0 process, "model.bpmn".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::projection::bpmn {

// Writes "model.bpmn" and returns that path; fails with a dangling
// reference's message or the sink's.
Expected<std::vector<std::string>> export_bpmn(const Graph& graph, std::string_view model_ref,
                                               const std::optional<std::string>& created_at, ArtifactSink& sink);

}  // namespace mq::projection::bpmn
