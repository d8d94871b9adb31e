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
  // Where program.py names the signature, in the module and in the program's
  // __init__, these already name something else: the module's import, label
  // list and builtins, __init__'s parameter, super, and the program class
  // itself (the cell super() reads). A signature class of such a name would
  // replace it or never be reached.
  static constexpr auto kTaken = std::to_array<std::string_view>(
      {"dspy", "super", "self", "__class__", "DECISION_LABELS", "__builtins__"});
  if (!ai::is_reserved_python_name(name, kTaken)) return {};
  return unexpected(
      ai::AiError::of(ai::AiError::Kind::ReservedPythonName, "dspy signature_name", std::string(name), "program"));
}

}  // namespace mq::projection::dspy
