// The graph as one BPMN 2.0 process, "model.bpmn".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "projection/export_request.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::bpmn {

// Writes "model.bpmn" and returns that path; fails with a dangling
// reference's message or the sink's.
ExportResult<std::vector<std::string>> export_bpmn(const Graph& graph, const ExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::bpmn
