// Records, enums, operations, mappings, projections and the field
// declarations shared by records and entity bodies.
#include "parser/build/build_declarations.h"
#include "parser/build/build_expression.h"
#include "parser/build/build_readers.h"
#include "support/unicode.h"

namespace mq::ast {

namespace {

// build_symbol_ref splits the token into one or two parts. With two parts, the first becomes the
// alias and the second the symbol. With one part, that part is the symbol and the alias keeps its
// default.
Result<SymbolRef> symbol_ref_of(const Token& t) {
  MQ_TRY(parts, build_symbol_ref(t));
  SymbolRef r;
  if (parts.second) {
    r.alias = std::move(parts.first);
    r.symbol = std::move(*parts.second);
  } else {
    r.symbol = std::move(parts.first);
  }
  return r;
}

// Scalar, quantity, ref and named types; `element` refuses lists.
Result<FieldTypeExpr> type_of(const Token& t, bool element) {
  FieldTypeExpr out;
  // Only the token's own rule decides the kind. Any rule not handled below falls through to the
  // error after the switch, and that error names the rule.
  switch (t.rule()) {
    case GrammarRule::scalar_type:
      // A scalar keeps its raw token text as the symbol and is not split into alias and symbol.
      out.kind = FieldTypeExpr::Kind::Scalar;
      out.symbol.symbol = std::string(t.text());
      return out;
    case GrammarRule::quantity_type:
    case GrammarRule::ref_type:
    case GrammarRule::named_type: {
      // These three wrappers share one shape: a single child holding a symbol reference. The two
      // flags pick both the error text and the Kind, and a named type is the case where neither
      // flag is set.
      const bool quantity = t.rule() == GrammarRule::quantity_type;
      const bool ref = t.rule() == GrammarRule::ref_type;
      if (t.empty()) {
        return fail_grammar(quantity ? "Expected unit in quantity<>" : ref ? "Expected target in ref<>" : "Expected named type");
      }
      out.kind = quantity ? FieldTypeExpr::Kind::Quantity : ref ? FieldTypeExpr::Kind::Ref : FieldTypeExpr::Kind::Named;
      MQ_TRY(sym, symbol_ref_of(t.first()));
      out.symbol = std::move(sym);
      return out;
    }
    case GrammarRule::list_type: {
      // When recursing for a list's element, a list_type breaks out to the "Unexpected
      // element_type rule" error. Lists therefore nest one level only, so a list of lists fails.
      if (element) break;
      if (t.empty()) return fail_grammar("Expected list element type");
      Token et = t.first();
      if (et.empty()) return fail_grammar("Empty element type");
      // The list token's first child is an element-type wrapper, and its own first child is the
      // real type. That inner type is built with element set to true so that a nested list is
      // refused.
      MQ_TRY(inner, type_of(et.first(), true));
      out.kind = FieldTypeExpr::Kind::List;
      out.element = Box<FieldTypeExpr>(std::move(inner));
      return out;
    }
    default:
      break;
  }
  return fail_grammar(std::string(element ? "Unexpected element_type rule: " : "Unexpected field_type rule: ") +
                      std::string(t.rule_name()));
}

Result<FieldConstraint> constraint_of(const Token& t) {
  // The first child names the constraint and the second is its operand. Both are checked before
  // anything else is read.
  auto kids = t.children();
  if (kids.empty()) return fail_grammar("Empty field constraint");
  using K = FieldConstraint::Kind;
  FieldConstraint c;
  switch (kids[0].rule()) {
    case GrammarRule::fc_min_length: c.kind = K::MinLength; break;
    case GrammarRule::fc_max_length: c.kind = K::MaxLength; break;
    case GrammarRule::fc_min_items: c.kind = K::MinItems; break;
    case GrammarRule::fc_max_items: c.kind = K::MaxItems; break;
    case GrammarRule::fc_exclusive_min: c.kind = K::ExclusiveMin; break;
    case GrammarRule::fc_exclusive_max: c.kind = K::ExclusiveMax; break;
    case GrammarRule::fc_min: c.kind = K::Min; break;
    case GrammarRule::fc_max: c.kind = K::Max; break;
    case GrammarRule::fc_pattern: c.kind = K::Pattern; break;
    default:
      return fail_grammar("Unexpected field constraint head rule: " + std::string(kids[0].rule_name()));
  }
  if (kids.size() < 2) return fail_grammar("Expected constraint operand");
  // How the operand is parsed depends on the kind. Length and item limits take an unsigned integer
  // count. The four bounds take a decimal. A pattern takes a qualified name kept as a symbol.
  switch (c.kind) {
    case K::MinLength: case K::MaxLength: case K::MinItems: case K::MaxItems: {
      MQ_TRY(n, parse_unsigned_integer(kids[1]));
      c.count = n;
      break;
    }
    case K::ExclusiveMin: case K::ExclusiveMax: case K::Min: case K::Max: {
      MQ_TRY(d, parse_decimal(kids[1]));
      c.bound = d;
      // The digit count as written is stored next to the parsed decimal, because the parsed value
      // alone does not keep it.
      c.bound_written_digits = written_digit_count(kids[1]);
      break;
    }
    case K::Pattern: {
      MQ_TRY(s, build_qualified_name(kids[1]));
      c.symbol = std::move(s);
      break;
    }
  }
  return c;
}

// Reads a qualified name and strips surrounding whitespace. Actors, policies and clause references
// all use it.
Result<std::string> dotted(const Token& t) {
  MQ_TRY(s, build_qualified_name(t));
  return trimmed(s);
}

// The clause token is a wrapper whose first child is the specific clause. Each case fills only the
// fields of its own kind and leaves the rest of the OperationClause at their defaults.
Result<OperationClause> clause_of(const Token& clause_token) {
  using K = OperationClause::Kind;
  if (clause_token.empty()) return fail_grammar("Empty operation clause");
  Token t = clause_token.first();
  auto kids = t.children();
  OperationClause c;
  switch (t.rule()) {
    case GrammarRule::intent_clause: {
      if (kids.empty()) return fail_grammar("Expected intent text");
      MQ_TRY(s, unescape_string_literal(kids[0]));
      c.kind = K::Intent;
      c.text = std::move(s);
      return c;
    }
    case GrammarRule::direction_clause:
      if (kids.empty()) return fail_grammar("Expected direction kind");
      c.kind = K::Direction;
      c.word = trimmed(kids[0].text());
      return c;
    case GrammarRule::actor_clause:
      c.kind = K::Actor;
      // An actor clause with no name still succeeds, and its actor is recorded as "anonymous".
      if (kids.empty()) {
        c.actor = "anonymous";
      } else {
        MQ_TRY(s, dotted(kids[0]));
        c.actor = std::move(s);
      }
      return c;
    case GrammarRule::access_clause:
      // Any access clause without a policy_governed_clause as its first child is treated as
      // public.
      if (kids.empty() || kids[0].rule() != GrammarRule::policy_governed_clause) {
        c.kind = K::AccessPublic;
        return c;
      }
      c.kind = K::AccessPolicyGoverned;
      // Only policy_binding children count and anything else is skipped. A governed clause with no
      // bindings is therefore still governed, just with an empty binding list.
      for (const Token& b : kids[0].children()) {
        if (b.rule() != GrammarRule::policy_binding) continue;
        auto parts = b.children();
        if (parts.empty()) return fail_grammar("Expected policy in binding");
        MQ_TRY(policy, dotted(parts[0]));
        if (parts.size() < 2) return fail_grammar("Expected enforcement point");
        if (parts.size() < 3) return fail_grammar("Expected failure code");
        // Each binding needs three parts: the policy, the enforcement point (trimmed) and the
        // failure code. The failure code is kept untrimmed, as raw text.
        c.bindings.push_back(PolicyBinding{std::move(policy), trimmed(parts[1].text()), std::string(parts[2].text())});
      }
      return c;
    case GrammarRule::input_clause:
    case GrammarRule::output_clause:
    case GrammarRule::state_clause: {
      const bool input = t.rule() == GrammarRule::input_clause;
      const bool output = t.rule() == GrammarRule::output_clause;
      if (kids.empty()) {
        return fail_grammar(input ? "Expected input reference" : output ? "Expected output reference" : "Expected state reference");
      }
      c.kind = input ? K::Input : output ? K::Output : K::State;
      MQ_TRY(s, dotted(kids[0]));
      c.reference = std::move(s);
      return c;
    }
    case GrammarRule::effect_clause: {
      if (kids.empty()) return fail_grammar("Expected effect kind");
      c.kind = K::Effect;
      c.word = trimmed(kids[0].text());
      if (kids.size() < 2) return fail_grammar("Expected effect target");
      MQ_TRY(s, dotted(kids[1]));
      c.reference = std::move(s);
      return c;
    }
    case GrammarRule::transaction_clause:
      if (kids.empty()) return fail_grammar("Expected transaction kind");
      c.kind = K::Transaction;
      c.word = trimmed(kids[0].text());
      return c;
    case GrammarRule::failure_clause: {
      if (kids.empty()) return fail_grammar("Expected failure code");
      c.kind = K::Failure;
      c.code = std::string(kids[0].text());
      // After the code, every failure_kind child is appended in order. A string literal sets the
      // message, so a later literal overwrites an earlier one. Other children are ignored.
      for (size_t i = 1; i < kids.size(); ++i) {
        if (kids[i].rule() == GrammarRule::failure_kind) {
          c.kinds.push_back(trimmed(kids[i].text()));
        } else if (kids[i].rule() == GrammarRule::string_literal) {
          MQ_TRY(m, unescape_string_literal(kids[i]));
          c.message = std::move(m);
        }
      }
      return c;
    }
    case GrammarRule::idempotency_clause: {
      // Keyed and not-applicable forms are recognised by the first child's rule. Anything else,
      // including no children at all, counts as inherent idempotency.
      if (!kids.empty() && kids[0].rule() == GrammarRule::idempotency_keyed) {
        if (kids[0].empty()) return fail_grammar("Expected keyed_by field");
        c.kind = K::IdempotencyKeyed;
        c.field = std::string(kids[0].first().text());
        return c;
      }
      if (!kids.empty() && kids[0].rule() == GrammarRule::not_applicable_value) {
        auto parts = kids[0].children();
        if (parts.empty()) return fail_grammar("Expected na_reason");
        c.kind = K::IdempotencyNotApplicable;
        // The not-applicable form needs two parts: a reason word (trimmed) and a quoted
        // explanation (unescaped).
        c.reason = trimmed(parts[0].text());
        if (parts.size() < 2) return fail_grammar("Expected na explanation");
        MQ_TRY(e, unescape_string_literal(parts[1]));
        c.explanation = std::move(e);
        return c;
      }
      c.kind = K::IdempotencyInherent;
      return c;
    }
    case GrammarRule::concurrency_clause: {
      // This works like idempotency: unique and optimistic carry a field name taken from their
      // first child. Any other form, including an empty clause, becomes a read snapshot.
      if (!kids.empty() && kids[0].rule() == GrammarRule::concurrency_unique) {
        if (kids[0].empty()) return fail_grammar("Expected unique_key field");
        c.kind = K::ConcurrencyUnique;
        c.field = std::string(kids[0].first().text());
        return c;
      }
      if (!kids.empty() && kids[0].rule() == GrammarRule::concurrency_optimistic) {
        if (kids[0].empty()) return fail_grammar("Expected optimistic_version field");
        c.kind = K::ConcurrencyOptimistic;
        c.field = std::string(kids[0].first().text());
        return c;
      }
      c.kind = K::ConcurrencyReadSnapshot;
      return c;
    }
    // Evidence and lifecycle clauses carry no data. Their presence alone sets the kind.
    case GrammarRule::evidence_clause:
      c.kind = K::EvidenceOperationTrace;
      return c;
    case GrammarRule::lifecycle_clause:
      c.kind = K::LifecycleSynchronousRequestResponse;
      return c;
    default:
      return fail_grammar("Unexpected operation clause rule: " + std::string(t.rule_name()));
  }
}

}  // namespace

// A field declaration is a name and a type followed by optional modifiers in any order. is_key
// comes from the caller and is not read from the tree.
Result<FieldDecl> build_field_decl(const Token& t, bool is_key) {
  Cursor c(t);
  auto name = c.next();
  if (!name) return fail_grammar("Expected field name");
  auto type_tok = c.next();
  if (!type_tok) return fail_grammar("Expected field type");
  if (type_tok->empty()) return fail_grammar("Empty field type");
  MQ_TRY(type, type_of(type_tok->first(), false));
  FieldDecl f;
  f.is_key = is_key;
  f.name = std::string(name->text());
  f.field_type = std::move(type);
  while (auto k = c.next()) {
    switch (k->rule()) {
      case GrammarRule::optional_marker:
        f.is_optional = true;
        break;
      case GrammarRule::field_default: {
        if (k->empty()) return fail_grammar("Expected default literal");
        const Token literal = k->first();
        MQ_TRY(d, build_literal(literal));
        f.default_ = std::move(d);
        // The number is cleared before each default is read. Without this, a second, non-numeric
        // default after a numeric one would keep the old number.
        f.default_number.reset();
        // Only a literal whose first child is a number also gets a decimal value and a written
        // digit count. Other literals keep just default_.
        if (!literal.empty() && literal.first().rule() == GrammarRule::number) {
          MQ_TRY(n, parse_decimal(literal.first()));
          f.default_number = n;
          f.default_written_digits = written_digit_count(literal.first());
        }
        break;
      }
      case GrammarRule::field_constraints:
        // Only field_constraint children are read, and their order is preserved. A failing
        // constraint aborts the whole field.
        for (const Token& fc : k->children()) {
          if (fc.rule() != GrammarRule::field_constraint) continue;
          MQ_TRY(con, constraint_of(fc));
          f.constraints.push_back(std::move(con));
        }
        break;
      // Unknown modifier rules are skipped without error.
      default:
        break;
    }
  }
  return f;
}

Result<RecordDecl> build_record_decl(const Token& t) {
  Cursor c(t);
  auto name = c.next();
  if (!name) return fail_grammar("Expected record name");
  auto body = c.next();
  if (!body) return fail_grammar("Expected record body");
  // Fields come only from field_decl children of the body, are built with is_key false, and keep
  // their written order. A body with none gives an empty record.
  RecordDecl r{std::string(name->text()), {}};
  for (const Token& f : body->children()) {
    if (f.rule() != GrammarRule::field_decl) continue;
    MQ_TRY(field, build_field_decl(f, false));
    r.fields.push_back(std::move(field));
  }
  return r;
}

Result<EnumDecl> build_enum_decl(const Token& t) {
  Cursor c(t);
  auto name = c.next();
  if (!name) return fail_grammar("Expected enum name");
  EnumDecl e{std::string(name->text()), {}};
  // Members keep their written order. Non-member children are skipped, and repeated names are not
  // checked here.
  while (auto m = c.next()) {
    if (m->rule() != GrammarRule::enum_member) continue;
    auto parts = m->children();
    if (parts.empty()) return fail_grammar("Expected enum member name");
    if (parts.size() < 2) return fail_grammar("Expected enum member wire value");
    // The member's second part is a quoted wire value, which is unescaped. The first part, the
    // name, is taken as raw text.
    MQ_TRY(wire, unescape_string_literal(parts[1]));
    e.members.push_back(EnumMember{std::string(parts[0].text()), std::move(wire)});
  }
  return e;
}

Result<OperationDecl> build_operation_decl(const Token& t) {
  Cursor c(t);
  auto name = c.next();
  if (!name) return fail_grammar("Expected operation name");
  auto body = c.next();
  if (!body) return fail_grammar("Expected operation body");
  OperationDecl op{std::string(name->text()), {}};
  // Every body child must be a clause. The first clause that fails aborts the whole operation.
  for (const Token& clause : body->children()) {
    MQ_TRY(cl, clause_of(clause));
    op.clauses.push_back(std::move(cl));
  }
  return op;
}

Result<TargetFormat> parse_target_format(const Token& t) {
  // Matching ignores case, so "Protobuf" lowers to "protobuf" and matches. "proto" is accepted as
  // a second spelling of the same format. The error reports the text as written.
  std::string lower = unicode::to_lower(t.text());
  if (lower == "calm") return TargetFormat::Calm;
  if (lower == "kg") return TargetFormat::Kg;
  if (lower == "sbvr") return TargetFormat::Sbvr;
  if (lower == "protobuf" || lower == "proto") return TargetFormat::Protobuf;
  return fail_grammar("Unknown target format: " + std::string(t.text()));
}

namespace {

// The two leading items shared by mapping and projection declarations.
struct Head {
  std::string name;
  TargetFormat target;
};

// Reads a quoted name and then a target format, advancing the shared cursor past both. The caller
// then continues with the cursor positioned at the rules.
Result<Head> mapping_head(Cursor& c, const char* missing_name) {
  MQ_TRY(text, read_next(c, unescape_string_literal, missing_name));
  MQ_TRY(format, read_next(c, parse_target_format, "Expected target format"));
  return Head{std::move(text), format};
}

// The primitive a mapping or projection rule is about: its type word, then
// its quoted name.
template <class Rule>
Result<Rule> rule_primitive(const std::vector<Token>& parts) {
  // The type word is kept raw and the name is unescaped. Parts from index 2 onward are left for
  // the caller, along with every other field of the rule.
  if (parts.empty()) return fail_grammar("Expected primitive type");
  if (parts.size() < 2) return fail_grammar("Expected primitive name");
  Rule rule;
  rule.primitive_type = std::string(parts[0].text());
  MQ_TRY(name, unescape_string_literal(parts[1]));
  rule.primitive_name = std::move(name);
  return rule;
}

}  // namespace

// A mapping is a head followed by mapping_rule children. Other children are skipped, and rules
// keep their written order.
Result<MappingDecl> build_mapping_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(head, mapping_head(c, "Expected mapping name"));
  MappingDecl m{std::move(head.name), head.target, {}};
  while (auto r = c.next()) {
    if (r->rule() != GrammarRule::mapping_rule) continue;
    auto parts = r->children();
    MQ_TRY(rule, rule_primitive<MappingRule>(parts));
    // The third part is the target structure: its first child is the target type, and the children
    // after it are fields.
    if (parts.size() < 3) return fail_grammar("Expected target structure");
    auto structure = parts[2].children();
    if (structure.empty()) return fail_grammar("Expected target type");
    rule.target_type = std::string(structure[0].text());
    // Gathered as written and sorted once; a later key replaces an earlier.
    json::Object::Items fields;
    // The loop starts at 1 to skip the target type. Children that are not mapping_field are
    // ignored.
    for (size_t i = 1; i < structure.size(); ++i) {
      if (structure[i].rule() != GrammarRule::mapping_field) continue;
      auto kv = structure[i].children();
      if (kv.empty()) return fail_grammar("Expected field key");
      if (kv.size() < 2) return fail_grammar("Expected field value");
      json::Value value;
      switch (kv[1].rule()) {
        case GrammarRule::string_literal: {
          MQ_TRY(s, unescape_string_literal(kv[1]));
          value = json::Value(std::move(s));
          break;
        }
        case GrammarRule::boolean:
          // A boolean is compared in lowercase against "true", so "TRUE" gives true and every
          // other spelling gives false.
          value = json::Value(ascii_lower(kv[1].text()) == "true");
          break;
        case GrammarRule::object_literal: {
          MQ_TRY(o, build_object_literal(kv[1]));
          value = std::move(o);
          break;
        }
        default:
          // A string, a boolean or an object literal is accepted. Any other value rule fails the
          // whole mapping.
          return fail_grammar("Unexpected mapping field value");
      }
      fields.emplace_back(std::string(kv[0].text()), std::move(value));
    }
    rule.fields = json::Object::from_unsorted(std::move(fields));
    m.rules.push_back(std::move(rule));
  }
  return m;
}

// This follows build_mapping_decl, but overrides have no target structure: their fields follow
// directly after the primitive's type and name.
Result<ProjectionDecl> build_projection_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(head, mapping_head(c, "Expected projection name"));
  ProjectionDecl p{std::move(head.name), head.target, {}};
  while (auto r = c.next()) {
    if (r->rule() != GrammarRule::projection_rule) continue;
    auto parts = r->children();
    MQ_TRY(ov, rule_primitive<ProjectionOverride>(parts));
    // Gathered as written and sorted once; a later key replaces an earlier.
    json::Object::Items fields;
    // The loop starts at 2 because parts 0 and 1 are the primitive's type word and name, already
    // consumed by rule_primitive.
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i].rule() != GrammarRule::projection_field) continue;
      auto kv = parts[i].children();
      if (kv.empty()) return fail_grammar("Expected field key");
      std::string key(kv[0].text());
      if (kv.size() < 2) return fail_grammar("Expected field value");
      json::Value value;
      // A field's value is either one string or one or more property_mapping children, all merged
      // into a single nested object.
      if (kv[1].rule() == GrammarRule::string_literal) {
        MQ_TRY(s, unescape_string_literal(kv[1]));
        value = json::Value(std::move(s));
      } else {
        // Every key -> value pair of the property mappings, a later key
        // replacing an earlier one.
        json::Object::Items pairs;
        for (size_t j = 1; j < kv.size(); ++j) {
          if (kv[j].rule() != GrammarRule::property_mapping) {
            return fail_grammar("Unexpected projection field value");
          }
          auto pm = kv[j].children();
          // The children alternate key then value, so the loop steps by two. Four children give
          // two pairs. An odd count fails on its last key.
          for (size_t k = 0; k < pm.size(); k += 2) {
            MQ_TRY(pk, unescape_string_literal(pm[k]));
            if (k + 1 >= pm.size()) return fail_grammar("Expected value in property mapping");
            MQ_TRY(pv, unescape_string_literal(pm[k + 1]));
            pairs.emplace_back(std::move(pk), json::Value(std::move(pv)));
          }
        }
        // A field whose property mappings hold no pairs fails with the same message as a missing
        // value.
        if (pairs.empty()) return fail_grammar("Expected field value");
        value = json::Value(json::Object::from_unsorted(std::move(pairs)));
      }
      fields.emplace_back(std::move(key), std::move(value));
    }
    ov.fields = json::Object::from_unsorted(std::move(fields));
    p.overrides.push_back(std::move(ov));
  }
  return p;
}

}  // namespace mq::ast
