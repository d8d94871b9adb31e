// The semantic pack classes and module functions.
#pragma once

#include "python/binding_object.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/validation_result.h"

namespace mq::py {

// The description is defined in `semantic_pack.cpp`. Declaring the specialisation here lets other
// files convert `SemanticPack` values as a bound record.
template <>
struct BindingClass<mq::pack::SemanticPack> {
  static const ClassDescription& description();
};

template <>
struct BindingClass<mq::pack::SemanticValidationResult> {
  static const ClassDescription& description();
};

// Each function returns the first entry of a null-terminated `PyMethodDef` array, which the
// registration table stores as a function row.
PyMethodDef* build_semantic_pack_function();
PyMethodDef* validate_semantic_pack_function();
PyMethodDef* validate_graph_with_pack_function();
PyMethodDef* sign_pack_function();
PyMethodDef* verify_pack_signature_function();
PyMethodDef* diff_packs_function();
PyMethodDef* compute_pack_hash_function();
PyMethodDef* normalize_lookup_key_function();
PyMethodDef* resolve_concept_function();

}  // namespace mq::py
