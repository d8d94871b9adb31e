#include "projection/dspy/capability.h"

#include <array>

#include "projection/ai_error.h"
#include "projection/python_source.h"
#include "support/digests.h"

namespace mq::projection::dspy {

std::string dspy_capability_id(std::string_view signature_name) {
  return stable_id_in("dspy", {"capability", signature_name});
}

std::string_view dspy_module_class(std::string_view module_strategy) {
  return module_strategy == "chain_of_thought" ? "dspy.ChainOfThought" : "dspy.Predict";
}

ExportStatus check_dspy_signature_name(std::string_view name) {
  // program.py calls these by name after the signature class is bound.
  static constexpr auto kTaken = std::to_array<std::string_view>({"dspy", "super"});
  if (!ai::is_reserved_python_name(name, kTaken)) return {};
  return unexpected(
      ai::AiError::of(ai::AiError::Kind::ReservedPythonName, "dspy signature_name", std::string(name), "program"));
}

}  // namespace mq::projection::dspy
