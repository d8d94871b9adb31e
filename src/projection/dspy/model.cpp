/*
 * Builds a DspyCapability from a learning context and the recipe's dspy settings, copying the
 * source fields and settings into it once two checks pass.
 */
#include "projection/dspy/model.h"

#include "projection/program_inputs.h"

namespace mq::projection::dspy {

ExportResult<DspyCapability> build_dspy_capability(const ai::AiLearningContext& context) {
  const auto& settings = context.recipe.projections.dspy;
  // The reserved-name check runs first, so a bad name fails before the decisive case search.
  if (auto st = check_dspy_signature_name(settings.signature_name); !st) return unexpected(std::move(st).error());
  // include_unknown is read both here and for the decision labels below, so the check and the
  // labels agree.
  if (!ai::has_decisive_case(context, settings.include_unknown)) return unexpected(ai::no_decisive_case("dspy"));
  DspyCapability c;
  c.source_model_ref = context.source_model_ref;
  c.source_model_hash = context.source_model_hash;
  c.created_at = context.created_at;
  c.capability_id = dspy_capability_id(settings.signature_name);
  c.signature_name = settings.signature_name;
  // e.g. signature "Triage" gives program "TriageProgram".
  c.program_name = settings.signature_name + "Program";
  c.module_strategy = settings.module_strategy;
  c.decision_labels = ai::program_decision_labels(settings.include_unknown);
  c.policy_lines = ai::policy_summary_lines(context);
  c.optimizer = settings.optimizer;
  c.regression_threshold = settings.regression_threshold;
  c.max_bootstrapped_demos = settings.max_bootstrapped_demos;
  c.max_labeled_demos = settings.max_labeled_demos;
  // Provenance always names the "authority_resolver" source and "unreviewed" state.
  c.provenance = ai::build_provenance(context, ai::policy_source_refs(context), "authority_resolver", "unreviewed");
  return c;
}

}  // namespace mq::projection::dspy
