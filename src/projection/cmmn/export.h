// The graph as one CMMN 1.1 case, "model.cmmn".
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

namespace mq::projection::cmmn {

// Writes "model.cmmn" and returns that path; only the sink can refuse.
ExportResult<std::vector<std::string>> export_cmmn(const Graph& graph, const ExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::cmmn
