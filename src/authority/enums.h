// Enumerations of authority decisions. Order is fixed (Python integer value).
#pragma once

#include <cstdint>

namespace mq::authority {

enum class FinalDecision : uint8_t { Allow, Deny, Escalate, NotApplicable, Reject };
enum class PolicyModality : uint8_t { Permission, Prohibition, Obligation, Override };
enum class SourceClass : uint8_t {
  CallerSupplied, RuntimeObserved, SystemOfRecord, Attested, ManualApproval, Derived, UnknownSource,
};
enum class ClaimLevel : uint8_t { AuditBacked, Validated, FormallyProven };

}  // namespace mq::authority
