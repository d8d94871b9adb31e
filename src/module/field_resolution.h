// Record and entity fields as written in QEL turned into the field
// declarations of the application type model: written types resolved,
// constraints checked and converted, bound intervals checked, and entity
// defaults converted to typed values (quantities normalised to their base
// unit) and checked against the field's own constraints.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/contract/contracts.h"
#include "module/diagnostic.h"
#include "module/resolution_context.h"
#include "parser/syntax/ast.h"

namespace mq::modules {

// The declaring record or entity, where its diagnostics go, and whether
// defaults are converted (entities) or not (records).
struct FieldScope {
  const ResolutionContext& ctx;
  size_t module_index;
  std::string declaration_id;  // qualified id of the record or entity
  DiagnosticLocation location;
  Diagnostics& diagnostics;
  bool convert_defaults;
};

// One declaration per field whose type resolves, in source order; every
// problem of every field is appended to the scope's diagnostics.
std::vector<FieldDeclaration> resolve_field_declarations(const FieldScope& scope,
                                                         const std::vector<ast::FieldDecl>& fields);

// The written type of field `field_name`, or nothing (diagnostics recorded).
std::optional<FieldType> resolve_field_type(const FieldScope& scope, const ast::FieldTypeExpr& type,
                                            std::string_view field_name);

// Same type, same constraints in any order (decimals by value) and same
// optional flag; names and defaults are not compared.
bool same_field_shape(const FieldDeclaration& a, const FieldDeclaration& b);
bool same_constraints(const FieldDeclaration& a, const FieldDeclaration& b);

// The fields that carry the key flag, in source order.
std::vector<const ast::FieldDecl*> key_fields(const std::vector<ast::FieldDecl>& fields);

}  // namespace mq::modules
