#include "policy/policy_enums.h"

namespace mq {

std::string_view modality_name(Modality m) {
  static constexpr std::string_view kNames[] = {"Obligation", "Prohibition", "Permission"};
  return kNames[static_cast<int>(m)];
}

std::string_view policy_kind_name(PolicyKind k) {
  static constexpr std::string_view kNames[] = {"Constraint", "Derivation", "Obligation"};
  return kNames[static_cast<int>(k)];
}

std::string_view severity_name(Severity s) {
  static constexpr std::string_view kNames[] = {"Error", "Warning", "Info"};
  return kNames[static_cast<int>(s)];
}

}  // namespace mq
