// Domain declarations: entities, resources, flows, patterns, roles, role
// bindings, relations, concept changes, instances, dimensions and units.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

TEST(Domain, EntityShapes) {
  // Each case gives a rule, an input, and either the expected tree of rule names or "reject"/"ok".
  // Keywords and the v prefix are case-insensitive, a comment may sit between v and the version,
  // and a version needs three parts. The version and annotations must come before `in`, fields are
  // separated by blanks rather than commas, no comment may follow `in`, and a field named key
  // needs the marker written out before it.
  check_shapes({
      {R::entity_decl, "entity \"E\"", "entity_decl(name(string_literal))"},
      {R::entity_decl,
       "ENTITY \"E\" V // the version\n 1.0.0 @replaces \"Old\" v 0.1.0 @Changes [\"x\"] in sales "
       "{ key id: uuid\n name: string }",
       "entity_decl(name(string_literal) version entity_annotation(ea_replaces name(string_literal) "
       "version) entity_annotation(ea_changes string_array(string_literal)) in_keyword identifier "
       "entity_body(entity_field(key_marker field_decl(identifier field_type(scalar_type))) "
       "entity_field(field_decl(identifier field_type(scalar_type)))))"},
      {R::entity_decl, "entity \"E\" {}", "entity_decl(name(string_literal) entity_body)"},
      {R::entity_decl, "Entity \"E\"\n@replaces \"\"\"Old\"\"\"",
       "entity_decl(name(string_literal) entity_annotation(ea_replaces name(multiline_string)))"},
      {R::program, "entity \"E\" v 1.0", "reject"},
      {R::program, "entity \"E\" in sales @replaces \"X\"", "reject"},
      {R::program, "entity \"E\" in sales v 1.0.0", "reject"},
      {R::program, "entity \"E\" { a: int, b: int }", "reject"},
      {R::program, "entity \"E\" in// c\n sales", "reject"},
      {R::program, "entity \"E\" { key1: int }", "reject"},
      {R::program, "entity \"E\" { key: int }", "reject"},
      {R::program, "entity \"E\" { key key: int }", "ok"},
  });
  // A field that begins with k, e, y is read with those letters as the marker.
  auto r = LanguageParser::parse(R::entity_decl, "entity \"E\" { keyCode: string }");
  // The tree shows the marker split off the start of keyCode, leaving a field named Code.
  ASSERT_TRUE(r);
  auto field = find(r->root(), R::entity_field);
  ASSERT_TRUE(field);
  EXPECT_EQ(child_rules(*field), "key_marker field_decl");
  EXPECT_EQ(child(child(*field, 1), 0).text(), "Code");
}

TEST(Domain, AnnotationKeywordsAreReported) {
  struct Case {
    std::string_view text;
    std::string_view message;
    size_t column;
  };
  // Columns count from 1 and point at the first letter of the word after @, even when a blank
  // follows @: column 16 in the resource case, and column 20 for whatever.
  const Case cases[] = {
      {"entity \"E\" @foo \"x\"", "expected ea_replaces or ea_changes", 13},
      {"resource \"R\" @ Other \"x\"", "expected ea_replaces or ea_changes", 16},
      {"ConceptChange \"C\" @whatever v 1.0.0",
       "expected cc_from_version, cc_to_version, cc_migration_policy, or cc_breaking_change", 20},
  };
  for (const auto& c : cases) {
    auto r = LanguageParser::parse(R::program, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, 1u);
    // All cases are one line long, so the line is always 1.
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

TEST(Domain, ResourceTails) {
  // The unit comes before `in`. "inch" starting with "in" and "units" starting with a keyword are
  // still read as units. A following record or role_binding is read as a new declaration, not as
  // the unit of a unitless resource.
  check_shapes({
      {R::resource_decl, "resource \"R\" kg in materials",
       "resource_decl(name(string_literal) identifier in_keyword identifier)"},
      {R::resource_decl, "resource \"R\" in materials", "resource_decl(name(string_literal) in_keyword identifier)"},
      {R::resource_decl, "resource \"R\" kg", "resource_decl(name(string_literal) identifier)"},
      {R::resource_decl, "resource \"R\" inch", "resource_decl(name(string_literal) identifier)"},
      {R::resource_decl, "resource \"R\" @changes [\"a\"] kg",
       "resource_decl(name(string_literal) resource_annotation(ea_changes string_array(string_literal)) "
       "identifier)"},
      {R::program, "resource \"R\"\nentity \"E\"",
       "program(file_header declaration(declaration_inner(resource_decl(name(string_literal)))) "
       "declaration(declaration_inner(entity_decl(name(string_literal)))) EOI)"},
      {R::program, "resource \"R\" record Foo { }",
       "program(file_header declaration(declaration_inner(resource_decl(name(string_literal)))) "
       "declaration(declaration_inner(record_decl(identifier record_body))) EOI)"},
      {R::program, "resource \"R\"\nrole_binding \"a\" for \"b\"",
       "program(file_header declaration(declaration_inner(resource_decl(name(string_literal)))) "
       "declaration(declaration_inner(role_binding_decl(string_literal string_literal))) EOI)"},
      // A unit whose name begins with a keyword is still a unit.
      {R::resource_decl, "resource \"R\" units", "resource_decl(name(string_literal) identifier)"},
  });
}

TEST(Domain, FlowsPatternsRolesRelations) {
  // Known @replaces and @changes get their own forms, while @owner becomes a generic identifier
  // and value. Blanks between keywords and strings are optional, `to` may not come before `from`,
  // the resource may not be a triple-quoted string, and a relation needs the colon after subject
  // and `flow` after via.
  check_shapes({
      {R::flow_decl, "flow \"R\" @replaces \"X\" v 1.0.0 @changes [\"a\"] @owner \"ops\" from \"A\" to \"B\" quantity 5",
       "flow_decl(string_literal flow_annotation(ea_replaces name(string_literal) version) "
       "flow_annotation(ea_changes string_array(string_literal)) flow_annotation(identifier "
       "annotation_value(string_literal)) string_literal string_literal number)"},
      // "replaces" with a value that fits neither keyword form is a plain annotation.
      {R::flow_decl, "flow \"R\" @replaces 5 from \"A\" to \"B\"",
       "flow_decl(string_literal flow_annotation(identifier annotation_value(number)) string_literal "
       "string_literal)"},
      {R::flow_decl, "FLOW\"R\"FROM\"A\"TO\"B\"", "flow_decl(string_literal string_literal string_literal)"},
      {R::program, "flow \"R\" to \"B\" from \"A\"", "reject"},
      {R::program, "flow \"\"\"R\"\"\" from \"A\" to \"B\"", "reject"},
      {R::pattern_decl, "pattern \"P\" matches \"^a$\"", "pattern_decl(name(string_literal) string_literal)"},
      {R::role_decl, "role \"R\" in ops", "role_decl(name(string_literal) in_keyword identifier)"},
      {R::role_binding_decl, "role_binding \"R\" for \"E\"", "role_binding_decl(string_literal string_literal)"},
      {R::relation_decl,
       "relation \"Rel\" subject: \"S\" predicate : \"p\" object:\"O\" via: flow \"F\"",
       "relation_decl(name(string_literal) string_literal string_literal string_literal string_literal)"},
      {R::relation_decl, "relation \"Rel\" subject: \"S\" predicate: \"p\" object: \"O\"",
       "relation_decl(name(string_literal) string_literal string_literal string_literal)"},
      {R::program, "relation \"Rel\" subject \"S\" predicate: \"p\" object: \"O\"", "reject"},
      {R::program, "relation \"Rel\" subject: \"S\" predicate: \"p\" object: \"O\" via: \"F\"", "reject"},
  });
}

TEST(Domain, InstanceFieldsAreSeparatedByBlanksOrCommas) {
  // Commas between fields are optional and a trailing comma is allowed. The value of b ends where
  // the next field name starts.
  auto r = LanguageParser::parse(R::instance_decl, "instance o of \"Order\" { a: 1, b: x + 1 c: \"s\", }");
  ASSERT_TRUE(r);
  EXPECT_EQ(child_rules(r->root()), "identifier string_literal instance_body");
  ParseNode body = child(r->root(), 2);
  EXPECT_EQ(child_rules(body), "instance_field instance_field instance_field");
  for (ParseNode field : body.children()) EXPECT_EQ(child_rules(field), "identifier expression");
  // The text of the expression includes the blank that follows "x + 1".
  EXPECT_EQ(child(child(body, 1), 1).text(), "x + 1 ");
}

TEST(Domain, ConceptChangesInstancesDimensionsUnits) {
  // The keyword and TRUE are accepted in any case. The migration policy must be an identifier and
  // not a string, a version needs its v, an instance name must be an identifier, and two commas in
  // a row are rejected. A field named exactly or is accepted without a comma, a negative unit
  // factor parses, and `of` must come before `factor`.
  check_shapes({
      {R::concept_change_decl,
       "conceptchange \"C\" @from_version v 1.0.0 @TO_VERSION V1.0.1 @migration_policy auto "
       "@breaking_change TRUE",
       "concept_change_decl(name(string_literal) concept_change_annotation(cc_from_version version) "
       "concept_change_annotation(cc_to_version version) concept_change_annotation(cc_migration_policy "
       "identifier) concept_change_annotation(cc_breaking_change boolean))"},
      {R::program, "ConceptChange \"C\" @migration_policy \"auto\"", "reject"},
      {R::program, "ConceptChange \"C\" @from_version 1.0.0", "reject"},
      {R::instance_decl, "instance o of \"Order\"", "instance_decl(identifier string_literal)"},
      {R::program, "instance \"o\" of \"Order\"", "reject"},
      {R::program, "instance o of \"Order\" { a: 1,, b: 2 }", "reject"},
      // Without a comma, a field named orbit continues the previous value.
      {R::program, "instance o of \"Order\" { a: 1 orbit: 2 }", "reject"},
      {R::program, "instance o of \"Order\" { a: 1, orbit: 2 }", "ok"},
      {R::program, "instance o of \"Order\" { a: 1 or: 2 }", "ok"},
      {R::dimension_decl, "dimension \"Mass\"", "dimension_decl(string_literal)"},
      {R::unit_decl, "unit \"kg\" of \"Mass\" factor -1.5 base \"g\"",
       "unit_decl(string_literal string_literal number string_literal)"},
      {R::program, "unit \"kg\" factor 1 of \"Mass\" base \"g\"", "reject"},
  });
}

}  // namespace
}  // namespace mq::parser::testing
