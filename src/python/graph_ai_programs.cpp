// The program generators of the Graph class: Graph.export_baml,
// Graph.export_dspy and Graph.export_zenml.
#include "python/ai_learning_export.h"
#include "python/entries.h"
#include "python/graph.h"
#include "projection/baml/export.h"
#include "projection/dspy/export.h"
#include "projection/zenml/export.h"

namespace mq::py {
namespace {

// Adds three program generators to the Graph class: BAML, DSPy and ZenML. Each one is a single
// engine function wrapped by ai_program_export, which is a template on that function pointer. All
// three take their argument description from ai_learning_description and start their docstrings
// with MQ_AI_LEARNING_SIGNATURE. That gives them the same recipe, authority-config, model-ref,
// seed and timestamp arguments as export_ai_learning. They use ai_program_export rather than
// ai_learning_export, and their docstrings say an authority environment must be given.
constexpr CallableDescription kExportBaml = ai_learning_description("export_baml");
// Each description is named after its Python method, so changing a method name means changing both
// this string and the docstring's signature text.
constexpr CallableDescription kExportDspy = ai_learning_description("export_dspy");
constexpr CallableDescription kExportZenml = ai_learning_description("export_zenml");

// Each entry pairs a description constant with a wrapper built for one engine, so a call from
// Python reaches only that engine with no choice made at run time. To add a generator, add an
// include, a description constant and one entry here. The order of entries in this table does not
// decide where the method sits in the class.
const GraphMethods ai_program_methods{
    method<kExportBaml, &ai_program_export<&projection::baml::export_baml>>(
        "export_baml" MQ_AI_LEARNING_SIGNATURE
        "Emit a BAML capability (the `--format baml` layout: baml_src/*.baml +\n"
        "README.md). Requires an authority environment: the function and its\n"
        "tests are resolver-grounded.\n"
        "\n"
        "Args:\n"
        "    recipe_json: Optional JSON recipe (its `baml` section configures the\n"
        "        function name and unknown-case inclusion)\n"
        "    authority_config_json: AuthorityEnvironmentConfig JSON (required)\n"
        "    model_ref: Provenance label for the source model\n"
        "    seed: Optional seed override\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
    method<kExportDspy, &ai_program_export<&projection::dspy::export_dspy>>(
        "export_dspy" MQ_AI_LEARNING_SIGNATURE
        "Emit a DSPy optimization program (the `--format dspy` layout:\n"
        "program.py, metric.py, optimize.py, dspy.config.json, README.md).\n"
        "Requires an authority environment: the signature and its examples are\n"
        "resolver-grounded. The train/dev examples are referenced (by path) from\n"
        "the ai-learning LLM dataset, never copied.\n"
        "\n"
        "Args:\n"
        "    recipe_json: Optional JSON recipe (its `dspy` section configures the\n"
        "        signature name, module strategy, optimizer, and regression gate)\n"
        "    authority_config_json: AuthorityEnvironmentConfig JSON (required)\n"
        "    model_ref: Provenance label for the source model\n"
        "    seed: Optional seed override\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
    method<kExportZenml, &ai_program_export<&projection::zenml::export_zenml>>(
        "export_zenml" MQ_AI_LEARNING_SIGNATURE
        "Emit a ZenML learning pipeline (the `--format zenml` layout:\n"
        "pipeline.py, steps.py, run.py, requirements.txt, zenml.config.json,\n"
        "README.md). Requires an authority environment: the pipeline and its\n"
        "labeled examples are resolver-grounded. The train/dev examples are\n"
        "referenced (by path) from the ai-learning LLM dataset, never copied.\n"
        "\n"
        "Args:\n"
        "    recipe_json: Optional JSON recipe (its `zenml` section configures the\n"
        "        pipeline name, model name, and promotion gate)\n"
        "    authority_config_json: AuthorityEnvironmentConfig JSON (required)\n"
        "    model_ref: Provenance label for the source model\n"
        "    seed: Optional seed override\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
};

}  // namespace
}  // namespace mq::py
