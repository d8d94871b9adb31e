// The fixed JSON spellings of the authority enumerations, read by the record
// readers and written by the trace. Names are listed in declaration order, so
// an unknown name is answered with the whole list in that order.
#pragma once

#include <span>
#include <string_view>

#include "authority/enums.h"

namespace mq::authority {

inline constexpr std::string_view kSourceClassNames[] = {
    "caller_supplied", "runtime_observed", "system_of_record", "attested", "manual_approval", "derived",
    "unknown_source",
};
inline constexpr std::string_view kPolicyModalityNames[] = {"Permission", "Prohibition", "Obligation", "Override"};
inline constexpr std::string_view kFinalDecisionNames[] = {"allow", "deny", "escalate", "not_applicable", "reject"};
inline constexpr std::string_view kClaimLevelNames[] = {"AuditBacked", "Validated", "FormallyProven"};

inline std::span<const std::string_view> json_enum_names(SourceClass) { return kSourceClassNames; }
inline std::span<const std::string_view> json_enum_names(PolicyModality) { return kPolicyModalityNames; }
inline std::span<const std::string_view> json_enum_names(FinalDecision) { return kFinalDecisionNames; }
inline std::span<const std::string_view> json_enum_names(ClaimLevel) { return kClaimLevelNames; }

inline std::string_view as_str(SourceClass c) { return kSourceClassNames[static_cast<size_t>(c)]; }
inline std::string_view as_str(PolicyModality m) { return kPolicyModalityNames[static_cast<size_t>(m)]; }
inline std::string_view as_str(FinalDecision d) { return kFinalDecisionNames[static_cast<size_t>(d)]; }
inline std::string_view as_str(ClaimLevel l) { return kClaimLevelNames[static_cast<size_t>(l)]; }

}  // namespace mq::authority
