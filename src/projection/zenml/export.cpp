#include "projection/zenml/export.h"

#include "projection/program_inputs.h"
#include "projection/zenml/render.h"

namespace mq::zenml {

ZenmlPipeline build_zenml_pipeline(const ai::AiLearningContext& context) {
  const auto& settings = context.recipe.projections.zenml;
  ZenmlPipeline p;
  p.source_model_ref = context.source_model_ref;
  p.source_model_hash = context.source_model_hash;
  p.created_at = context.created_at;
  p.pipeline_id = zenml_pipeline_id(settings.pipeline_name);
  p.pipeline_name = settings.pipeline_name;
  p.model_name = settings.model_name;
  p.model_version = zenml_model_version(context.source_model_hash);
  p.decision_labels = ai::program_decision_labels(settings.include_unknown);
  p.policy_lines = ai::policy_summary_lines(context);
  p.steps = zenml_steps(settings.pipeline_name);
  p.provenance = ai::build_provenance(context, ai::policy_source_refs(context), "authority_resolver", "unreviewed");
  p.promotion_threshold = settings.promotion_threshold;
  return p;
}

Expected<std::vector<std::string>> render_zenml_pipeline(const ai::AiLearningContext& context,
                                                         projection::ArtifactSink& sink) {
  const auto& settings = context.recipe.projections.zenml;
  if (auto st = ai::require_authority_environment(context, "zenml"); !st) return unexpected(std::move(st).error());
  if (auto st = check_zenml_pipeline_name(settings.pipeline_name); !st) return unexpected(std::move(st).error());
  if (!ai::has_decisive_case(context, settings.include_unknown))
    return unexpected(ai::no_decisive_case_text("zenml"));
  if (auto st = write_zenml_package(build_zenml_pipeline(context), sink); !st) return unexpected(std::move(st).error());
  return std::vector<std::string>{"pipeline.py", "steps.py", "run.py", "requirements.txt", "zenml.config.json",
                                  "README.md"};
}

Status export_zenml(const Graph& graph, std::optional<std::string_view> recipe_json,
                    std::optional<std::string_view> authority_config_json, std::string model_ref,
                    std::optional<uint64_t> seed, std::optional<std::string> created_at,
                    projection::ArtifactMap& files) {
  auto context = ai::prepare_ai_learning(graph, recipe_json, authority_config_json, std::move(model_ref), seed,
                                         std::move(created_at));
  if (!context) return unexpected(std::move(context).error());
  auto sink = projection::ArtifactSink::in_memory("", files);
  auto written = render_zenml_pipeline(*context, sink);
  if (!written) return unexpected(std::move(written).error());
  return {};
}

}  // namespace mq::zenml
