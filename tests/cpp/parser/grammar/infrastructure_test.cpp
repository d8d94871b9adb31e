// Infrastructure declarations and their generic annotations.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Keywords match in any case and need no blank before a quoted name, and a name may be a
// triple-quoted string. A generic annotation is @, an identifier and a value, and blanks and
// newlines may follow the @. Values shown here are booleans, string arrays, negative decimals and
// nested object literals.
TEST(Infrastructure, DeclarationShapes) {
  check_shapes({
      {R::cell_decl, "cell \"a\"", "cell_decl(name(string_literal))"},
      {R::cell_decl, "cell \"\"\"multi\nline\"\"\"", "cell_decl(name(multiline_string))"},
      {R::cell_decl, "CELL\"a\"", "cell_decl(name(string_literal))"},
      {R::system_dependency_decl, "systemdependency \"pg\"", "system_dependency_decl(name(string_literal))"},
      {R::system_dependency_decl, "SystemDependency \"pg\" VERSION \"15\" @critical true",
       "system_dependency_decl(name(string_literal) string_literal "
       "generic_annotation(identifier annotation_value(boolean)))"},
      {R::runtime_decl, "runtime \"py\" version \"3.13\"", "runtime_decl(name(string_literal) string_literal)"},
      {R::tool_decl, "tool \"make\" version \">=4, <5\"", "tool_decl(name(string_literal) string_literal)"},
      {R::dependency_set_decl, "dependencyset \"core\" @items [\"a\", \"b\"]",
       "dependency_set_decl(name(string_literal) generic_annotation(identifier "
       "annotation_value(string_array(string_literal string_literal))))"},
      {R::service_decl, "service \"api\"", "service_decl(name(string_literal))"},
      {R::mount_decl, "mount \"m\" @ \n path \"/d\"",
       "mount_decl(name(string_literal) generic_annotation(identifier annotation_value(string_literal)))"},
      {R::endpoint_decl, "endpoint \"e\" @n -2.5",
       "endpoint_decl(name(string_literal) generic_annotation(identifier annotation_value(number)))"},
      {R::network_flow_decl, "networkflow \"in\" from \"lb\" to \"api\" @port 443",
       "network_flow_decl(name(string_literal) string_literal string_literal "
       "generic_annotation(identifier annotation_value(number)))"},
      {R::credential_decl, "credential \"db\" @cfg { \"a\": { \"b\": 1 } }",
       "credential_decl(name(string_literal) generic_annotation(identifier annotation_value("
       "object_literal(string_literal annotation_value(object_literal(string_literal "
       "annotation_value(number)))))))"},
  });
}

// Booleans match in any case, and a time-like string is an ordinary string value. Empty or mixed
// arrays, bare words and triple-quoted strings are rejected as values. Annotation identifiers may
// use non-ASCII letters followed by digits.
TEST(Infrastructure, AnnotationValues) {
  check_shapes({
      {R::program, "cell \"a\" @k TRUE @j False @l \"2024-05-01T10:30:00Z\"", "ok"},
      {R::program, "cell \"a\" @k []", "reject"},
      {R::program, "cell \"a\" @k [\"a\", 1]", "reject"},
      {R::program, "cell \"a\" @k bare", "reject"},
      {R::program, "cell \"a\" @k \"\"\"x\"\"\"", "reject"},
      {R::program, "cell \"a\" @\u540D\u524D2 1", "ok"},
  });
  // The identifier stops at "-", so column 14, which is the hyphen, is where annotation_value is
  // expected.
  auto r = LanguageParser::parse(R::program, "cell \"a\" @max-size 5");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "expected annotation_value");
  EXPECT_EQ(r.error().column, 14u);
}

// runtime and tool require a version string, and that version must come before any annotations.
// Keywords are written without underscores, networkflow needs both from and to, and annotations
// may run across lines until the next declaration.
TEST(Infrastructure, RequiredPartsAndOrder) {
  check_shapes({
      {R::program, "runtime \"py\"", "reject"},
      {R::program, "tool \"make\" @x 1", "reject"},
      {R::program, "service \"api\" @x 1 version \"2\"", "reject"},
      {R::program, "system_dependency \"pg\"", "reject"},
      {R::program, "dependency_set \"d\"", "reject"},
      {R::program, "network_flow \"n\" from \"a\" to \"b\"", "reject"},
      {R::program, "networkflow \"n\" from \"a\"", "reject"},
      {R::program, "cell \"a\" @x 1\n@y 2 cell \"b\"", "ok"},
  });
}

}  // namespace
}  // namespace mq::parser::testing
