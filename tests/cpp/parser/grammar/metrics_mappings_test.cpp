// Metrics, mappings and projections.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// The keywords match in any case, and a comment may sit between AS and the colon. Metric
// annotations may come in any order and may repeat, as @unit does here, and their names also match
// in any case.
TEST(Metric, Shapes) {
  auto r = LanguageParser::parse(
      R::metric_decl,
      "METRIC \"m\" AS // the measure\n : count(flows) @refresh_interval 5 \"s\" @UNIT \"kg\" "
      "@threshold 1.5 @severity \"high\" @target -2 @window 7 \"d\" @unit \"g\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(child_rules(r->root()),
            "name expression metric_annotation metric_annotation metric_annotation metric_annotation "
            "metric_annotation metric_annotation metric_annotation");
  // These are the expected child rules of each metric_annotation, in source order. i advances only
  // on those children, skipping name and expression.
  const char* annotations[] = {"ma_refresh_interval number string_literal", "ma_unit string_literal",
                               "ma_threshold number",     "ma_severity string_literal",
                               "ma_target number",        "ma_window number string_literal",
                               "ma_unit string_literal"};
  size_t i = 0;
  for (ParseNode n : r->root().children()) {
    if (n.rule() != R::metric_annotation) continue;
    EXPECT_EQ(child_rules(n), annotations[i++]);
  }
  // Child 2 is the first annotation, and the text of its first child is the annotation name
  // without the @.
  EXPECT_EQ(child(child(r->root(), 2), 0).text(), "refresh_interval");
  // Unlike a generic annotation value, a metric name may be triple-quoted. The annotation value
  // types are fixed: threshold takes a number, refresh_interval needs a number and a unit string,
  // and severity needs a string.
  check_shapes({
      {R::metric_decl, "metric \"\"\"m\"\"\" as: x", "ok"},
      {R::program, "metric \"m\" as x", "reject"},
      {R::program, "metric \"m\" as: x @threshold \"1\"", "reject"},
      {R::program, "metric \"m\" as: x @refresh_interval 5", "reject"},
      {R::program, "metric \"m\" as: x @severity high", "reject"},
  });
  auto bad = LanguageParser::parse(R::program, "metric \"m\" as: x\n  @limit 5");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "expected ma_refresh_interval, ma_unit, ma_threshold, ma_severity, ma_target, or ma_window");
  EXPECT_EQ(bad.error().line, 2u);
  EXPECT_EQ(bad.error().column, 4u);
}

// Target formats match in any case but not as the start of a longer word (protobufx fails, while
// proto and PROTOBUF pass). Rules follow one another without commas. Fields take an optional comma
// and a trailing one. Field values may be strings, object literals or booleans, but not numbers or
// bare identifiers.
TEST(Mapping, Shapes) {
  check_shapes({
      {R::mapping_decl, "Mapping \"m\" for CALM { }", "mapping_decl(string_literal target_format)"},
      {R::mapping_decl,
       "mapping \"m\" for kg { entity \"E\" -> node { kind: \"x\", meta: { \"a\": 1 } on: TRUE, } "
       "Flow \"F\" -> edge {} }",
       "mapping_decl(string_literal target_format mapping_rule(primitive_type string_literal "
       "target_structure(identifier mapping_field(identifier string_literal) mapping_field(identifier "
       "object_literal(string_literal annotation_value(number))) mapping_field(identifier boolean))) "
       "mapping_rule(primitive_type string_literal target_structure(identifier)))"},
      {R::program, "Mapping \"m\" for calm { Entity \"A\" -> n {}, Entity \"B\" -> n {} }", "reject"},
      {R::program, "Mapping \"m\" for calm { Entity \"A\" - > n {} }", "reject"},
      {R::program, "Mapping \"m\" for calm { Entity \"A\" -> n { a: 1 } }", "reject"},
      {R::program, "Mapping \"m\" for calm { Entity \"A\" -> n { a: b } }", "reject"},
      {R::program, "Mapping \"m\" for calm { Entity \"A\" -> n { a: \"x\",, } }", "reject"},
      {R::program, "Mapping \"m\" for protobufx { }", "reject"},
      {R::program, "Mapping \"m\" for proto { }", "ok"},
      {R::program, "Mapping \"m\" for PROTOBUF { }", "ok"},
  });
  // xml is not a target format. Counting characters puts the x at column 17.
  auto bad = LanguageParser::parse(R::program, "Mapping \"m\" for xml { }");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "expected target_format");
  EXPECT_EQ(bad.error().column, 17u);
  // Child 1 is the target_format, and its text keeps the written case.
  auto format = LanguageParser::parse(R::mapping_decl, "Mapping \"m\" for Sbvr {}");
  ASSERT_TRUE(format);
  EXPECT_EQ(child(format->root(), 1).text(), "Sbvr");
}

// A projection rule opens its braces directly, with no arrow. Field values are strings or property
// mappings of "a" -> "b" pairs, which may be empty or end with a comma. Rules are separated by
// blanks only. Boolean values and unknown primitive types such as Thing are rejected.
TEST(Projection, Shapes) {
  check_shapes({
      {R::projection_decl, "Projection \"p\" for kg { }", "projection_decl(string_literal target_format)"},
      {R::projection_decl,
       "projection \"p\" for sbvr { Resource \"R\" { label: \"x\", props: { \"a\" -> \"b\", \"c\" -> \"d\", }, "
       "empty: {} } }",
       "projection_decl(string_literal target_format projection_rule(primitive_type string_literal "
       "projection_field(identifier string_literal) projection_field(identifier property_mapping("
       "string_literal string_literal string_literal string_literal)) projection_field(identifier "
       "property_mapping)))"},
      {R::program, "Projection \"p\" for kg { Entity \"A\" {} Policy \"B\" {} }", "ok"},
      {R::program, "Projection \"p\" for kg { Entity \"A\" {}, Policy \"B\" {} }", "reject"},
      {R::program, "Projection \"p\" for kg { Entity \"A\" -> {} }", "reject"},
      {R::program, "Projection \"p\" for kg { Entity \"A\" { a: true } }", "reject"},
      {R::program, "Projection \"p\" for kg { Entity \"A\" { a: { \"x\" -> \"y\",, } } }", "reject"},
      {R::program, "Projection \"p\" for kg { Thing \"A\" { } }", "reject"},
  });
  // The node text runs from the opening brace to the closing brace and leaves out the blank that
  // follows.
  auto r = LanguageParser::parse(R::projection_decl, "Projection \"p\" for kg { Entity \"A\" { m: { \"x\" -> \"y\" } } }");
  ASSERT_TRUE(r);
  auto mapping = find(r->root(), R::property_mapping);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->text(), "{ \"x\" -> \"y\" }");
}

}  // namespace
}  // namespace mq::parser::testing
