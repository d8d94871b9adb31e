/*
 * Maps each Modality and PolicyKind to its variant name by indexing a fixed table with the enum
 * value, and also exposes each whole table in enum order. The tables must follow the enums' order.
 * severity_name reads kSeverityNames, which comes from the severity header.
 */
#include "policy/policy_enums.h"

namespace mq {

namespace {

constexpr std::string_view kModalityNames[kModalityCount] = {"Obligation", "Prohibition", "Permission"};
constexpr std::string_view kPolicyKindNames[kPolicyKindCount] = {"Constraint", "Derivation", "Obligation"};

}  // namespace

// For example, Permission has value 2 and yields "Permission"; Obligation is also a PolicyKind
// name, in the kind table at index 2.
std::string_view modality_name(Modality m) { return kModalityNames[static_cast<int>(m)]; }
std::string_view policy_kind_name(PolicyKind k) { return kPolicyKindNames[static_cast<int>(k)]; }
std::span<const std::string_view> modality_names() { return kModalityNames; }
std::span<const std::string_view> policy_kind_names() { return kPolicyKindNames; }

std::string_view severity_name(Severity s) { return kSeverityNames[static_cast<int>(s)]; }

}  // namespace mq
