// The graph as one ArchiMate 3.0 Model Exchange File, "model.xml".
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

namespace mq::projection::archimate {

// Writes "model.xml" and returns that path; fails with the model builder's,
// the checks' or the sink's message.
ExportResult<std::vector<std::string>> export_archimate(const Graph& graph,
                                                        const ExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::archimate
