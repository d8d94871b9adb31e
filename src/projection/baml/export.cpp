/*
 * Runs the BAML export as a chain. It prepares the learning context from the request, requires the
 * authority environment, builds the capability, and renders and writes the project files. The
 * first failing step's error is returned, and the later steps do not run.
 */
#include "projection/baml/export.h"

#include "projection/artifact_files.h"
#include "projection/baml/model.h"
#include "projection/baml/render.h"

namespace mq::projection::baml {

ExportStatus export_baml(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink) {
  auto context = ai::prepare_ai_learning(graph, request.recipe_json, request.authority_config_json, request.model_ref,
                                         request.seed, request.created_at);
  if (!context) return unexpected(std::move(context).error());
  if (auto st = ai::require_authority_environment(*context, "baml"); !st) return st;
  auto capability = build_baml_capability(*context);
  if (!capability) return unexpected(std::move(capability).error());
  auto written = write_artifact_files(sink, baml_project_files(*capability));
  if (!written) return unexpected(std::move(written).error());
  return {};
}

}  // namespace mq::projection::baml
