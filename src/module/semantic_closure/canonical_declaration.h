// The canonical record of a declaration: what it means, with every
// reference replaced by the identity of the declaration it names, and
// nothing of how it was written (positions, comments, layout, export).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "graph/contract/contracts.h"
#include "module/application_record.h"
#include "module/semantic_closure/declaration_id.h"
#include "module/operation_contract.h"
#include "parser/syntax/ast.h"
#include "parser/syntax/ast_metric_dto.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq::modules {

// Trailing fraction zeros removed, zero written "0": 1.50 -> "1.5".
std::string canonical_decimal_text(const Decimal& d);

namespace canonical {

struct Dimension { std::string name; };
struct Unit { std::string symbol; ReferenceTarget dimension; std::string factor; std::string base_unit; };
struct Record { ApplicationRecord record; };
struct Enum { EnumContract contract; };
struct Operation { OperationContract contract; };
struct Entity {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> domain;
  json::Object annotations;
  std::optional<EntityContract> contract;
};
struct Resource {
  std::string name;
  std::optional<ReferenceTarget> unit;
  std::optional<std::string> domain;
  json::Object annotations;
};
struct Flow {
  ReferenceTarget resource;
  ReferenceTarget from_entity;
  ReferenceTarget to_entity;
  std::optional<std::string> quantity;  // canonical decimal text
  json::Object annotations;
};
struct Pattern { std::string name; std::string regex; };
struct Role { std::string name; std::optional<std::string> domain; };
struct Relation {
  std::string name;
  ReferenceTarget subject_role;
  std::string predicate;
  ReferenceTarget object_role;
  std::optional<ReferenceTarget> via_flow;
};
struct RoleBinding { ReferenceTarget role; ReferenceTarget entity; };
struct Instance { std::string name; ReferenceTarget entity_type; json::Object fields; };
struct Policy {
  std::string name;
  std::optional<std::string> version;
  ast::PolicyMetadata metadata;
  json::Value expression;  // syntax-tree JSON, role references rewritten
};
struct ConceptChange {
  std::string name;
  std::string from_version;
  std::string to_version;
  std::string migration_policy;
  bool breaking_change = false;
};
struct Metric { std::string name; json::Value expression; ast::MetricMetadataDto metadata; };

}  // namespace canonical

// Sixteen kinds, in their fixed order.
struct CanonicalDeclaration {
  using Node = std::variant<canonical::Dimension, canonical::Unit, canonical::Record, canonical::Enum,
                            canonical::Operation, canonical::Entity, canonical::Resource, canonical::Flow,
                            canonical::Pattern, canonical::Role, canonical::Relation, canonical::RoleBinding,
                            canonical::Instance, canonical::Policy, canonical::ConceptChange, canonical::Metric>;
  Node node;

  // "dimension", "unit", ..., "metric".
  std::string_view kind_word() const;
  // {"kind": word, "data": {...}}. The rvalue form moves the expressions and
  // maps out instead of copying them.
  json::Value to_json_value() const&;
  json::Value to_json_value() &&;
};

}  // namespace mq::modules
