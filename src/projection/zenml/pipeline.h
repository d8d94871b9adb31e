// The description a ZenML pipeline package is rendered from.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/version.h"
#include "projection/ai_reports.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::zenml {

struct ZenmlStep {
  std::string name;
  std::vector<std::string> inputs;
  std::string artifact_id;
};

struct ZenmlPipeline {
  std::string source_model_ref;
  std::string source_model_hash;
  std::string created_at;
  std::string generator_version{version()};
  std::string pipeline_id;
  std::string pipeline_name;
  std::string model_name;
  std::string model_version;
  std::vector<std::string> decision_labels;
  std::vector<std::string> policy_lines;
  std::string metric_name = "decision_agreement";
  std::string dataset_root = "../ai_learning";
  std::string train_ref = "llm_dataset/train.jsonl";
  std::string dev_ref = "llm_dataset/validation.jsonl";
  std::string source_family = "authorization_qa";
  std::vector<ZenmlStep> steps;
  ai::DatasetProvenance provenance;
  double promotion_threshold = 0.0;
};

inline constexpr std::string_view kZenmlApiVersion = "0.68";
inline constexpr std::string_view kZenmlRequirement = "zenml>=0.68,<0.69";

// A step with its artifact id stable_id_in("zenml", {"artifact", pipeline, step}).
ZenmlStep zenml_artifact_record(std::string_view pipeline_name, std::string name, std::vector<std::string> inputs);

// load_dataset, train_model, evaluate_model and register_model with their inputs.
std::vector<ZenmlStep> zenml_steps(std::string_view pipeline_name);

// The artifact id of the first step with that name; empty when none.
std::string zenml_step_artifact_id(const std::vector<ZenmlStep>& steps, std::string_view name);

// stable_id_in("zenml", {"pipeline", pipeline_name}).
std::string zenml_pipeline_id(std::string_view pipeline_name);

// "v-" + what follows the hash's last ':' (the whole hash without one).
std::string zenml_model_version(std::string_view source_model_hash);

// One (input, step) pair per input of every step, sorted.
std::set<std::pair<std::string, std::string>> zenml_dag_edges(const std::vector<ZenmlStep>& steps);

// Fails with the reserved-name text when the pipeline name is a Python
// keyword or a name the generated pipeline relies on.
ExportStatus check_zenml_pipeline_name(std::string_view pipeline_name);

}  // namespace mq::projection::zenml
