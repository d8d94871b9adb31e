// The texts of the AI-learning datasets: JSONL records, JSON and CSV data,
// manifests and reports, each family as its files in writing order.
#pragma once

#include <string>
#include <string_view>

#include "projection/ai_context.h"
#include "projection/ai_learning/model.h"
#include "projection/artifact_files.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::ai_learning {

// The three split files, the manifest and the three reports.
ExportResult<ArtifactFiles> render_llm_dataset(const ai::AiLearningContext& context, const LlmDataset& dataset);

// Graph, nodes and edges (JSON and CSV), labels, masks, samples, the
// manifest and the three reports.
ExportResult<ArtifactFiles> render_graph_ml_dataset(const ai::AiLearningContext& context, const GraphMlDataset& dataset);

// Each accepted case with its answer key, the fixed vocabulary documents,
// the manifest and the three reports.
ExportResult<ArtifactFiles> render_benchmark_dataset(const ai::AiLearningContext& context,
                                                     const BenchmarkValidation& validation);

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote, a line
// feed or a carriage return.
std::string csv_field(std::string_view text);

}  // namespace mq::projection::ai_learning
