/*
 * Prepares one shared learning context from the graph and the request, then exports each family
 * the recipe enables, always in the order LLM, graph-ML, benchmark, each through export_family.
 */
#include "projection/ai_learning/export.h"

#include <string_view>
#include <utility>

#include "projection/ai_learning/model.h"
#include "projection/ai_learning/render.h"
#include "projection/artifact_files.h"

namespace mq::projection::ai_learning {

namespace {

// A family's model, its files, then each written under the family's prefix.
template <class Build, class Render>
ExportStatus export_family(const ai::AiLearningContext& context, std::string_view prefix, Build build, Render render,
                           ArtifactSink& sink) {
  // An error from build or render stops the family before any of its files is written. A sink
  // write error stops it after the family's earlier files are already written.
  auto dataset = build(context);
  if (!dataset) return unexpected(std::move(dataset).error());
  auto files = render(context, *dataset);
  if (!files) return unexpected(std::move(files).error());
  for (const auto& [path, contents] : *files)
    if (auto st = sink.write(std::string(prefix) + path, contents); !st) return st;
  return {};
}

}  // namespace

ExportStatus export_ai_learning(const Graph& graph, const ai::AiExportRequest& request, ArtifactSink& sink) {
  // If preparation fails, the export ends before any family writes anything.
  auto context = ai::prepare_ai_learning(graph, request.recipe_json, request.authority_config_json, request.model_ref,
                                         request.seed, request.created_at);
  if (!context) return unexpected(std::move(context).error());
  const ai::Projections& p = context->recipe.projections;
  // A failed family returns at once, so later families are skipped, and files written by earlier
  // families stay in the sink.
  if (p.llm_dataset.enabled)
    if (auto st = export_family(*context, "llm_dataset/", build_llm_dataset, render_llm_dataset, sink); !st) return st;
  if (p.graph_ml_dataset.enabled)
    if (auto st = export_family(*context, "graph_dataset/", build_graph_ml_dataset, render_graph_ml_dataset, sink); !st)
      return st;
  if (p.cep_eval_dataset.enabled)
    if (auto st = export_family(*context, "cep_eval/", build_benchmark_dataset, render_benchmark_dataset, sink); !st)
      return st;
  return {};
}

}  // namespace mq::projection::ai_learning
