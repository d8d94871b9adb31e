// The registration table: what a new module holds, in this order.
#include "python/authority.h"
#include "python/elements.h"
#include "python/enums.h"
#include "python/evaluation.h"
#include "python/expression.h"
#include "python/formatter.h"
#include "python/graph.h"
#include "python/module.h"
#include "python/registry.h"
#include "python/semantic_pack.h"
#include "python/units.h"

namespace mq::py {

namespace {
// The row holds only the enum's class, taken from the `.cls` of the description
// `enum_description<E>()` returns. Its function pointer stays null, which is how a row says it is
// a class and not a module function.
template <EngineEnum E>
RegistrationRow enum_row() {
  return {enum_description<E>().cls, nullptr};
}
// The row keeps the address of the object `description()` returns, so that object must outlive the
// table. The function-local statics in `registry.cpp` and `semantic_pack.cpp` do outlive it.
template <BoundRecord R>
RegistrationRow class_row() {
  return {&BindingClass<R>::description(), nullptr};
}
}  // namespace

// A module function appears as a row with a null class. Its pointer is the first entry of a
// `PyMethodDef` array that the binding file hands out through its `*_function()` accessor.
std::span<const RegistrationRow> registration_table() {
  // The array is a function-local static, so it is built once, on the first call. That first call
  // runs every listed `description()` and accessor, and every later call sees the same storage.
  static const RegistrationRow rows[] = {
      class_row<mq::Entity>(),
      class_row<mq::Resource>(),
      class_row<mq::Flow>(),
      class_row<mq::ResourceInstance>(),
      class_row<mq::Instance>(),
      class_row<mq::Mapping>(),
      class_row<mq::Projection>(),
      class_row<mq::Graph>(),
      class_row<mq::Role>(),
      class_row<mq::Relation>(),
      class_row<mq::registry::NamespaceRegistry>(),
      class_row<mq::registry::NamespaceBinding>(),
      enum_row<mq::Severity>(),
      class_row<mq::Violation>(),
      class_row<mq::PolicyEvaluation>(),
      enum_row<mq::UnaryOp>(),
      enum_row<mq::Quantifier>(),
      enum_row<mq::BinaryOp>(),
      enum_row<mq::AggregateFunction>(),
      class_row<mq::WindowSpec>(),
      class_row<mq::Expression>(),
      class_row<mq::NormalizedExpression>(),
      enum_row<mq::authority::FinalDecision>(),
      enum_row<mq::authority::PolicyModality>(),
      enum_row<mq::authority::SourceClass>(),
      enum_row<mq::authority::ClaimLevel>(),
      class_row<mq::authority::AuthorityEnvironment>(),
      {nullptr, evaluate_authority_function()},
      class_row<mq::Dimension>(),
      class_row<mq::Unit>(),
      {nullptr, format_source_function()},
      {nullptr, check_format_function()},
      enum_row<mq::pack::SemanticTruth>(),
      enum_row<mq::pack::DiagnosticSeverity>(),
      enum_row<mq::pack::ValidationMode>(),
      enum_row<mq::pack::ApprovalState>(),
      enum_row<mq::pack::SignatureState>(),
      enum_row<mq::pack::ConceptStatus>(),
      enum_row<mq::pack::ConceptKind>(),
      enum_row<mq::pack::AliasStatus>(),
      enum_row<mq::pack::SemanticValidationStatus>(),
      class_row<mq::pack::SemanticPack>(),
      class_row<mq::pack::SemanticValidationResult>(),
      {nullptr, build_semantic_pack_function()},
      {nullptr, validate_semantic_pack_function()},
      {nullptr, validate_graph_with_pack_function()},
      {nullptr, sign_pack_function()},
      {nullptr, verify_pack_signature_function()},
      {nullptr, diff_packs_function()},
      {nullptr, compute_pack_hash_function()},
      {nullptr, normalize_lookup_key_function()},
      {nullptr, resolve_concept_function()},
  };
  // The span takes its length from the array. Adding or moving a row needs no count kept anywhere
  // else.
  return rows;
}

}  // namespace mq::py
