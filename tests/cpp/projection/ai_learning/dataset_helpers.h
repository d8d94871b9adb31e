// One dataset family run on its own, as the export runs it: the model, its
// files, each written into the sink. The paths written, in order.
#pragma once

#include <string>
#include <vector>

#include "projection/ai_learning/model.h"
#include "projection/ai_learning/render.h"
#include "projection/artifact_files.h"

namespace mq::projection::ai_learning {

// Runs one family the way the export does. A failed build or a failed render returns that error
// unchanged, so nothing reaches the sink. Only when both succeed are the rendered files written,
// and the result is whatever write_artifact_files returns.
template <class Dataset>
ExportResult<std::vector<std::string>> write_family(const ai::AiLearningContext& c, ExportResult<Dataset> dataset,
                                                    ExportResult<ArtifactFiles> (*render)(const ai::AiLearningContext&,
                                                                                          const Dataset&),
                                                    ArtifactSink& sink) {
  // Checked before render, because dereferencing an error result to pass it on would be undefined.
  if (!dataset) return unexpected(std::move(dataset).error());
  auto files = render(c, *dataset);
  // The same rule holds for the render result: an error here returns before write_artifact_files
  // is called.
  if (!files) return unexpected(std::move(files).error());
  return write_artifact_files(sink, *files);
}

inline ExportResult<std::vector<std::string>> generate_llm_dataset(const ai::AiLearningContext& c, ArtifactSink& sink) {
  return write_family(c, build_llm_dataset(c), &render_llm_dataset, sink);
}

inline ExportResult<std::vector<std::string>> generate_graph_ml_dataset(const ai::AiLearningContext& c,
                                                                        ArtifactSink& sink) {
  return write_family(c, build_graph_ml_dataset(c), &render_graph_ml_dataset, sink);
}

inline ExportResult<std::vector<std::string>> generate_cep_eval_dataset(const ai::AiLearningContext& c,
                                                                        ArtifactSink& sink) {
  // The CEP evaluation family is built and rendered by the benchmark builder and renderer.
  return write_family(c, build_benchmark_dataset(c), &render_benchmark_dataset, sink);
}

}  // namespace mq::projection::ai_learning
