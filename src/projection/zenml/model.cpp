/*
 * Fills the pipeline description of a ZenML package from a learning context. It copies the source
 * model fields and the recipe's zenml settings, and derives the ids, version, labels, policy
 * lines, steps and provenance through helpers.
 */
#include "projection/zenml/model.h"

#include "projection/program_inputs.h"

namespace mq::projection::zenml {

ZenmlPipeline build_zenml_pipeline(const ai::AiLearningContext& context) {
  const auto& settings = context.recipe.projections.zenml;
  ZenmlPipeline p;
  p.source_model_ref = context.source_model_ref;
  p.source_model_hash = context.source_model_hash;
  p.created_at = context.created_at;
  p.pipeline_id = zenml_pipeline_id(settings.pipeline_name);
  p.pipeline_name = settings.pipeline_name;
  p.model_name = settings.model_name;
  // The version is read off the hash, so a hash "sha256:ab12" gives "v-ab12".
  p.model_version = zenml_model_version(context.source_model_hash);
  p.decision_labels = ai::program_decision_labels(settings.include_unknown);
  p.policy_lines = ai::policy_summary_lines(context);
  // The steps take the pipeline name as input, so their artifact ids change with it, just as
  // pipeline_id does.
  p.steps = zenml_steps(settings.pipeline_name);
  p.provenance = ai::build_provenance(context, ai::policy_source_refs(context), "authority_resolver", "unreviewed");
  p.promotion_threshold = settings.promotion_threshold;
  return p;
}

}  // namespace mq::projection::zenml
