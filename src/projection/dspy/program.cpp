/*
 * Builds a DspyCapability from a learning context, and runs the full DSPy pipeline from raw export
 * arguments into an in-memory artifact map. render_dspy_program prepares the context, requires the
 * authority environment, builds the capability, then writes the program through a sink over the
 * caller's map. Each step returns on its first failure, so the map is written only after all
 * checks pass.
 */
#include "projection/dspy/program.h"

#include "projection/program_inputs.h"
#include "projection/dspy/render.h"

namespace mq::dspy {

Expected<DspyCapability> build_dspy_capability(const ai::AiLearningContext& context) {
  const auto& settings = context.recipe.projections.dspy;
  // A reserved signature name fails before the decisive case check.
  if (auto st = check_dspy_signature_name(settings.signature_name); !st) return unexpected(std::move(st).error());
  // The same include_unknown setting governs this check and the decision labels.
  if (!ai::has_decisive_case(context, settings.include_unknown)) return unexpected(ai::no_decisive_case_text("dspy"));
  DspyCapability c;
  c.source_model_ref = context.source_model_ref;
  c.source_model_hash = context.source_model_hash;
  c.created_at = context.created_at;
  c.capability_id = dspy_capability_id(settings.signature_name);
  c.signature_name = settings.signature_name;
  // e.g. "Triage" gives "TriageProgram".
  c.program_name = settings.signature_name + "Program";
  c.module_strategy = settings.module_strategy;
  c.decision_labels = ai::program_decision_labels(settings.include_unknown);
  c.policy_lines = ai::policy_summary_lines(context);
  c.optimizer = settings.optimizer;
  c.regression_threshold = settings.regression_threshold;
  c.max_bootstrapped_demos = settings.max_bootstrapped_demos;
  c.max_labeled_demos = settings.max_labeled_demos;
  // Provenance names "authority_resolver" as the source and "unreviewed" as its state.
  c.provenance = ai::build_provenance(context, ai::policy_source_refs(context), "authority_resolver", "unreviewed");
  return c;
}

Status render_dspy_program(const Graph& graph, std::optional<std::string_view> recipe_json,
                           std::optional<std::string_view> authority_config_json, std::string model_ref,
                           std::optional<uint64_t> seed, std::optional<std::string> created_at,
                           projection::ArtifactMap& files) {
  // model_ref and created_at are moved in, since this function does not use them again.
  auto context = ai::prepare_ai_learning(graph, recipe_json, authority_config_json, std::move(model_ref), seed,
                                         std::move(created_at));
  if (!context) return unexpected(std::move(context).error());
  if (auto st = ai::require_authority_environment(*context, "dspy"); !st) return st;
  auto capability = build_dspy_capability(*context);
  if (!capability) return unexpected(std::move(capability).error());
  // The empty prefix puts every file at the top level of `files`.
  auto sink = projection::ArtifactSink::in_memory("", files);
  // The write status is returned as is; its failure is the last possible one.
  return write_dspy_program(*capability, sink);
}

}  // namespace mq::dspy
