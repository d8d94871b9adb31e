/*
 * Turns a parsed syntax tree into a pretty-printed JSON document through a json::Writer.
 * write_document writes the metadata header and the imports, then hands each declaration to
 * write_declaration_entry. That function writes the node's type name, the kind-specific members
 * from write_members, and the line and column. write_members picks the members by the
 * declaration's variant alternative at compile time, and an export recurses back into
 * write_declaration_entry. Expressions are converted to AstExpression and write themselves with
 * the byte budget `max_bytes`, and ast_to_json_document_within discards any text that ends up over
 * that budget.
 */
#include "parser/syntax/ast_json.h"

#include <algorithm>
#include <type_traits>

#include "parser/syntax/ast_expression.h"
#include "parser/syntax/ast_metric_dto.h"

namespace mq::ast {

// Maps each of the four enumerators to its name. The trailing return is reached only by a value
// outside the enumerators, which is then reported as "Calm".
const char* target_format_json_name(TargetFormat t) {
  switch (t) {
    case TargetFormat::Calm: return "Calm";
    case TargetFormat::Kg: return "Kg";
    case TargetFormat::Sbvr: return "Sbvr";
    case TargetFormat::Protobuf: return "Protobuf";
  }
  return "Calm";
}

namespace {

// An unset optional leaves no key at all rather than a null, so readers must treat a missing key
// as absent.
void opt_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  if (v) w.key(key).string(*v);
}

// Writes the object even when the map is empty, so the key is always present. Entries follow the
// map's own iteration order, and each value goes through the writer's generic value().
template <class Map>
void always_map(json::Writer& w, std::string_view key, const Map& m) {
  w.key(key).begin_object();
  for (const auto& [k, v] : m) w.key(k).value(v);
  w.end_object();
}

// An annotation-like map: written only when it has entries.
template <class Map>
void nonempty_map(json::Writer& w, std::string_view key, const Map& m) {
  if (!m.empty()) always_map(w, key, m);
}

// The budget is passed through so that a very deep expression can stop writing once the text
// passes `max_bytes`.
void write_expression(json::Writer& w, std::string_view key, const Expression& e, size_t max_bytes) {
  w.key(key);
  AstExpression::from_expression(e).write_json(w, max_bytes);
}

// The alias key is present only when the reference has one; the symbol is always written.
void write_symbol_ref(json::Writer& w, const SymbolRef& r) {
  w.begin_object();
  opt_text(w, "alias", r.alias);
  w.key("symbol").string(r.symbol);
  w.end_object();
}

// Writes {"kind": name, "data": {...}}. kKinds is indexed by the enum's integer value, so its
// order must follow the declaration order of FieldTypeExpr::Kind. A list writes its element type
// recursively, or null when it has none. Every other kind writes its symbol reference.
void write_field_type(json::Writer& w, const FieldTypeExpr& t) {
  static constexpr const char* kKinds[] = {"scalar", "quantity", "ref", "list", "named"};
  w.begin_object().key("kind").string(kKinds[static_cast<int>(t.kind)]).key("data").begin_object();
  if (t.kind == FieldTypeExpr::Kind::List) {
    w.key("element");
    if (t.element) write_field_type(w, *t.element);
    else w.null();
  } else {
    w.key("symbol");
    write_symbol_ref(w, t.symbol);
  }
  w.end_object().end_object();
}

// Uses the same {"kind", "data"} shape and the same rule: kKinds must follow
// FieldConstraint::Kind's order. Counts are written as unsigned numbers, while bounds are written
// as decimal text from to_string so that no precision is lost to a JSON number.
void write_constraint(json::Writer& w, const FieldConstraint& c) {
  static constexpr const char* kKinds[] = {
      "min_length", "max_length", "min_items", "max_items", "exclusive_min",
      "exclusive_max", "min", "max", "pattern",
  };
  using K = FieldConstraint::Kind;
  w.begin_object().key("kind").string(kKinds[static_cast<int>(c.kind)]).key("data").begin_object();
  switch (c.kind) {
    case K::MinLength: case K::MaxLength: case K::MinItems: case K::MaxItems:
      w.key("value").u64(c.count);
      break;
    case K::ExclusiveMin: case K::ExclusiveMax: case K::Min: case K::Max:
      w.key("value").string(c.bound.to_string());
      break;
    case K::Pattern:
      w.key("symbol").string(c.symbol);
      break;
  }
  w.end_object().end_object();
}

// Writes {"kind": name} and, for clauses that carry values, a "data" object as well. kKinds must
// follow OperationClause::Kind's order, because it is indexed by the enum's integer value.
void write_clause(json::Writer& w, const OperationClause& c) {
  using K = OperationClause::Kind;
  static constexpr const char* kKinds[] = {
      "intent", "direction", "actor", "access_public", "access_policy_governed",
      "input", "output", "state", "effect", "transaction", "failure",
      "idempotency_keyed", "idempotency_inherent", "idempotency_not_applicable",
      "concurrency_unique", "concurrency_optimistic", "concurrency_read_snapshot",
      "evidence_operation_trace", "lifecycle_synchronous_request_response",
  };
  w.begin_object().key("kind").string(kKinds[static_cast<int>(c.kind)]);
  // These five kinds carry nothing, so their object closes right after "kind" and has no "data"
  // key.
  switch (c.kind) {
    case K::AccessPublic: case K::IdempotencyInherent: case K::ConcurrencyReadSnapshot:
    case K::EvidenceOperationTrace: case K::LifecycleSynchronousRequestResponse:
      w.end_object();
      return;
    default:
      break;
  }
  w.key("data").begin_object();
  switch (c.kind) {
    case K::Intent: w.key("text").string(c.text); break;
    // The clause's word sits under a "kind" key inside "data", separate from the outer "kind" that
    // names the clause.
    case K::Direction: case K::Transaction: w.key("kind").string(c.word); break;
    case K::Actor: w.key("actor").string(c.actor); break;
    case K::AccessPolicyGoverned:
      // Each binding becomes an object holding its policy, enforcement point and failure code, in
      // the binding list's order.
      w.key("bindings").begin_array();
      for (const auto& b : c.bindings) {
        w.begin_object()
            .key("policy").string(b.policy)
            .key("enforcement_point").string(b.enforcement_point)
            .key("failure_code").string(b.failure_code)
            .end_object();
      }
      w.end_array();
      break;
    case K::Input: case K::Output: case K::State: w.key("reference").string(c.reference); break;
    case K::Effect: w.key("kind").string(c.word).key("reference").string(c.reference); break;
    case K::Failure:
      // The failure's kinds are written as an array of strings between the code and the message.
      w.key("code").string(c.code).key("kinds").begin_array();
      for (const auto& k : c.kinds) w.string(k);
      w.end_array().key("message").string(c.message);
      break;
    case K::IdempotencyKeyed: case K::ConcurrencyUnique: case K::ConcurrencyOptimistic:
      w.key("field").string(c.field);
      break;
    case K::IdempotencyNotApplicable:
      w.key("reason").string(c.reason).key("explanation").string(c.explanation);
      break;
    default:
      break;
  }
  w.end_object().end_object();
}

// The "metadata" object is always written, even when every part is unset. Kind and modality go out
// as names, priority as a signed integer, and tags only when there are any.
void write_policy_metadata(json::Writer& w, const PolicyMetadata& m) {
  w.key("metadata").begin_object();
  if (m.kind) w.key("kind").string(policy_kind_name(*m.kind));
  if (m.modality) w.key("modality").string(modality_name(*m.modality));
  if (m.priority) w.key("priority").i64(*m.priority);
  opt_text(w, "rationale", m.rationale);
  if (!m.tags.empty()) {
    w.key("tags").begin_array();
    for (const auto& t : m.tags) w.string(t);
    w.end_array();
  }
  w.end_object();
}

// The values are already text in the DTO, so each one is written only when it is set; the object
// itself is always present.
void write_metric_metadata(json::Writer& w, const MetricMetadataDto& m) {
  w.key("metadata").begin_object();
  opt_text(w, "refresh_interval", m.refresh_interval);
  opt_text(w, "unit", m.unit);
  opt_text(w, "threshold", m.threshold);
  if (m.severity) w.key("severity").string(metric_severity_dto_name(*m.severity));
  opt_text(w, "target", m.target);
  opt_text(w, "window", m.window);
  w.end_object();
}

void write_fields(json::Writer& w, const std::vector<FieldDecl>& fields, size_t max_bytes) {
  w.key("fields").begin_array();
  // Each field is written as an object by write_field_decl, in declaration order.
  for (const auto& f : fields) write_field_decl(w, f, max_bytes);
  w.end_array();
}

// Members of a declaration object after "type".
void write_members(json::Writer& w, const Declaration& d, size_t max_bytes) {
  // Each alternative of the Declaration variant gets its own branch. The final else branch catches
  // every alternative not matched earlier.
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ExportDecl>) {
          w.key("declaration");
          // The export's declaration is dereferenced without a check, so an export must hold one.
          // It is written as a complete entry with its own type, line and column.
          write_declaration_entry(w, *n.declaration, max_bytes);
        } else if constexpr (std::is_same_v<T, EntityDecl>) {
          w.key("name").string(n.name);
          opt_text(w, "version", n.version);
          nonempty_map(w, "annotations", n.annotations);
          opt_text(w, "domain", n.domain);
          // An entity without a body writes no "body" key. One with an empty body writes "body"
          // holding an empty "fields" array.
          if (n.body) {
            w.key("body").begin_object();
            write_fields(w, *n.body, max_bytes);
            w.end_object();
          }
        } else if constexpr (std::is_same_v<T, ResourceDecl>) {
          w.key("name").string(n.name);
          nonempty_map(w, "annotations", n.annotations);
          opt_text(w, "unit_name", n.unit_name);
          opt_text(w, "domain", n.domain);
        } else if constexpr (std::is_same_v<T, FlowDecl>) {
          w.key("resource_name").string(n.resource_name);
          nonempty_map(w, "annotations", n.annotations);
          w.key("from_entity").string(n.from_entity);
          w.key("to_entity").string(n.to_entity);
          // The quantity is written as text from to_string.
          if (n.quantity) w.key("quantity").string(n.quantity->to_string());
        } else if constexpr (std::is_same_v<T, PatternDecl>) {
          w.key("name").string(n.name).key("regex").string(n.regex);
        } else if constexpr (std::is_same_v<T, RoleDecl>) {
          w.key("name").string(n.name);
          opt_text(w, "domain", n.domain);
        } else if constexpr (std::is_same_v<T, RelationDecl>) {
          w.key("name").string(n.name)
              .key("subject_role").string(n.subject_role)
              .key("predicate").string(n.predicate)
              .key("object_role").string(n.object_role);
          opt_text(w, "via_flow", n.via_flow);
        } else if constexpr (std::is_same_v<T, RoleBindingDecl>) {
          w.key("role").string(n.role).key("entity").string(n.entity);
        } else if constexpr (std::is_same_v<T, DimensionDecl>) {
          w.key("name").string(n.name);
        } else if constexpr (std::is_same_v<T, UnitDecl>) {
          w.key("symbol").string(n.symbol)
              .key("dimension").string(n.dimension)
              .key("factor").string(n.factor.to_string())
              .key("base_unit").string(n.base_unit);
        } else if constexpr (std::is_same_v<T, PolicyDecl>) {
          w.key("name").string(n.name);
          opt_text(w, "version", n.version);
          // The metadata comes from policy_metadata(n) rather than from a member of the
          // declaration.
          write_policy_metadata(w, policy_metadata(n));
          write_expression(w, "expression", n.expression, max_bytes);
        } else if constexpr (std::is_same_v<T, InstanceDecl>) {
          w.key("name").string(n.name).key("entity_type").string(n.entity_type);
          w.key("fields").begin_object();
          // Each instance field becomes a key holding its expression, in the map's iteration
          // order.
          for (const auto& [k, e] : n.fields) write_expression(w, k, e, max_bytes);
          w.end_object();
        } else if constexpr (std::is_same_v<T, ConceptChangeDecl>) {
          w.key("name").string(n.name)
              .key("from_version").string(n.from_version)
              .key("to_version").string(n.to_version)
              .key("migration_policy").string(n.migration_policy)
              .key("breaking_change").boolean(n.breaking_change);
        } else if constexpr (std::is_same_v<T, MetricDecl>) {
          w.key("name").string(n.name);
          write_expression(w, "expression", n.expression, max_bytes);
          // metadata is dereferenced without a check, so every metric declaration must hold it.
          // to_dto turns it into the text form.
          write_metric_metadata(w, n.metadata->to_dto());
        } else if constexpr (std::is_same_v<T, MappingDecl>) {
          w.key("name").string(n.name).key("target").string(target_format_json_name(n.target));
          w.key("rules").begin_array();
          for (const auto& r : n.rules) {
            w.begin_object()
                .key("primitive_type").string(r.primitive_type)
                .key("primitive_name").string(r.primitive_name)
                .key("target_type").string(r.target_type);
            // Unlike annotations, a rule's field map is written even when it is empty.
            always_map(w, "fields", r.fields);
            w.end_object();
          }
          w.end_array();
        } else if constexpr (std::is_same_v<T, ProjectionDecl>) {
          w.key("name").string(n.name).key("target").string(target_format_json_name(n.target));
          w.key("overrides").begin_array();
          for (const auto& o : n.overrides) {
            w.begin_object()
                .key("primitive_type").string(o.primitive_type)
                .key("primitive_name").string(o.primitive_name);
            always_map(w, "fields", o.fields);
            w.end_object();
          }
          w.end_array();
        } else if constexpr (std::is_same_v<T, RecordDecl>) {
          // Records, enums and operations nest their members under a "declaration" object, while
          // the other kinds write theirs directly into the node.
          w.key("declaration").begin_object().key("name").string(n.name);
          write_fields(w, n.fields, max_bytes);
          w.end_object();
        } else if constexpr (std::is_same_v<T, EnumDecl>) {
          w.key("declaration").begin_object().key("name").string(n.name).key("members").begin_array();
          for (const auto& m : n.members) {
            w.begin_object().key("name").string(m.name).key("wire").string(m.wire).end_object();
          }
          w.end_array().end_object();
        } else if constexpr (std::is_same_v<T, OperationDecl>) {
          w.key("declaration").begin_object().key("name").string(n.name).key("clauses").begin_array();
          for (const auto& c : n.clauses) write_clause(w, c);
          w.end_array().end_object();
        } else {
          // The infrastructure kinds.
          w.key("name").string(n.name);
          // Runtimes and tools always carry a version, while system dependencies and services
          // write one only when set. Network flows add their two endpoints, and all of these kinds
          // write their name and any annotations.
          if constexpr (std::is_same_v<T, RuntimeDecl> || std::is_same_v<T, ToolDecl>) {
            w.key("version").string(n.version);
          } else if constexpr (std::is_same_v<T, SystemDependencyDecl> || std::is_same_v<T, ServiceDecl>) {
            opt_text(w, "version", n.version);
          } else if constexpr (std::is_same_v<T, NetworkFlowDecl>) {
            w.key("from_ref").string(n.from_ref).key("to_ref").string(n.to_ref);
          }
          nonempty_map(w, "annotations", n.annotations);
        }
      },
      d);
}

void write_import(json::Writer& w, const ImportDecl& imp) {
  w.begin_object().key("specifier").begin_object();
  // Any specifier that is not Wildcard is written as Named with its item list.
  if (imp.specifier.kind == ImportSpecifier::Kind::Wildcard) {
    w.key("type").string("Wildcard").key("alias").string(imp.specifier.alias);
  } else {
    w.key("type").string("Named").key("items").begin_array();
    for (const auto& it : imp.specifier.items) {
      w.begin_object().key("name").string(it.name);
      opt_text(w, "alias", it.alias);
      w.end_object();
    }
    w.end_array();
  }
  // "from_module" follows the closed specifier object inside the same import object.
  w.end_object().key("from_module").string(imp.from_module).end_object();
}

}  // namespace

// Keys come in a fixed order: is_key, name, field_type, is_optional. After them come
// "constraints", only when the list is non-empty, and "default", only when present.
void write_field_decl(json::Writer& w, const FieldDecl& f, size_t max_bytes) {
  w.begin_object().key("is_key").boolean(f.is_key).key("name").string(f.name).key("field_type");
  write_field_type(w, f.field_type);
  w.key("is_optional").boolean(f.is_optional);
  if (!f.constraints.empty()) {
    w.key("constraints").begin_array();
    for (const auto& c : f.constraints) write_constraint(w, c);
    w.end_array();
  }
  if (f.default_) write_expression(w, "default", *f.default_, max_bytes);
  w.end_object();
}

void write_declaration_entry(json::Writer& w, const SpannedDeclaration& d, size_t max_bytes) {
  // Shape: {"node": {"type": kind_name, ...members}, "line": n, "column": n}.
  w.begin_object().key("node").begin_object().key("type").string(kind_name(d.node));
  write_members(w, d.node, max_bytes);
  w.end_object().key("line").u64(d.line).key("column").u64(d.column).end_object();
}

namespace {

// Documents of fewer declarations grow their buffer as they go; larger ones
// size it from the first 1/kSizingShare of them.
constexpr size_t kSizingMinimum = 256;
// With the minimum of 256 declarations the sample is 256 / 32 = 8 entries.
constexpr size_t kSizingShare = 32;

// Expressions stop being written once the text passes `max_bytes`.
std::string write_document(const Ast& ast, size_t max_bytes) {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object().key("metadata").begin_object();
  opt_text(w, "namespace", ast.metadata.namespace_);
  opt_text(w, "version", ast.metadata.version);
  opt_text(w, "owner", ast.metadata.owner);
  opt_text(w, "profile", ast.metadata.profile);
  if (!ast.imports.empty()) {
    w.key("imports").begin_array();
    for (const auto& imp : ast.imports) write_import(w, imp);
    w.end_array();
  }
  w.end_object().key("declarations").begin_array();
  // Once a sample of the declarations is written, the buffer is sized for
  // all of them from its text (with an eighth to spare): growing a large
  // buffer by doubling copies it each time and lands it on fresh memory.
  const size_t count = ast.declarations.size();
  // Example: 1000 declarations give a sample of 31. If the text is 20000 bytes just before entry
  // 31 is written, the estimate is 20000 * 1000 / 31 = 645161. The reservation is then 645161 +
  // 80645 = 725806 bytes. Fewer than 256 declarations give a sample of 0, and then no reservation
  // is made.
  const size_t sample = count >= kSizingMinimum ? count / kSizingShare : 0;
  for (size_t i = 0; i < count; ++i) {
    if (i == sample && sample != 0) {
      // The measured text includes the header and imports, so the estimate runs slightly above the
      // size the declarations alone would suggest.
      const size_t estimate = w.str().size() * count / sample;
      // The cap keeps a bounded write from reserving more than its limit. With SIZE_MAX the
      // estimate is used as it is.
      w.reserve(std::min(estimate + estimate / 8, max_bytes));
    }
    write_declaration_entry(w, ast.declarations[i], max_bytes);
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace

// SIZE_MAX sets no limit, so expressions are always written in full.
std::string ast_to_json_document(const Ast& ast) { return write_document(ast, SIZE_MAX); }

std::optional<std::string> ast_to_json_document_within(const Ast& ast, size_t max_bytes) {
  std::string text = write_document(ast, max_bytes);
  // Expressions stop only after the text has passed the limit, and the other parts are not checked
  // at all, so the finished text can exceed `max_bytes`. It is rejected here as a whole.
  if (text.size() > max_bytes) return std::nullopt;
  return text;
}

}  // namespace mq::ast
