/*
 * Derives the fixed parts of a ZenML pipeline description. These are the four-step chain with
 * per-step artifact ids, the pipeline id, a model version cut from a hash, and the dependency
 * edges between steps. It also checks that the pipeline name does not clash with names the
 * generated Python relies on.
 */
#include "projection/zenml/pipeline.h"

#include <array>

#include "projection/ai_error.h"
#include "projection/python_source.h"
#include "support/digests.h"

namespace mq::projection::zenml {

ZenmlStep zenml_artifact_record(std::string_view pipeline_name, std::string name, std::vector<std::string> inputs) {
  std::string id = stable_id_in("zenml", {"artifact", pipeline_name, name});
  // The id is built before name is moved into the step, so the id sees the name intact.
  return {std::move(name), std::move(inputs), std::move(id)};
}

std::vector<ZenmlStep> zenml_steps(std::string_view pipeline_name) {
  // The order is load, train, evaluate, register, and every input names an earlier step, so the
  // list is already in dependency order.
  return {
      zenml_artifact_record(pipeline_name, "load_dataset", {}),
      zenml_artifact_record(pipeline_name, "train_model", {"load_dataset"}),
      zenml_artifact_record(pipeline_name, "evaluate_model", {"load_dataset", "train_model"}),
      zenml_artifact_record(pipeline_name, "register_model", {"train_model", "evaluate_model"}),
  };
}

std::string zenml_step_artifact_id(const std::vector<ZenmlStep>& steps, std::string_view name) {
  for (const auto& s : steps)
    if (s.name == name) return s.artifact_id;
  return {};
}

std::string zenml_pipeline_id(std::string_view pipeline_name) {
  return stable_id_in("zenml", {"pipeline", pipeline_name});
}

std::string zenml_model_version(std::string_view hash) {
  auto colon = hash.rfind(':');
  // For "sha256:ab:cd" the last colon gives "v-cd", for "abcd" with no colon it gives "v-abcd",
  // and a trailing colon gives just "v-".
  return "v-" + std::string(colon == std::string_view::npos ? hash : hash.substr(colon + 1));
}

std::set<std::pair<std::string, std::string>> zenml_dag_edges(const std::vector<ZenmlStep>& steps) {
  std::set<std::pair<std::string, std::string>> edges;
  for (const auto& s : steps)
    for (const auto& input : s.inputs) edges.emplace(input, s.name);
  return edges;
}

ExportStatus check_zenml_pipeline_name(std::string_view name) {
  // pipeline.py calls the steps by name inside the pipeline function; run.py
  // imports the pipeline beside argparse, main and print, and binds main's
  // locals and reads __name__.
  static constexpr auto kTaken = std::to_array<std::string_view>({
      "load_dataset", "train_model", "evaluate_model", "register_model", "argparse", "main", "print", "parser",
      "args", "pipeline_def", "__name__",
  });
  // A name that is not reserved passes with an empty status. Otherwise the error names the setting
  // and the offending value.
  if (!ai::is_reserved_python_name(name, kTaken)) return {};
  return unexpected(
      ai::AiError::of(ai::AiError::Kind::ReservedPythonName, "zenml pipeline_name", std::string(name), "pipeline"));
}

}  // namespace mq::projection::zenml
