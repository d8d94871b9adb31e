/*
 * Runs the DSPy export as a chain: prepare the learning context, require the authority
 * environment, build the capability, render the program files, write them to the sink. The first
 * failing step returns its error and the chain stops, so the sink receives nothing unless every
 * step before the write succeeded.
 */
#include "projection/dspy/export.h"

#include "projection/artifact_files.h"
#include "projection/dspy/model.h"
#include "projection/dspy/render.h"

namespace mq::projection::dspy {

ExportStatus export_dspy(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink) {
  auto context = ai::prepare_ai_learning(graph, request.recipe_json, request.authority_config_json, request.model_ref,
                                         request.seed, request.created_at);
  if (!context) return unexpected(std::move(context).error());
  // The environment failure is returned as it is.
  if (auto st = ai::require_authority_environment(*context, "dspy"); !st) return st;
  auto capability = build_dspy_capability(*context);
  if (!capability) return unexpected(std::move(capability).error());
  auto files = dspy_program_files(*capability);
  if (!files) return unexpected(std::move(files).error());
  auto written = write_artifact_files(sink, *files);
  if (!written) return unexpected(std::move(written).error());
  return {};
}

}  // namespace mq::projection::dspy
