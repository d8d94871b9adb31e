#include "projection/ai_learning/export.h"

#include "projection/ai_learning/benchmark_dataset.h"
#include "projection/ai_context.h"
#include "projection/ai_learning/graph_ml_dataset.h"
#include "projection/ai_learning/llm_dataset.h"

namespace mq::ai {

Status export_ai_learning(const Graph& graph, const AiExportRequest& request, projection::ArtifactMap& files) {
  auto context = prepare_ai_learning(graph, request.recipe_json, request.authority_config_json, request.model_ref,
                                     request.seed, request.created_at);
  if (!context) return unexpected(std::move(context).error());
  const Projections& p = context->recipe.projections;
  if (p.llm_dataset.enabled) {
    auto sink = projection::ArtifactSink::in_memory("llm_dataset/", files);
    if (auto r = generate_llm_dataset(*context, sink); !r) return unexpected(std::move(r).error());
  }
  if (p.graph_ml_dataset.enabled) {
    auto sink = projection::ArtifactSink::in_memory("graph_dataset/", files);
    if (auto r = generate_graph_ml_dataset(*context, sink); !r) return unexpected(std::move(r).error());
  }
  if (p.cep_eval_dataset.enabled) {
    auto sink = projection::ArtifactSink::in_memory("cep_eval/", files);
    if (auto r = generate_cep_eval_dataset(*context, sink); !r) return unexpected(std::move(r).error());
  }
  return {};
}

}  // namespace mq::ai
