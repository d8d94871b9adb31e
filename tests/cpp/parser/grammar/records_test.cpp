// Records, enums and field types.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Checks how field declarations, records and enums parse. It covers the tree shapes of field
// types, constraints and defaults, the malformed forms that program rejects, and a quirk where the
// optional marker eats the start of the next field's name. Most cases go through check_shapes. The
// rest parse directly and inspect nodes through find and child.
TEST(Records, FieldTypes) {
  // Scalar type words match in any case but only as whole words: "integer", "strings", "uuid_v4",
  // "bool2", "listing" and "refund" all fall back to named types. A list of lists and a three-part
  // ref are rejected.
  check_shapes({
      {R::field_decl, "id: UUID", "field_decl(identifier field_type(scalar_type))"},
      {R::field_decl, "count: integer", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::field_decl, "count: int", "field_decl(identifier field_type(scalar_type))"},
      {R::field_decl, "items: List < String >", "field_decl(identifier field_type(list_type(element_type(scalar_type))))"},
      {R::field_decl, "owner: ref<crm . Customer>",
       "field_decl(identifier field_type(ref_type(symbol_ref(identifier identifier))))"},
      {R::field_decl, "weight: quantity<kg>", "field_decl(identifier field_type(quantity_type(symbol_ref(identifier))))"},
      {R::field_decl, "xs: list<ref<a.B>>",
       "field_decl(identifier field_type(list_type(element_type(ref_type(symbol_ref(identifier identifier))))))"},
      {R::field_decl, "s: strings", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::field_decl, "s: uuid_v4", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::field_decl, "s: bool2", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::field_decl, "s: listing", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::field_decl, "s: refund", "field_decl(identifier field_type(named_type(symbol_ref(identifier))))"},
      {R::program, "record R { grid: list<list<int>> }", "reject"},
      {R::program, "record R { r: ref<a.b.c> }", "reject"},
  });
  auto scalar = LanguageParser::parse(R::field_decl, "flag: Bool");
  ASSERT_TRUE(scalar);
  auto scalar_type = find(scalar->root(), R::scalar_type);
  ASSERT_TRUE(scalar_type);
  // The scalar_type node's text keeps the source spelling, "Bool", not a normalised name.
  EXPECT_EQ(scalar_type->text(), "Bool");
}

TEST(Records, FieldPartsAndConstraints) {
  // "MIN_LENGTH3" shows that constraint keywords ignore case and need no blank before their value.
  // min and max take signed decimals, while length and item limits accept only unsigned integers.
  // The optional marker must come before the default, a default must be a literal, and an empty or
  // trailing-comma constraint list is rejected.
  check_shapes({
      {R::field_decl, "count: int optional (min 0, max 100) default 10",
       "field_decl(identifier field_type(scalar_type) optional_marker field_constraints(field_constraint("
       "fc_min number) field_constraint(fc_max number)) field_default(literal(number)))"},
      {R::field_decl, "n: decimal (min -5.5, max 10)", "ok"},
      {R::field_decl, "n: decimal (exclusive_min 0)",
       "field_decl(identifier field_type(scalar_type) field_constraints(field_constraint(fc_exclusive_min number)))"},
      {R::field_decl, "s: string (MIN_LENGTH3, max_items 2)",
       "field_decl(identifier field_type(scalar_type) field_constraints(field_constraint(fc_min_length "
       "unsigned_integer) field_constraint(fc_max_items unsigned_integer)))"},
      {R::field_decl, "s: string (pattern Email)",
       "field_decl(identifier field_type(scalar_type) field_constraints(field_constraint(fc_pattern "
       "symbol_ref(identifier))))"},
      {R::field_decl, "t: timestamp default \"2024-05-01T10:30:00Z\"",
       "field_decl(identifier field_type(scalar_type) field_default(literal(time_literal)))"},
      {R::program, "record R { n: int () }", "reject"},
      {R::program, "record R { n: int (min_length 1,) }", "reject"},
      {R::program, "record R { n: int (min_length -1) }", "reject"},
      {R::program, "record R { n: int (min_length 1.5) }", "reject"},
      {R::program, "record R { n: int (pattern \"E\") }", "reject"},
      {R::program, "record R { n: int default 1 optional }", "reject"},
      {R::program, "record R { n: int default x }", "reject"},
  });
}

TEST(Records, RecordsAndEnums) {
  // Record fields need no separator, even with no blanks. Enum members need commas, may end with
  // one, and each needs a string value. An enum with no members is rejected.
  check_shapes({
      {R::record_decl, "record Empty { }", "record_decl(identifier record_body)"},
      {R::record_decl, "RECORD R{a:int b:string}",
       "record_decl(identifier record_body(field_decl(identifier field_type(scalar_type)) "
       "field_decl(identifier field_type(scalar_type))))"},
      {R::enum_decl, "enum S { A = \"a\", B = \"b\", }",
       "enum_decl(identifier enum_member(identifier string_literal) enum_member(identifier string_literal))"},
      {R::program, "enum Status { }", "reject"},
      {R::program, "enum S { A = \"a\" B = \"b\" }", "reject"},
      {R::program, "enum S { A }", "reject"},
  });
}

TEST(Records, OptionalMarkerSwallowsTheNextFieldsPrefix) {
  // The marker matches the first eight letters of "optionalNote" on the next line. The first field
  // therefore gains optional_marker, and the second field is left named "Note".
  auto r = LanguageParser::parse(R::record_decl, "record R {\n a: int\n optionalNote: string\n}");
  ASSERT_TRUE(r);
  ParseNode body = child(r->root(), 1);
  // Exactly two fields: the split yields a valid record rather than a failure.
  ASSERT_EQ(body.child_count(), 2u);
  EXPECT_EQ(child_rules(child(body, 0)), "identifier field_type optional_marker");
  EXPECT_EQ(child(child(body, 1), 0).text(), "Note");
  // Once the marker takes the whole word "optional", the line left over starts with ':' and cannot
  // form a field.
  EXPECT_FALSE(accepts(R::program, "record R {\n a: int\n optional: string\n}"));
  auto after = LanguageParser::parse(R::record_decl, "record R { a: int optional\n optionalNote: string }");
  ASSERT_TRUE(after);
  // The first field's one marker is already used, so the next identifier keeps its full name
  // "optionalNote".
  EXPECT_EQ(child(child(child(after->root(), 1), 1), 0).text(), "optionalNote");
  // A one-part symbol reference carries the blanks skipped after it.
  auto named = LanguageParser::parse(R::field_decl, "a: Money // note\n");
  ASSERT_TRUE(named);
  auto symbol = find(named->root(), R::symbol_ref), identifier = find(named->root(), R::identifier);
  ASSERT_TRUE(symbol && identifier);
  EXPECT_EQ(symbol->text(), "Money // note\n");
  // The field name is followed directly by ':', so its identifier has no trailing blanks to carry.
  EXPECT_EQ(identifier->text(), "a");
}

}  // namespace
}  // namespace mq::parser::testing
