// The builders of each declaration kind, from the token of its rule.
#pragma once

#include "parser/syntax/ast.h"
#include "parser/build/build_context.h"

namespace mq::ast {

// Model declarations.
Result<Declaration> build_entity_decl(const Token& t);
Result<Declaration> build_resource_decl(const Token& t);
Result<Declaration> build_flow_decl(const Token& t);
Result<Declaration> build_pattern_decl(const Token& t);
Result<Declaration> build_role_decl(const Token& t);
Result<Declaration> build_role_binding_decl(const Token& t);
Result<Declaration> build_relation_decl(const Token& t);
Result<Declaration> build_dimension_decl(const Token& t);
Result<Declaration> build_unit_decl(const Token& t);
Result<Declaration> build_instance_decl(const Token& t);
Result<Declaration> build_concept_change_decl(const Token& t);

// Policy and metric declarations.
Result<Declaration> build_policy_decl(const Token& t);
Result<Declaration> build_metric_decl(const Token& t);

// Application declarations.
Result<RecordDecl> build_record_decl(const Token& t);
Result<EnumDecl> build_enum_decl(const Token& t);
Result<OperationDecl> build_operation_decl(const Token& t);
Result<MappingDecl> build_mapping_decl(const Token& t);
Result<ProjectionDecl> build_projection_decl(const Token& t);
Result<FieldDecl> build_field_decl(const Token& t, bool is_key);
Result<TargetFormat> parse_target_format(const Token& t);

// The ten infrastructure declarations; `t` is the token of one of their rules.
Result<Declaration> build_infrastructure_decl(const Token& t);

}  // namespace mq::ast
