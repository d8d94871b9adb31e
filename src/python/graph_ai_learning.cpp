// The AI-learning dataset export of the Graph class: LLM, graph-ML and
// benchmark datasets in one artifact map.
#include "artifact_export.h"
#include "entries.h"
#include "graph.h"
#include "projection/ai_learning/export.h"

namespace mq::py {
namespace {

Result<std::string> export_ai_learning(const mq::Graph& g, std::optional<std::string_view> recipe_json,
                                       std::optional<std::string_view> authority_config_json,
                                       Omittable<std::string_view> model_ref, std::optional<uint64_t> seed,
                                       std::optional<std::string> created_at) {
  return artifact_map_export([&](projection::ArtifactMap& files) {
    return ai::export_ai_learning(g, recipe_json, authority_config_json, std::string(model_ref_or_default(model_ref)),
                                  seed, created_at, files);
  });
}

constexpr CallableDescription kExportAiLearning{
    "Graph", "export_ai_learning", {"recipe_json", "authority_config_json", "model_ref", "seed", "created_at"}, 0};

const GraphMethods ai_learning_methods{
    method<kExportAiLearning, &export_ai_learning>(
        "export_ai_learning($self, recipe_json=None, authority_config_json=None, model_ref=\"<in-memory>\", "
        "seed=None, created_at=None)\n--\n\n"
        "Compile the graph into AI Learning Projection artifacts.\n"
        "\n"
        "Args:\n"
        "    recipe_json: Optional JSON recipe (defaults enable all projections)\n"
        "    authority_config_json: Optional AuthorityEnvironmentConfig JSON;\n"
        "        required for resolver-grounded families (authorization Q&A,\n"
        "        policy violation sampling, CEP AuthorityBench)\n"
        "    model_ref: Provenance label for the source model\n"
        "    seed: Optional split/sampling seed (overrides the recipe seed)\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths (the `--format\n"
        "    ai-learning` layout) to file contents"),
};

}  // namespace
}  // namespace mq::py
