// Records, enums, operations, mappings, projections and the fields of record
// and entity bodies.
#include "formatter/clause_order.h"
#include "formatter/expression_source.h"
#include "formatter/source_formatter.h"
#include "formatter/source_text.h"
#include "graph/mapping.h"

namespace mq::formatter {

namespace {

using Clause = ast::OperationClause;

}  // namespace

// Prints the application-level declarations back to source: records, enums, operations, mappings
// and projections, plus the fields, field types and defaults inside record and entity bodies. Each
// printer writes its keyword and name and then hands its items to block, which opens a brace, puts
// each item on its own line one level in, and closes the brace. The item callbacks write no
// indentation or line feed of their own. Literal values go through the source_text helpers, so the
// text they write reads back as the same value. Operation clauses follow the order
// printed_clause_order gives, not the order in which they are stored.
void SourceFormatter::write_symbol_ref(const ast::SymbolRef& r) {
  if (r.alias) {
    write(*r.alias);
    write(".");
  }
  write(r.symbol);
}

void SourceFormatter::print_field_type(const ast::FieldTypeExpr& t) {
  using Kind = ast::FieldTypeExpr::Kind;
  // A list element is never itself a list, so this goes one level deep.
  const ast::FieldTypeExpr* type = &t;
  bool list = false;
  if (type->kind == Kind::List && type->element) {
    write("list<");
    type = type->element.get();
    list = true;
  }
  switch (type->kind) {
    case Kind::Scalar:
    case Kind::Named:
    // A List kind reaches this case only when it has no element, or when it is itself the element.
    // Either way, only its symbol is written.
    case Kind::List: write_symbol_ref(type->symbol); break;
    case Kind::Quantity:
      write("quantity<");
      write_symbol_ref(type->symbol);
      write(">");
      break;
    case Kind::Ref:
      write("ref<");
      write_symbol_ref(type->symbol);
      write(">");
      break;
  }
  // Closes the "list<" opened above, so a list of quantities prints as list<quantity<U>>.
  if (list) write(">");
}

// Handles three shapes of value: plain literals, quantity literals, and any other expression,
// which goes through append_expression.
void SourceFormatter::print_default(const Expression& value) {
  write(" default ");
  if (const auto* lit = value.as<expr::Literal>()) {
    if (lit->value.is_string()) {
      // A time-shaped text would read back as a time literal.
      if (has_time_shape(lit->value.as_string())) append_literal_string(out_, lit->value.as_string());
      else write_string_literal(lit->value.as_string());
    } else {
      // Non-string literals go through append_literal_value, so numbers come out in plain notation
      // without an exponent.
      append_literal_value(out_, lit->value);
    }
  } else if (const auto* q = value.as<expr::QuantityLiteral>()) {
    // A quantity is written as its number, a space, and then its unit as a quoted string.
    write(q->value.to_string());
    write(" ");
    write_string_literal(q->unit);
  } else {
    append_expression(out_, value);
  }
}

// Writes the parts in a fixed order: key marker, name, type, optional, constraints and default.
// For example: key id: T optional (min_length 1, max_length 64) default 0.
void SourceFormatter::print_field(const ast::FieldDecl& f) {
  using CK = ast::FieldConstraint::Kind;
  if (f.is_key) write("key ");
  write(f.name);
  write(": ");
  print_field_type(f.field_type);
  if (f.is_optional) write(" optional");
  // With no constraints the parentheses are left out entirely, not written empty.
  if (!f.constraints.empty()) {
    write(" (");
    for (size_t i = 0; i < f.constraints.size(); ++i) {
      const ast::FieldConstraint& c = f.constraints[i];
      if (i > 0) write(", ");
      switch (c.kind) {
        // Length and item constraints print their integer count. The min and max kinds print their
        // bound's to_string. Pattern writes its symbol bare, without quotes.
        case CK::MinLength: write("min_length " + std::to_string(c.count)); break;
        case CK::MaxLength: write("max_length " + std::to_string(c.count)); break;
        case CK::MinItems: write("min_items " + std::to_string(c.count)); break;
        case CK::MaxItems: write("max_items " + std::to_string(c.count)); break;
        case CK::ExclusiveMin: write("exclusive_min " + c.bound.to_string()); break;
        case CK::ExclusiveMax: write("exclusive_max " + c.bound.to_string()); break;
        case CK::Min: write("min " + c.bound.to_string()); break;
        case CK::Max: write("max " + c.bound.to_string()); break;
        case CK::Pattern: write("pattern " + c.symbol); break;
      }
    }
    write(")");
  }
  // The default always comes last, after any constraints.
  if (f.default_) print_default(*f.default_);
}

void SourceFormatter::print_record(const ast::RecordDecl& d) {
  write("record ");
  write(d.name);
  block(d.fields, [&](const ast::FieldDecl& f) { print_field(f); });
}

void SourceFormatter::print_enum(const ast::EnumDecl& d) {
  write("enum ");
  write(d.name);
  // Counts the members written so far, so that ++i < size is false only for the last one. With
  // three members, commas follow the first and second only.
  size_t i = 0;
  block(d.members, [&](const auto& member) {
    write(member.name);
    write(" = ");
    write_string_literal(member.wire);
    if (++i < d.members.size()) write(",");
  });
}

// Free texts (intent, failure message, explanation) are quoted through write_string_literal.
// Words, references, codes, actors and field names are written bare.
void SourceFormatter::print_clause(const Clause& c) {
  using K = Clause::Kind;
  switch (c.kind) {
    case K::Intent:
      write("intent ");
      write_string_literal(c.text);
      break;
    case K::Direction:
      write("direction ");
      write(c.word);
      break;
    case K::Actor:
      write("actor ");
      write(c.actor);
      break;
    case K::AccessPublic: write("access public"); break;
    case K::AccessPolicyGoverned:
      write("access policy_governed by ");
      // Each binding prints as "P at E fails with C", and bindings are joined by ", ".
      for (size_t i = 0; i < c.bindings.size(); ++i) {
        const ast::PolicyBinding& b = c.bindings[i];
        if (i > 0) write(", ");
        write(b.policy);
        write(" at ");
        write(b.enforcement_point);
        write(" fails with ");
        write(b.failure_code);
      }
      break;
    case K::Input:
      write("input ");
      write(c.reference);
      break;
    case K::Output:
      write("output ");
      write(c.reference);
      break;
    case K::State:
      write("state ");
      write(c.reference);
      break;
    case K::Effect:
      write("effect ");
      write(c.word);
      write(" ");
      write(c.reference);
      break;
    case K::Transaction:
      write("transaction ");
      write(c.word);
      break;
    case K::Failure:
      // Prints as failure C for k1, k2 "message": the kinds are joined by commas and the message
      // is quoted.
      write("failure ");
      write(c.code);
      write(" for ");
      for (size_t i = 0; i < c.kinds.size(); ++i) {
        if (i > 0) write(", ");
        write(c.kinds[i]);
      }
      write(" ");
      write_string_literal(c.message);
      break;
    case K::IdempotencyKeyed:
      write("idempotency keyed_by ");
      write(c.field);
      break;
    case K::IdempotencyInherent: write("idempotency inherent"); break;
    case K::IdempotencyNotApplicable:
      // The reason stays bare and the explanation is quoted, both inside the parentheses.
      write("idempotency not_applicable(");
      write(c.reason);
      write(", ");
      write_string_literal(c.explanation);
      write(")");
      break;
    case K::ConcurrencyUnique:
      write("concurrency unique_key ");
      write(c.field);
      break;
    case K::ConcurrencyOptimistic:
      write("concurrency optimistic_version ");
      write(c.field);
      break;
    case K::ConcurrencyReadSnapshot: write("concurrency read_snapshot"); break;
    case K::EvidenceOperationTrace: write("evidence operation_trace"); break;
    case K::LifecycleSynchronousRequestResponse: write("lifecycle synchronous_request_response"); break;
  }
}

void SourceFormatter::print_operation(const ast::OperationDecl& d) {
  write("operation ");
  write(d.name);
  // block walks the indices that printed_clause_order returns and prints the clause at each one,
  // so the layout order is decided there.
  block(printed_clause_order(d), [&](size_t i) { print_clause(d.clauses[i]); });
}

// Writes keyword "name" for target, where target is the format's name in ASCII lower case.
void SourceFormatter::print_target_head(std::string_view keyword, const std::string& name, TargetFormat target) {
  write(keyword);
  write(" ");
  write_string_literal(name);
  write(" for ");
  write(ascii_lower(target_format_name(target)));
}

// Writes every field on one line inside braces, with keys bare and values as compact JSON through
// append_json_value.
void SourceFormatter::print_field_block(const json::Object& fields, bool arrow_objects) {
  write(" { ");
  size_t i = 0;
  for (const auto& [key, value] : fields) {
    if (i++ > 0) write(", ");
    write(key);
    write(": ");
    // Only projections pass arrow_objects as true. Mapping rules always write object values as
    // plain JSON.
    if (arrow_objects && value.is_object()) {
      // A block of property mappings is held as an object of texts; it
      // goes back to source in its own arrow form, which is what reads
      // back to the same object.
      write("{ ");
      size_t k = 0;
      for (const auto& [from, to] : value.as_object()) {
        if (k++ > 0) write(", ");
        write_string_literal(from);
        write(" -> ");
        // String targets use the source escaping of write_string_literal. Any other target value
        // is written as compact JSON.
        if (to.is_string()) write_string_literal(to.as_string());
        else append_json_value(out_, to);
      }
      write(" }");
    } else {
      append_json_value(out_, value);
    }
  }
  write(" }");
}

void SourceFormatter::print_mapping(const ast::MappingDecl& d) {
  // Each rule prints as type "name" -> target_type, followed by its field block.
  print_target_head("Mapping", d.name, d.target);
  block(d.rules, [&](const MappingRule& r) {
    write(r.primitive_type);
    write(" ");
    write_string_literal(r.primitive_name);
    write(" -> ");
    write(r.target_type);
    print_field_block(r.fields, false);
  });
}

void SourceFormatter::print_projection(const ast::ProjectionDecl& d) {
  print_target_head("Projection", d.name, d.target);
  // An override has no arrow or target type: it prints type "name" and then its fields, with
  // object values in arrow form.
  block(d.overrides, [&](const ProjectionOverride& o) {
    write(o.primitive_type);
    write(" ");
    write_string_literal(o.primitive_name);
    print_field_block(o.fields, true);
  });
}

}  // namespace mq::formatter
