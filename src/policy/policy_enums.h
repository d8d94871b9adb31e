// Deontic modality and kind of a model policy. Order is fixed (the Python
// integer value); the authority subsystem's modality is a different type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "policy/severity.h"

namespace mq {

enum class Modality : uint8_t { Obligation, Prohibition, Permission };
inline constexpr int kModalityCount = 3;

enum class PolicyKind : uint8_t { Constraint, Derivation, Obligation };
inline constexpr int kPolicyKindCount = 3;

// Variant names: "Obligation", "Prohibition", "Permission".
std::string_view modality_name(Modality m);
// "Constraint", "Derivation", "Obligation".
std::string_view policy_kind_name(PolicyKind k);
// Every name, in enum order.
std::span<const std::string_view> modality_names();
std::span<const std::string_view> policy_kind_names();
// "Error", "Warning", "Info".
std::string_view severity_name(Severity s);

}  // namespace mq
