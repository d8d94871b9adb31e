// The AI-learning dataset export: preparation, then the LLM, graph-ML and
// benchmark families that the recipe enables, into one sink.
#pragma once

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::ai_learning {

// The families write under "llm_dataset/", "graph_dataset/" and "cep_eval/";
// the first failure ends the export with its error.
ExportStatus export_ai_learning(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink);

}  // namespace mq::projection::ai_learning
