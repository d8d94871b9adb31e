// The syntax tree of one QEL source file: header, imports and declarations,
// each declaration with the line and column where it begins. Plain values:
// every node owns its children, and copying a tree copies all of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "parser/syntax/ast_box.h"
#include "parser/syntax/ast_model_types.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq::ast {

// Key to JSON value. Kept in key order so that every output that lists
// annotations is the same from run to run.
using AnnotationMap = json::Object;

struct FileMetadata {
  std::optional<std::string> namespace_;
  std::optional<std::string> version;
  std::optional<std::string> owner;
  std::optional<std::string> profile;
};

struct ImportItem {
  std::string name;
  std::optional<std::string> alias;
};

struct ImportSpecifier {
  enum class Kind { Named, Wildcard };
  Kind kind = Kind::Named;
  std::vector<ImportItem> items;  // Named
  std::string alias;              // Wildcard
};

struct ImportDecl {
  ImportSpecifier specifier;
  std::string from_module;
};

// ---------------------------------------------------------------- fields

struct SymbolRef {
  std::string symbol;
  std::optional<std::string> alias;
};

struct FieldTypeExpr {
  enum class Kind { Scalar, Quantity, Ref, List, Named };
  Kind kind = Kind::Scalar;
  SymbolRef symbol;            // every kind but List
  Box<FieldTypeExpr> element;  // List only; never itself a list
};

struct FieldConstraint {
  enum class Kind {
    MinLength, MaxLength, MinItems, MaxItems,
    ExclusiveMin, ExclusiveMax, Min, Max,
    Pattern,
  };
  Kind kind = Kind::MinLength;
  uint64_t count = 0;   // the four length and item-count kinds
  Decimal bound;        // the four bound kinds
  std::string symbol;   // Pattern: the pattern's dotted name
  // Digits of the bound's unscaled integer as written: reading rounds
  // fractional digits past the 28th away, so the bound cannot tell.
  uint32_t bound_written_digits = 0;
};

struct FieldDecl {
  bool is_key = false;
  std::string name;
  FieldTypeExpr field_type;
  bool is_optional = false;
  std::vector<FieldConstraint> constraints;
  std::optional<Expression> default_;
  // A number default read from its text as the bounds are, so it keeps
  // every digit that the expression's float value would lose.
  std::optional<Decimal> default_number;
  uint32_t default_written_digits = 0;  // as for a bound
};

// ---------------------------------------------------------------- application declarations

struct RecordDecl {
  std::string name;
  std::vector<FieldDecl> fields;
};

struct EnumMember {
  std::string name;
  std::string wire;
};

struct EnumDecl {
  std::string name;
  std::vector<EnumMember> members;
};

struct PolicyBinding {
  std::string policy;
  std::string enforcement_point;
  std::string failure_code;
};

// One clause of an operation. Only the members of the clause's kind are
// used; the others stay empty.
struct OperationClause {
  enum class Kind {
    Intent, Direction, Actor, AccessPublic, AccessPolicyGoverned,
    Input, Output, State, Effect, Transaction, Failure,
    IdempotencyKeyed, IdempotencyInherent, IdempotencyNotApplicable,
    ConcurrencyUnique, ConcurrencyOptimistic, ConcurrencyReadSnapshot,
    EvidenceOperationTrace, LifecycleSynchronousRequestResponse,
  };
  Kind kind = Kind::AccessPublic;
  std::string text;         // Intent
  std::string word;         // the "kind" word of Direction, Effect and Transaction
  std::string actor;        // Actor
  std::vector<PolicyBinding> bindings;  // AccessPolicyGoverned
  std::string reference;    // Input, Output, State, Effect
  std::string code;         // Failure
  std::vector<std::string> kinds;  // Failure
  std::string message;      // Failure
  std::string field;        // IdempotencyKeyed, ConcurrencyUnique, ConcurrencyOptimistic
  std::string reason;       // IdempotencyNotApplicable
  std::string explanation;  // IdempotencyNotApplicable
};

struct OperationDecl {
  std::string name;
  std::vector<OperationClause> clauses;
};

// ---------------------------------------------------------------- policy and metric metadata

struct PolicyMetadata {
  std::optional<PolicyKind> kind;
  std::optional<Modality> modality;
  std::optional<int32_t> priority;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;

  PolicyMetadata clone() const { return *this; }
  bool empty() const { return !kind && !modality && !priority && !rationale && tags.empty(); }
};

struct MetricMetadataDto;

struct MetricMetadata {
  std::optional<Duration> refresh_interval;
  std::optional<std::string> unit;
  std::optional<Decimal> threshold;
  std::optional<MetricSeverity> severity;
  std::optional<Decimal> target;
  std::optional<Duration> window;

  MetricMetadataDto to_dto() const;
};

// ---------------------------------------------------------------- declarations

struct SpannedDeclaration;

struct ExportDecl {
  Box<SpannedDeclaration> declaration;  // never itself an export
};

struct EntityDecl {
  std::string name;
  std::optional<std::string> version;
  AnnotationMap annotations;  // "replaces", "changes"
  std::optional<std::string> domain;
  std::optional<std::vector<FieldDecl>> body;  // present for any brace body, also {}
};

struct ResourceDecl {
  std::string name;
  AnnotationMap annotations;
  std::optional<std::string> unit_name;
  std::optional<std::string> domain;
};

struct FlowDecl {
  std::string resource_name;
  AnnotationMap annotations;
  std::string from_entity;
  std::string to_entity;
  std::optional<Decimal> quantity;
};

struct PatternDecl {
  std::string name;
  std::string regex;
};

struct RoleDecl {
  std::string name;
  std::optional<std::string> domain;
};

struct RelationDecl {
  std::string name;
  std::string subject_role;
  std::string predicate;
  std::string object_role;
  std::optional<std::string> via_flow;
};

struct RoleBindingDecl {
  std::string role;
  std::string entity;
};

struct DimensionDecl {
  std::string name;
};

struct UnitDecl {
  std::string symbol;
  std::string dimension;
  Decimal factor;
  std::string base_unit;
};

// The metadata of policies and metrics are held apart: inline they would
// widen every declaration of a source (one variant) to their size. A policy
// that gives none (most do) holds none: read it through `policy_metadata`.
struct PolicyDecl {
  std::string name;
  std::optional<std::string> version;
  Box<PolicyMetadata> metadata;
  Expression expression;
};

// A policy's metadata, empty when it gives none.
inline const PolicyMetadata& policy_metadata(const PolicyDecl& d) {
  static const PolicyMetadata kNone;
  return d.metadata ? *d.metadata : kNone;
}

struct InstanceDecl {
  std::string name;
  std::string entity_type;
  std::map<std::string, Expression> fields;
};

struct ConceptChangeDecl {
  std::string name;
  std::string from_version;
  std::string to_version;
  std::string migration_policy;
  bool breaking_change = false;
};

struct MetricDecl {
  std::string name;
  Expression expression;
  Box<MetricMetadata> metadata = Box<MetricMetadata>(MetricMetadata{});
};

struct MappingDecl {
  std::string name;
  TargetFormat target = TargetFormat::Calm;
  std::vector<MappingRule> rules;
};

struct ProjectionDecl {
  std::string name;
  TargetFormat target = TargetFormat::Calm;
  std::vector<ProjectionOverride> overrides;
};

// The infrastructure declarations: a name, a version for some, the two
// references of a network flow, and free annotations under lower-cased keys.
struct CellDecl { std::string name; AnnotationMap annotations; };
struct SystemDependencyDecl { std::string name; std::optional<std::string> version; AnnotationMap annotations; };
struct RuntimeDecl { std::string name; std::string version; AnnotationMap annotations; };
struct ToolDecl { std::string name; std::string version; AnnotationMap annotations; };
struct DependencySetDecl { std::string name; AnnotationMap annotations; };
struct ServiceDecl { std::string name; std::optional<std::string> version; AnnotationMap annotations; };
struct MountDecl { std::string name; AnnotationMap annotations; };
struct EndpointDecl { std::string name; AnnotationMap annotations; };
struct NetworkFlowDecl { std::string name; std::string from_ref; std::string to_ref; AnnotationMap annotations; };
struct CredentialDecl { std::string name; AnnotationMap annotations; };

// The 29 kinds, in their fixed order.
using Declaration = std::variant<
    ExportDecl, EntityDecl, ResourceDecl, FlowDecl, PatternDecl, RoleDecl, RelationDecl,
    RoleBindingDecl, DimensionDecl, UnitDecl, PolicyDecl, InstanceDecl, ConceptChangeDecl,
    MetricDecl, MappingDecl, ProjectionDecl, CellDecl, SystemDependencyDecl, RuntimeDecl,
    ToolDecl, DependencySetDecl, ServiceDecl, MountDecl, EndpointDecl, NetworkFlowDecl,
    CredentialDecl, RecordDecl, EnumDecl, OperationDecl>;

struct SpannedDeclaration {
  Declaration node;
  uint64_t line = 0;    // from 1
  uint64_t column = 0;  // from 1, in Unicode scalar values
};

struct Ast {
  FileMetadata metadata;
  std::vector<ImportDecl> imports;
  std::vector<SpannedDeclaration> declarations;
};

// The kind's tag: "Export", "Entity", ..., "Operation".
const char* kind_name(const Declaration& d);

// The declaration an export wraps, else the declaration itself.
const Declaration& unwrap_export(const Declaration& d);

}  // namespace mq::ast
