// The BAML generator: the learning context made into a BAML project.
#pragma once

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::baml {

// Preparation, the environment requirement, the capability, and the five
// files into the sink.
ExportStatus export_baml(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::baml
