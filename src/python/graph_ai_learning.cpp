// The AI-learning dataset export of the Graph class: LLM, graph-ML and
// benchmark datasets in one artifact map.
#include "python/ai_learning_export.h"
#include "python/entries.h"
#include "python/graph.h"
#include "projection/ai_learning/export.h"

namespace mq::py {
namespace {

// Adds one method, export_ai_learning, to the Graph class, which sends the graph to the
// AI-learning export engine through the shared ai_learning_export wrapper. Its argument
// description comes from ai_learning_description and its docstring starts with
// MQ_AI_LEARNING_SIGNATURE, so its arguments match the other methods built on these helpers.
constexpr CallableDescription kExportAiLearning = ai_learning_description("export_ai_learning");

// This object lives at namespace scope, so its constructor adds the entry during static
// initialization, before the class is built.
const GraphMethods ai_learning_methods{
    method<kExportAiLearning, &ai_learning_export<&ai::export_ai_learning>>(
        "export_ai_learning" MQ_AI_LEARNING_SIGNATURE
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
