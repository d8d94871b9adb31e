// The AI-learning dataset export: preparation, then the LLM, graph-ML and
// benchmark families that the recipe enables, into one artifact map.
#pragma once

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::ai {

// The families write under "llm_dataset/", "graph_dataset/" and "cep_eval/";
// the first failure ends the export with its text.
Status export_ai_learning(const Graph& graph, const AiExportRequest& request, projection::ArtifactMap& files);

}  // namespace mq::ai
