/*
 * Turns a graph and an export request into a ZenML pipeline package written into an artifact sink.
 * export_zenml prepares the learning context, and the helper then checks it before building the
 * pipeline description and rendering its files. Each stage returns its error at once, so a failed
 * check leaves the sink untouched.
 */
#include "projection/zenml/export.h"

#include "projection/artifact_files.h"
#include "projection/program_inputs.h"
#include "projection/zenml/model.h"
#include "projection/zenml/render.h"

namespace mq::projection::zenml {

namespace {

// The environment requirement, the reserved-name and decisive-case checks,
// then the six files into the sink; returns the paths in write order.
ExportResult<std::vector<std::string>> render_zenml_pipeline(const ai::AiLearningContext& context,
                                                             projection::ArtifactSink& sink) {
  const auto& settings = context.recipe.projections.zenml;
  if (auto st = ai::require_authority_environment(context, "zenml"); !st) return unexpected(std::move(st).error());
  if (auto st = check_zenml_pipeline_name(settings.pipeline_name); !st) return unexpected(std::move(st).error());
  // This is checked before anything is built, so a context without a decisive case fails with its
  // own error instead of producing a package.
  if (!ai::has_decisive_case(context, settings.include_unknown))
    return unexpected(ai::no_decisive_case("zenml"));
  auto files = zenml_package_files(build_zenml_pipeline(context));
  if (!files) return unexpected(std::move(files).error());
  return write_artifact_files(sink, *files);
}

}  // namespace

ExportStatus export_zenml(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink) {
  auto context = ai::prepare_ai_learning(graph, request.recipe_json, request.authority_config_json, request.model_ref,
                                         request.seed, request.created_at);
  if (!context) return unexpected(std::move(context).error());
  auto written = render_zenml_pipeline(*context, sink);
  if (!written) return unexpected(std::move(written).error());
  // The paths returned by the helper are dropped here. Callers learn only success or the first
  // error.
  return {};
}

}  // namespace mq::projection::zenml
