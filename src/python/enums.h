// The enum classes: the engine enums as Python classes whose members are
// process-wide singletons valued by their position.
#pragma once

#include "authority/enums.h"
#include "binding_object.h"
#include "enum_members.h"
#include "policy/operators.h"
#include "policy/severity.h"
#include "semantic_pack/enums.h"

#include <array>

namespace mq::py {

// Python name, class docstring ("" for none) and member names in order.
template <class E>
struct EnumInfo;

#define MQ_ENUM_INFO(Type, Name, Doc, ...)                                   \
  template <>                                                                \
  struct EnumInfo<Type> {                                                    \
    static constexpr const char* name = Name;                                \
    static constexpr const char* doc = Doc;                                  \
    static constexpr auto members = std::to_array<const char*>(__VA_ARGS__); \
  };

MQ_ENUM_INFO(mq::Severity, "Severity", "Severity level for policy violations", {"Error", "Warning", "Info"})
MQ_ENUM_INFO(mq::UnaryOp, "UnaryOp", "", {"Not", "Negate"})
MQ_ENUM_INFO(mq::Quantifier, "Quantifier", "", {"ForAll", "Exists", "ExistsUnique"})
MQ_ENUM_INFO(mq::BinaryOp, "BinaryOp", "",
             {"And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual", "LessThanOrEqual",
              "Plus", "Minus", "Multiply", "Divide", "Contains", "StartsWith", "EndsWith", "Matches", "HasRole",
              "Before", "After", "During"})
MQ_ENUM_INFO(mq::AggregateFunction, "AggregateFunction", "", {"Count", "Sum", "Min", "Max", "Avg"})
MQ_ENUM_INFO(mq::authority::FinalDecision, "FinalDecision", "",
             {"Allow", "Deny", "Escalate", "NotApplicable", "Reject"})
MQ_ENUM_INFO(mq::authority::PolicyModality, "PolicyModality", "",
             {"Permission", "Prohibition", "Obligation", "Override"})
MQ_ENUM_INFO(mq::authority::SourceClass, "SourceClass", "",
             {"CallerSupplied", "RuntimeObserved", "SystemOfRecord", "Attested", "ManualApproval", "Derived",
              "UnknownSource"})
MQ_ENUM_INFO(mq::authority::ClaimLevel, "ClaimLevel", "", {"AuditBacked", "Validated", "FormallyProven"})
MQ_ENUM_INFO(mq::pack::SemanticTruth, "SemanticTruth", "", {"Valid", "Invalid", "Unknown"})
MQ_ENUM_INFO(mq::pack::DiagnosticSeverity, "DiagnosticSeverity", "", {"Error", "Warning", "Info", "Hint"})
MQ_ENUM_INFO(mq::pack::ValidationMode, "ValidationMode", "", {"Off", "Warn", "Strict"})
MQ_ENUM_INFO(mq::pack::ApprovalState, "ApprovalState", "", {"Candidate", "Approved", "Rejected"})
MQ_ENUM_INFO(mq::pack::SignatureState, "SignatureState", "", {"Unsigned", "Signed", "InvalidSignature"})
MQ_ENUM_INFO(mq::pack::ConceptStatus, "ConceptStatus", "",
             {"Active", "Proposed", "Deprecated", "Rejected", "ExternalOnly"})
MQ_ENUM_INFO(mq::pack::ConceptKind, "ConceptKind", "",
             {"Entity", "Resource", "Role", "Flow", "Policy", "Metric", "Dimension", "Unit", "External"})
MQ_ENUM_INFO(mq::pack::AliasStatus, "AliasStatus", "", {"Approved", "Deprecated", "Ambiguous", "Blocked"})
MQ_ENUM_INFO(mq::pack::SemanticValidationStatus, "SemanticValidationStatus", "",
             {"Passed", "Failed", "Unknown", "Blocked"})

#undef MQ_ENUM_INFO

template <class E>
concept EngineEnum = requires { EnumInfo<E>::members; };

// Defined in enums.cpp for the 18 enums above.
template <EngineEnum E>
const EnumDescription& enum_description();

template <EngineEnum E>
struct BindingClass<E> {
  static const ClassDescription& description() { return *enum_description<E>().cls; }
};

template <class T>
struct EnumClassOf;

template <EngineEnum E>
struct EnumClassOf<E> {
  static const EnumDescription& description() { return enum_description<E>(); }
};

}  // namespace mq::py
