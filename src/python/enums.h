// The enum classes: the engine enums as Python classes whose members are
// process-wide singletons valued by their position.
#pragma once

#include "authority/enums.h"
#include "python/binding_object.h"
#include "python/enum_members.h"
#include "policy/operators.h"
#include "policy/severity.h"
#include "semantic_pack/enums.h"

#include <span>

namespace mq::py {

// Python name, class docstring ("" for none) and member names in order.
template <class E>
struct EnumInfo;

// The member names come from the engine's one list of each enum.
#define MQ_ENUM_INFO(Type, Name, Doc)                                 \
  template <>                                                         \
  struct EnumInfo<Type> {                                             \
    static constexpr const char* name = Name;                         \
    static constexpr const char* doc = Doc;                           \
    static constexpr auto members = python_enum_names(Type{});        \
  };

MQ_ENUM_INFO(mq::Severity, "Severity", "Severity level for policy violations")
MQ_ENUM_INFO(mq::UnaryOp, "UnaryOp", "")
MQ_ENUM_INFO(mq::Quantifier, "Quantifier", "")
MQ_ENUM_INFO(mq::BinaryOp, "BinaryOp", "")
MQ_ENUM_INFO(mq::AggregateFunction, "AggregateFunction", "")
MQ_ENUM_INFO(mq::authority::FinalDecision, "FinalDecision", "")
MQ_ENUM_INFO(mq::authority::PolicyModality, "PolicyModality", "")
MQ_ENUM_INFO(mq::authority::SourceClass, "SourceClass", "")
MQ_ENUM_INFO(mq::authority::ClaimLevel, "ClaimLevel", "")
MQ_ENUM_INFO(mq::pack::SemanticTruth, "SemanticTruth", "")
MQ_ENUM_INFO(mq::pack::DiagnosticSeverity, "DiagnosticSeverity", "")
MQ_ENUM_INFO(mq::pack::ValidationMode, "ValidationMode", "")
MQ_ENUM_INFO(mq::pack::ApprovalState, "ApprovalState", "")
MQ_ENUM_INFO(mq::pack::SignatureState, "SignatureState", "")
MQ_ENUM_INFO(mq::pack::ConceptStatus, "ConceptStatus", "")
MQ_ENUM_INFO(mq::pack::ConceptKind, "ConceptKind", "")
MQ_ENUM_INFO(mq::pack::AliasStatus, "AliasStatus", "")
MQ_ENUM_INFO(mq::pack::SemanticValidationStatus, "SemanticValidationStatus", "")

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
