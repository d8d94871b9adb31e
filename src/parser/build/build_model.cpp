// Entity, Resource, Flow, Pattern, Role, RoleBinding, Relation, Dimension,
// UnitDeclaration, Instance and ConceptChange.
#include "parser/build/build_declarations.h"
#include "parser/build/build_expression.h"
#include "parser/build/build_readers.h"
#include "support/unicode.h"

namespace mq::ast {

namespace {

// The replaces / changes / key-value annotations of entities, resources and
// flows, gathered into `map` as written: the declaration sorts them once,
// the last of a key kept.
Result<bool> read_model_annotation(const Token& t, AnnotationMap::Items& map) {
  auto kids = t.children();
  if (kids.empty()) return fail_grammar("Empty annotation");
  const Token& head = kids[0];
  switch (head.rule()) {
    case GrammarRule::ea_replaces: {
      if (kids.size() < 2) return fail_grammar("Expected name in replaces");
      MQ_TRY(name, build_name(kids[1]));
      // The version token's text is appended to the name; name "Order" with version text "2" is
      // stored as "Order v2".
      if (kids.size() > 2 && kids[2].rule() == GrammarRule::version) {
        name += " v" + std::string(kids[2].text());
      }
      map.emplace_back("replaces", json::Value(std::move(name)));
      return true;
    }
    case GrammarRule::ea_changes: {
      if (kids.size() < 2) return fail_grammar("Expected string array in changes");
      json::Array changes;
      // Each child of the array is unescaped as a string literal; an empty array stores an empty
      // JSON array.
      for (const Token& s : kids[1].children()) {
        MQ_TRY(text, unescape_string_literal(s));
        changes.emplace_back(std::move(text));
      }
      map.emplace_back("changes", json::Value(std::move(changes)));
      return true;
    }
    case GrammarRule::identifier: {
      // Keys are lowercased before they are stored, so @Owner and @owner count as the same key for
      // the later sort.
      std::string key = unicode::to_lower(head.text());
      if (kids.size() < 2) return fail_grammar("Expected annotation value");
      MQ_TRY(value, build_annotation_value(kids[1]));
      map.emplace_back(std::move(key), std::move(value));
      return true;
    }
    default:
      return fail_grammar("Unexpected flow annotation: " + std::string(head.text()));
  }
}

// Only entity_field children become fields, in written order. A leading key_marker makes the field
// a key and moves the field_decl to the second part.
Result<std::vector<FieldDecl>> build_entity_body(const Token& body) {
  std::vector<FieldDecl> fields;
  for (const Token& f : body.children()) {
    if (f.rule() != GrammarRule::entity_field) continue;
    auto parts = f.children();
    if (parts.empty()) return fail_grammar("Expected entity_field content");
    bool is_key = false;
    size_t i = 0;
    if (parts[0].rule() == GrammarRule::key_marker) {
      is_key = true;
      if (parts.size() < 2) return fail_grammar("Expected field_decl after key");
      i = 1;
    }
    if (parts[i].rule() != GrammarRule::field_decl) {
      return fail_grammar("Expected field_decl in entity body, got " + std::string(parts[i].rule_name()));
    }
    MQ_TRY(field, build_field_decl(parts[i], is_key));
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace

// After the name, tokens may come in any order: a repeated version, domain identifier or body
// replaces the earlier one, and other tokens are ignored. Annotations from every entity_annotation
// are gathered and turned into one object at the end.
Result<Declaration> build_entity_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected entity name"));
  EntityDecl e;
  e.name = std::move(name);
  AnnotationMap::Items annotations;
  while (auto k = c.next()) {
    switch (k->rule()) {
      case GrammarRule::entity_annotation:
        MQ_CHECK(read_model_annotation(*k, annotations));
        break;
      case GrammarRule::version: e.version = std::string(k->text()); break;
      case GrammarRule::identifier: e.domain = std::string(k->text()); break;
      case GrammarRule::entity_body: {
        MQ_TRY(body, build_entity_body(*k));
        e.body = std::move(body);
        break;
      }
      default: break;
    }
  }
  e.annotations = json::Object::from_unsorted(std::move(annotations));
  return Declaration(std::move(e));
}

Result<Declaration> build_resource_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected resource name"));
  ResourceDecl r;
  r.name = std::move(name);
  AnnotationMap::Items annotations;
  // An identifier right after the in keyword is the domain, and any other identifier is the unit
  // name; identifiers kg, in, Logistics give unit_name kg and domain Logistics.
  bool domain_next = false;
  while (auto k = c.next()) {
    switch (k->rule()) {
      case GrammarRule::resource_annotation:
        MQ_CHECK(read_model_annotation(*k, annotations));
        break;
      case GrammarRule::in_keyword: domain_next = true; break;
      case GrammarRule::identifier:
        (domain_next ? r.domain : r.unit_name) = std::string(k->text());
        // Reset so that only the single identifier after in is taken as the domain.
        domain_next = false;
        break;
      default: break;
    }
  }
  r.annotations = json::Object::from_unsorted(std::move(annotations));
  return Declaration(std::move(r));
}

Result<Declaration> build_flow_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(resource, read_next(c, unescape_string_literal, "Expected resource name"));
  FlowDecl f;
  f.resource_name = std::move(resource);
  AnnotationMap::Items annotations;
  // Of the later string literals, the first is the from entity and the second the to entity, and
  // any further ones are ignored; if several numbers appear, the last one becomes the quantity.
  bool have_from = false, have_to = false;
  while (auto k = c.next()) {
    switch (k->rule()) {
      case GrammarRule::flow_annotation:
        MQ_CHECK(read_model_annotation(*k, annotations));
        break;
      case GrammarRule::string_literal: {
        MQ_TRY(s, unescape_string_literal(*k));
        if (!have_from) {
          f.from_entity = std::move(s);
          have_from = true;
        } else if (!have_to) {
          f.to_entity = std::move(s);
          have_to = true;
        }
        break;
      }
      case GrammarRule::number: {
        MQ_TRY(q, parse_decimal(*k));
        f.quantity = q;
        break;
      }
      default: break;
    }
  }
  // Both endpoints are checked only after the whole token list is read, so their position relative
  // to the annotations does not matter.
  if (!have_from) return fail_grammar("Expected from entity");
  if (!have_to) return fail_grammar("Expected to entity");
  f.annotations = json::Object::from_unsorted(std::move(annotations));
  return Declaration(std::move(f));
}

// Exactly a name and a regex literal are read; any later tokens are never looked at.
Result<Declaration> build_pattern_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected pattern name"));
  MQ_TRY(regex, read_next(c, unescape_string_literal, "Expected regex for pattern"));
  return Declaration(PatternDecl{std::move(name), std::move(regex)});
}

Result<Declaration> build_role_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected role name"));
  // The domain starts empty, and the last identifier after the name wins.
  RoleDecl r{std::move(name), std::nullopt};
  while (auto k = c.next()) {
    if (k->rule() == GrammarRule::identifier) r.domain = std::string(k->text());
  }
  return Declaration(std::move(r));
}

Result<Declaration> build_role_binding_decl(const Token& t) {
  Cursor c(t);
  // Both references are required, in this order: role first, then entity.
  MQ_TRY(role, read_next(c, unescape_string_literal, "Expected role name in role_binding"));
  MQ_TRY(entity, read_next(c, unescape_string_literal, "Expected entity name in role_binding"));
  return Declaration(RoleBindingDecl{std::move(role), std::move(entity)});
}

Result<Declaration> build_relation_decl(const Token& t) {
  Cursor c(t);
  RelationDecl r;
  MQ_TRY(name, read_next(c, build_name, "Expected relation name"));
  r.name = std::move(name);
  MQ_TRY(subject_text, read_next(c, unescape_string_literal, "Expected subject role in relation"));
  r.subject_role = std::move(subject_text);
  MQ_TRY(predicate_text, read_next(c, unescape_string_literal, "Expected predicate in relation"));
  r.predicate = std::move(predicate_text);
  MQ_TRY(object_text, read_next(c, unescape_string_literal, "Expected object role in relation"));
  r.object_role = std::move(object_text);
  // An optional fourth token names the via flow. It is either the literal itself or a node whose
  // first child is the literal.
  if (auto via = c.next()) {
    Token flow = *via;
    if (flow.rule() != GrammarRule::string_literal) {
      if (flow.empty()) return fail_grammar("Expected flow name after via");
      flow = flow.first();
    }
    MQ_TRY(via_text, unescape_string_literal(flow));
    r.via_flow = std::move(via_text);
  }
  return Declaration(std::move(r));
}

// The first child is read directly, without a cursor; a dimension node with no children fails.
Result<Declaration> build_dimension_decl(const Token& t) {
  if (t.empty()) return fail_grammar("Expected dimension name");
  MQ_TRY(name, unescape_string_literal(t.first()));
  return Declaration(DimensionDecl{std::move(name)});
}

// All four parts are required in this order, with the factor read as a decimal: for example symbol
// "km", dimension "length", factor 1000, base "m".
Result<Declaration> build_unit_decl(const Token& t) {
  Cursor c(t);
  UnitDecl u;
  MQ_TRY(symbol_text, read_next(c, unescape_string_literal, "Expected unit symbol"));
  u.symbol = std::move(symbol_text);
  MQ_TRY(dimension_text, read_next(c, unescape_string_literal, "Expected dimension name"));
  u.dimension = std::move(dimension_text);
  MQ_TRY(factor_value, read_next(c, parse_decimal, "Expected factor"));
  u.factor = factor_value;
  MQ_TRY(base_text, read_next(c, unescape_string_literal, "Expected base unit"));
  u.base_unit = std::move(base_text);
  return Declaration(std::move(u));
}

Result<Declaration> build_instance_decl(const Token& t) {
  Cursor c(t);
  InstanceDecl inst;
  auto name_tok = c.next();
  if (!name_tok) return fail_grammar("Expected instance name");
  // The name is kept as the token's raw text, without build_name's unwrapping or unescaping.
  inst.name = std::string(name_tok->text());
  MQ_TRY(type, read_next(c, unescape_string_literal, "Expected entity type"));
  inst.entity_type = std::move(type);
  auto body = c.next();
  // A missing fourth token, or one that is not an instance body, leaves the field map empty.
  if (body && body->rule() == GrammarRule::instance_body) {
    for (const Token& f : body->children()) {
      if (f.rule() != GrammarRule::instance_field) continue;
      auto parts = f.children();
      if (parts.empty()) return fail_grammar("Expected field name");
      std::string field(parts[0].text());
      // Field names are compared as written. The first repeat fails, and the error gives the line
      // and column of its instance_field.
      if (inst.fields.count(field)) {
        return fail_grammar("Duplicate field name '" + field + "' at line " + std::to_string(f.line()) +
                            ", column " + std::to_string(f.column()));
      }
      if (parts.size() < 2) return fail_grammar("Expected field value");
      // Field values are full expressions, built through build_expression.
      MQ_TRY(value, build_expression(parts[1]));
      inst.fields.emplace(std::move(field), std::move(value));
    }
  }
  return Declaration(std::move(inst));
}

Result<Declaration> build_concept_change_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected concept change name"));
  std::optional<std::string> from, to, migration;
  bool breaking = false;
  while (auto k = c.next()) {
    if (k->rule() != GrammarRule::concept_change_annotation) continue;
    auto parts = k->children();
    if (parts.empty()) return fail_grammar("Expected annotation key");
    if (parts.size() < 2) return fail_grammar("Expected annotation value");
    // The value is kept as the raw token text and is not unescaped.
    std::string value(parts[1].text());
    switch (parts[0].rule()) {
      case GrammarRule::cc_from_version: from = std::move(value); break;
      case GrammarRule::cc_to_version: to = std::move(value); break;
      case GrammarRule::cc_migration_policy: migration = std::move(value); break;
      // breaking is true only when the raw value, lowercased, equals "true"; any other value, or a
      // missing annotation, leaves it false.
      case GrammarRule::cc_breaking_change: breaking = ascii_lower(value) == "true"; break;
      default: break;
    }
  }
  // These checks run only after every annotation is read, and a repeated key simply overwrites the
  // earlier one. From, to and migration are required; breaking is not.
  if (!from) return fail_grammar("Missing cc_from_version annotation");
  if (!to) return fail_grammar("Missing cc_to_version annotation");
  if (!migration) return fail_grammar("Missing cc_migration_policy annotation");
  return Declaration(ConceptChangeDecl{std::move(name), std::move(*from), std::move(*to), std::move(*migration), breaking});
}

}  // namespace mq::ast
