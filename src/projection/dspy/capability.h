// The description a DSPy program is rendered from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "identity/version.h"
#include "projection/ai_reports.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::dspy {

struct DspyCapability {
  std::string source_model_ref;
  std::string source_model_hash;
  std::string created_at;
  std::string generator_version{version()};
  std::string capability_id;
  std::string signature_name;
  std::string program_name;
  std::string module_strategy;
  std::vector<std::string> decision_labels;
  std::vector<std::string> policy_lines;
  std::string metric_name = "decision_match";
  std::string dataset_root = "../ai_learning";
  std::string train_ref = "llm_dataset/train.jsonl";
  std::string dev_ref = "llm_dataset/validation.jsonl";
  std::string source_family = "authorization_qa";
  std::string optimizer;
  double regression_threshold = 0.0;
  uint32_t max_bootstrapped_demos = 0;
  uint32_t max_labeled_demos = 0;
  ai::DatasetProvenance provenance;
};

inline constexpr std::string_view kDspyApiVersion = "2.5";

// stable_id_in("dspy", {"capability", signature_name}).
std::string dspy_capability_id(std::string_view signature_name);

// "dspy.ChainOfThought" for "chain_of_thought", else "dspy.Predict".
std::string_view dspy_module_class(std::string_view module_strategy);

// Fails with the reserved-name text when the signature name is a Python
// keyword or a name the generated program relies on.
ExportStatus check_dspy_signature_name(std::string_view signature_name);

}  // namespace mq::projection::dspy
