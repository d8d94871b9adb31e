// Enumerations of authority decisions, each with its fixed JSON spelling,
// read by the record readers and written by the trace. Order is fixed (the
// Python integer value); an unknown name is answered with the whole list in
// that order.
#pragma once

#include "support/named_enum.h"

namespace mq::authority {

#define MQ_FINAL_DECISION_ROWS(ROW) \
  ROW(Allow, "allow") ROW(Deny, "deny") ROW(Escalate, "escalate") ROW(NotApplicable, "not_applicable") ROW(Reject, "reject")
MQ_NAMED_ENUM(FinalDecision, MQ_FINAL_DECISION_ROWS)

#define MQ_POLICY_MODALITY_ROWS(ROW) \
  ROW(Permission, "Permission") ROW(Prohibition, "Prohibition") ROW(Obligation, "Obligation") ROW(Override, "Override")
MQ_NAMED_ENUM(PolicyModality, MQ_POLICY_MODALITY_ROWS)

#define MQ_SOURCE_CLASS_ROWS(ROW)                                                                    \
  ROW(CallerSupplied, "caller_supplied") ROW(RuntimeObserved, "runtime_observed")                   \
  ROW(SystemOfRecord, "system_of_record") ROW(Attested, "attested") ROW(ManualApproval, "manual_approval") \
  ROW(Derived, "derived") ROW(UnknownSource, "unknown_source")
MQ_NAMED_ENUM(SourceClass, MQ_SOURCE_CLASS_ROWS)

#define MQ_CLAIM_LEVEL_ROWS(ROW) ROW(AuditBacked, "AuditBacked") ROW(Validated, "Validated") ROW(FormallyProven, "FormallyProven")
MQ_NAMED_ENUM(ClaimLevel, MQ_CLAIM_LEVEL_ROWS)

}  // namespace mq::authority
