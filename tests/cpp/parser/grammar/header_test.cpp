// File header, imports, export and the declaration dispatch.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Even an empty program has a file_header and an EOI node. Annotation names match in any case,
// several annotations may share a line, and a value may sit on the next line. The import list
// allows a trailing comma but rejects double commas, empty braces and a wildcard without an alias.
// A triple-quoted namespace is rejected, export cannot nest, and two declarations need no blank
// between them.
TEST(Header, FileShapes) {
  check_shapes({
      {R::program, "", "program(file_header EOI)"},
      {R::program, " \n// only a comment", "program(file_header EOI)"},
      {R::program, "@namespace \"a\"\n@NAMESPACE \"b\" @owner\n\"me\"",
       "program(file_header(annotation(annotation_name string_literal) "
       "annotation(annotation_name string_literal) annotation(annotation_name string_literal)) EOI)"},
      {R::program, "import { A, B as C, } from \"m\"",
       "program(file_header(import_decl(import_specifier(import_named(import_item(identifier) "
       "import_item(identifier identifier))) string_literal)) EOI)"},
      {R::program, "import * as M from \"m\"",
       "program(file_header(import_decl(import_specifier(import_wildcard(identifier)) string_literal)) EOI)"},
      {R::program, "IMPORT {A} FROM \"m\"", "ok"},
      {R::program, "import{A}from\"m\"", "ok"},
      {R::program, "import { A,, B } from \"m\"", "reject"},
      {R::program, "import {} from \"m\"", "reject"},
      {R::program, "import * from \"m\"", "reject"},
      {R::program, "@namespace \"\"\"m\"\"\"", "reject"},
      {R::program, "export cell \"a\"",
       "program(file_header declaration(export_decl(declaration_inner(cell_decl(name(string_literal))))) EOI)"},
      {R::program, "export export cell \"a\"", "reject"},
      {R::program, "cell \"a\"cell \"b\"",
       "program(file_header declaration(declaration_inner(cell_decl(name(string_literal)))) "
       "declaration(declaration_inner(cell_decl(name(string_literal)))) EOI)"},
      {R::program, "@namespace \"n\" import {A} from \"m\" cell \"c\"", "ok"},
  });
}

// For the empty file every child spans 0..0. For the blank file the root covers all of the text,
// and both children sit at its end. The leading blanks and the comment are therefore consumed
// before file_header begins.
TEST(Header, SpansOfEmptyAndBlankFiles) {
  auto empty = LanguageParser::parse(R::program, "");
  ASSERT_TRUE(empty);
  for (ParseNode n : empty->root().children()) {
    EXPECT_EQ(n.start(), 0u);
    EXPECT_EQ(n.end(), 0u);
  }
  const std::string_view blank = "  \n// tail comment";
  auto r = LanguageParser::parse(R::program, blank);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->root().end(), blank.size());
  for (ParseNode n : r->root().children()) {
    EXPECT_EQ(n.start(), blank.size()) << n.rule_name();
    EXPECT_EQ(n.end(), blank.size()) << n.rule_name();
  }
}

// The alias keyword as is matched even when B follows it directly. Child 0 of the import_item is
// the imported name and child 1 is the alias.
TEST(Header, AliasNeedsNoBlankAfterAs) {
  auto r = LanguageParser::parse(R::program, "import { A asB } from \"m\"");
  ASSERT_TRUE(r);
  auto item = find(r->root(), R::import_item);
  ASSERT_TRUE(item);
  EXPECT_EQ(child(*item, 0).text(), "A");
  EXPECT_EQ(child(*item, 1).text(), "B");
}

// Annotation names match without regard to case (as @NAMESPACE shows in FileShapes), yet the node
// text keeps the case as written.
TEST(Header, AnnotationNameKeepsWrittenCase) {
  const std::string_view text = "@NameSpace \"x\"";
  auto r = LanguageParser::parse(R::program, text);
  ASSERT_TRUE(r);
  auto name = find(r->root(), R::annotation_name);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), "NameSpace");
}

// in_keyword takes the following spaces, tabs and newlines into its own text. It requires at least
// one such blank. A comment directly after the keyword, more word characters, or the end of the
// text all fail.
TEST(Header, InKeywordAndDeclarationPrefixes) {
  auto in = LanguageParser::parse(R::in_keyword, "IN \t\nx");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->root().text(), "IN \t\n");
  EXPECT_FALSE(accepts(R::in_keyword, "in// c\n"));
  EXPECT_FALSE(accepts(R::in_keyword, "infra"));
  EXPECT_FALSE(accepts(R::in_keyword, "in"));

  // A declaration keyword must be followed by a non-word character or the end of the text. That is
  // why "unit" and "export(" pass, while a trailing letter, underscore or digit fails. record is
  // not in the set.
  for (std::string_view yes : {"entity ", "ENTITY ", "conceptchange ", "role_binding ", "unit", "export("}) {
    EXPECT_TRUE(accepts(R::declaration_keyword, yes)) << yes;
  }
  for (std::string_view no : {"units", "entity_x", "record ", "entity2", "role_bindingX"}) {
    EXPECT_FALSE(accepts(R::declaration_keyword, no)) << no;
  }
  // Unlike in_keyword, this node's text stops at the keyword and leaves out the blank that follows
  // it.
  auto role = LanguageParser::parse(R::declaration_keyword, "role_binding x");
  ASSERT_TRUE(role);
  EXPECT_EQ(role->root().text(), "role_binding");

  // The prefix is the keyword, a name and an opening brace. Blanks between them are optional, even
  // between keyword and name. A comment before the brace, or no brace at all, fails.
  for (std::string_view yes : {"record Foo {", "RECORD\nFoo\n{", "recordFoo{", "enum E{", "operation Op {"}) {
    EXPECT_TRUE(accepts(R::application_decl_prefix, yes)) << yes;
  }
  EXPECT_FALSE(accepts(R::application_decl_prefix, "record Foo // c\n{"));
  EXPECT_FALSE(accepts(R::application_decl_prefix, "record Foo"));
}

TEST(Header, DispatchTriesDeclarationsInOrder) {
  // role_binding comes before role; a keyword that only begins a longer word
  // falls through to later alternatives.
  auto rb = LanguageParser::parse(R::declaration_inner, "role_binding \"a\" for \"b\"");
  ASSERT_TRUE(rb);
  EXPECT_EQ(child_rules(rb->root()), "role_binding_decl");
  // A bare role still reaches role_decl once role_binding has failed on it.
  auto role = LanguageParser::parse(R::declaration_inner, "role \"a\"");
  ASSERT_TRUE(role);
  EXPECT_EQ(child_rules(role->root()), "role_decl");
  auto unit = LanguageParser::parse(R::declaration_inner, "unit \"kg\" of \"Mass\" factor 1 base \"g\"");
  ASSERT_TRUE(unit);
  EXPECT_EQ(child_rules(unit->root()), "unit_decl");
}

}  // namespace
}  // namespace mq::parser::testing

namespace mq::parser::testing {
namespace {

// A file with one declaration of each of the 28 kinds, in dispatch order.
constexpr std::string_view kEveryKind = R"qel(@namespace "shop"
@version "1.0.0"
import { Customer as C } from "crm"
import * as Base from "base"

dimension "Mass"
unit "kg" of "Mass" factor 1 base "kg"
record Order { id: uuid  total: decimal (min 0) }
enum Status { Open = "open", Closed = "closed" }
operation Place { intent "Place an order" input Order }
entity "Warehouse" v 1.0.0 in logistics { key code: string }
resource "Steel" kg in materials
flow "Steel" from "Warehouse" to "Factory" quantity 10
pattern "Code" matches "^[A-Z]+$"
role_binding "Buyer" for "Warehouse"
role "Buyer" in commerce
relation "Supplies" subject: "Supplier" predicate: "supplies" object: "Buyer"
instance depot of "Warehouse" { code: "D1" }
policy positive as: forall f in flows: (f.quantity > 0)
ConceptChange "Rename" @from_version v 1.0.0 @to_version v 2.0.0
metric "throughput" as: sum(flows.quantity) @unit "kg"
Mapping "toCalm" for calm { Entity "Warehouse" -> node { kind: "system" } }
Projection "toKg" for kg { Resource "Steel" { label: "steel" } }
cell "edge"
systemdependency "postgres" version "15"
runtime "python" version "3.13"
tool "make" version "4.3"
dependencyset "core"
service "api" @port 8080
mount "data"
endpoint "orders"
networkflow "ingress" from "lb" to "api"
export credential "db" @kind "password"
)qel";

// The loop skips the file_header and EOI children and unwraps export_decl (as on the last line,
// credential). For each declaration it collects the rule of the single child of declaration_inner,
// so the string lists the kinds in file order.
TEST(Program, EveryDeclarationKind) {
  auto r = LanguageParser::parse(GrammarRule::program, kEveryKind);
  ASSERT_TRUE(r) << r.error().display();
  ParseNode program = r->root();
  // The root ends at the full size, so the final newline is consumed as well.
  EXPECT_EQ(program.end(), kEveryKind.size());
  EXPECT_EQ(child_rules(child(program, 0)), "annotation annotation import_decl import_decl");
  std::string kinds;
  for (ParseNode declaration : program.children()) {
    if (declaration.rule() != GrammarRule::declaration) continue;
    ParseNode inner = child(declaration, 0);
    if (inner.rule() == GrammarRule::export_decl) inner = child(inner, 0);
    kinds += (kinds.empty() ? "" : " ") + std::string(child(inner, 0).rule_name());
  }
  EXPECT_EQ(kinds,
            "dimension_decl unit_decl record_decl enum_decl operation_decl entity_decl resource_decl "
            "flow_decl pattern_decl role_binding_decl role_decl relation_decl instance_decl policy_decl "
            "concept_change_decl metric_decl mapping_decl projection_decl cell_decl system_dependency_decl "
            "runtime_decl tool_decl dependency_set_decl service_decl mount_decl endpoint_decl "
            "network_flow_decl credential_decl");
  auto relation = find(program, GrammarRule::relation_decl);
  ASSERT_TRUE(relation);
  // Counting the blank line after the imports, relation starts the 17th line of kEveryKind.
  EXPECT_EQ(relation->line_column(), (LineColumn{17, 1}));
}

}  // namespace
}  // namespace mq::parser::testing
