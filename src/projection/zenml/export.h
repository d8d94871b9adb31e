// The ZenML generator: the learning context made into a pipeline package.
#pragma once

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::zenml {

// Preparation, the environment requirement, the reserved-name and
// decisive-case checks, then the six files into the sink.
ExportStatus export_zenml(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::zenml
