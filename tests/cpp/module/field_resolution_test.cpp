/*
 * Checks how entity field declarations resolve into typed contracts: type names, constraints,
 * defaults and the diagnostic each failure produces. check_fields appends a field body to a fixed
 * prelude and builds a one-module source map. It then resolves the closure and context, runs the
 * typed checks, and returns the messages together with Thing's fields JSON without the key field.
 * A table-driven test compares both against expected values. Further tests cover the accepted UUID
 * default spellings, the shape and constraint comparison helpers, and a nested list built directly
 * as a syntax tree.
 */
#include "module/field_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/concept_id.h"
#include "module/typed_checks.h"
#include "support/json_write.h"

namespace mq::modules {
namespace {

// Every declaration a case body may name. Units g and kg share the base kg with factors 0.001 and
// 1, while m has another base, so a default written in m fails on a gram field. Broken holds an
// expression that is not a valid regular expression. Color's wire values differ in case from its
// member names. Address is a record and Buyer a role, so they exercise the wrong-kind messages.
constexpr const char* kPrelude =
    "@namespace \"shop\"\n"
    "Dimension \"Mass\"\n"
    "Unit \"kg\" of \"Mass\" factor 1 base \"kg\"\n"
    "Unit \"g\" of \"Mass\" factor 0.001 base \"kg\"\n"
    "Unit \"m\" of \"Length\" factor 1 base \"m\"\n"
    "Pattern \"Sku\" matches \"^[A-Z]+$\"\n"
    "Pattern \"Broken\" matches \"([\"\n"
    "Enum Color { Red = \"red\", Green = \"GREEN\" }\n"
    "Record Address { street: string }\n"
    "Entity \"Customer\" { key id: uuid }\n"
    "Role \"Buyer\"\n";

// What one resolution yields: every diagnostic message in emission order, and the serialized
// fields of Thing.
struct Outcome {
  std::vector<std::string> messages;
  std::string fields_json;  // the "fields" of the contract of Thing, or "" when none
};

// Resolves `body` as the field body of entity Thing next to the prelude.
Outcome check_fields(const std::string& body) {
  // The body goes on its own line after the key field, so a case body may hold several fields
  // separated by newlines; Thing always follows the whole prelude.
  std::string source = std::string(kPrelude) + "Entity \"Thing\" { key id: string\n" + body + "\n}\n";
  json::Writer w;
  // The source map is read from a JSON object that maps the module name to its text, so the source
  // is passed through the JSON writer as a string value.
  w.begin_object().key("main.qel").string(source).end_object();
  auto map = SourceMap::parse_json(w.str());
  EXPECT_TRUE(map);
  auto closure = resolve_module_closure(*map, "main.qel");
  // A closure failure ends the check early: its joined messages come back as one message with a
  // closure prefix and no fields, so any case expecting typed-check messages then fails on
  // comparison.
  if (!closure) return {{"closure: " + join_messages(closure.error())}, ""};
  auto ctx = build_resolution_context(*closure);
  TypedContracts out;
  Diagnostics ds;
  // Typed checks keep going after a diagnostic and still fill out. That is why several cases
  // expect both a message and a fields entry with the faulty part left out.
  check_typed_declarations(ctx, CheckMode::Graph, out, ds);
  Outcome o;
  // Messages keep their emission order, so a case must list them in the order the checks report
  // them, as the list-and-ref default case does.
  for (const auto& d : ds) o.messages.push_back(d.message);
  for (const auto& c : out.entities) {
    // Only Thing is serialized; Customer's contract from the prelude is passed over.
    if (c.name != "Thing") continue;
    // Thing's key field is declared first, so an empty field list means resolution lost it; that
    // is reported instead of slicing past the end of an empty vector.
    if (c.fields.empty()) {
      ADD_FAILURE() << "Thing has not even its key field";
      continue;
    }
    // The entry is written inside its own object, giving the {"fields":[...]} shape that the
    // expected strings use.
    json::Writer fw;
    fw.begin_object();
    // The slice starts after element zero, the key id field, so the expected JSON lists only the
    // fields of the case body.
    write_json_fields_entry(fw, std::vector<FieldDeclaration>(c.fields.begin() + 1, c.fields.end()));
    fw.end_object();
    o.fields_json = fw.str();
  }
  return o;
}

// Expected entity, unit and pattern ids are derived with concept_id from namespace and name, so
// the tables hold no literal UUIDs.
std::string uuid_of(const char* ns, const char* name) { return concept_id(ns, name).to_string(); }

// Each case is resolved on its own; a case lists every message it expects, so an empty list
// asserts that no diagnostic was raised at all.
TEST(FieldResolution, TypesConstraintsAndDefaults) {
  const std::string kg = uuid_of("shop", "kg");
  const std::string g = uuid_of("shop", "g");
  struct Case {
    const char* body;
    std::vector<std::string> messages;
    std::string fields;  // expected fields JSON, "" to skip
  } cases[] = {
      // Scalars, enums and references.
      {"a: timestamp\nb: Color optional\nc: ref<Customer>\nd: list<ref<Customer>>", {},
       R"({"fields":[{"name":"a","field_type":{"kind":"scalar","data":{"scalar":"timestamp"}},"optional":false,"constraints":[]},)"
       R"({"name":"b","field_type":{"kind":"enum","data":{"symbol":"shop.enum.Color"}},"optional":true,"constraints":[]},)"
       R"({"name":"c","field_type":{"kind":"entity_ref","data":{"entity":")" + uuid_of("shop", "Customer") +
           R"("}},"optional":false,"constraints":[]},)"
       R"({"name":"d","field_type":{"kind":"list","data":{"element":{"kind":"entity_ref","data":{"entity":")" +
           uuid_of("shop", "Customer") + R"("}}}},"optional":false,"constraints":[]}]})"},
      {"f: Address", {"field 'f' nests record 'Address'; the closed type model forbids nested records"}, ""},
      {"f: Buyer", {"named type 'Buyer' on field 'f' resolves to role, which is not a field type"}, ""},
      {"f: Nope", {"named type 'Nope' on field 'f' does not resolve in the symbol table"}, ""},
      {"f: ref<Address>", {"ref 'Address' on field 'f' resolves to a non-entity declaration"}, ""},
      {"f: ref<Ghost>", {"ref 'Ghost' on field 'f' does not resolve in the symbol table"}, ""},
      {"f: quantity<Sku>", {"quantity unit 'Sku' on field 'f' does not resolve in the symbol table"}, ""},
      {"f: String", {"scalar type 'String' on field 'f' does not resolve in the symbol table"}, ""},
      // Constraints.
      {"f: int (min 0, exclusive_min 1)", {"field 'f' declares more than one lower bound constraint"},
       R"({"fields":[{"name":"f","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":false,"constraints":[{"kind":"min","data":{"value":"0"}}]}]})"},
      {"f: int (min 5, max 5)", {}, ""},
      {"f: decimal (exclusive_min 5, max 5)", {"bounds on field 'f' describe an empty interval under the inclusivity rules"}, ""},
      {"f: decimal (min 6, max 5.5)", {"bounds on field 'f' describe an empty interval under the inclusivity rules"}, ""},
      {"f: string (min_length 3, max_length 3)", {}, ""},
      {"f: string (min_length 4, max_length 3)", {"length bounds on field 'f' describe an empty interval"}, ""},
      {"f: list<int> (max_items 1, min_items 2)", {"item bounds on field 'f' describe an empty interval"}, ""},
      {"f: int (min_length 1)", {"constraint 'min_length' on field 'f' does not apply to its int type"}, ""},
      {"f: ref<Customer> (min 1)", {"constraint 'min' on field 'f' does not apply to its ref type"}, ""},
      {"f: Color (pattern Sku)", {"constraint 'pattern' on field 'f' does not apply to its enum type"}, ""},
      {"f: string (min_length 4294967296, max_length 4294967295)", {"length/item bound 4294967296 on field 'f' overflows"},
       R"({"fields":[{"name":"f","field_type":{"kind":"scalar","data":{"scalar":"string"}},"optional":false,"constraints":[{"kind":"max_length","data":{"value":4294967295}}]}]})"},
      {"f: decimal (max 10.00, min 1.0000000000000000000000000000)",
       {"bound on field 'f' exceeds 28 significant decimal digits"},
       R"({"fields":[{"name":"f","field_type":{"kind":"scalar","data":{"scalar":"decimal"}},"optional":false,"constraints":[{"kind":"max","data":{"value":"10"}}]}]})"},
      // Twenty-nine digits as written, the last past the 28th fractional place.
      {"f: decimal (max 10.00, min 0.12345678901234567890123456789)",
       {"bound on field 'f' exceeds 28 significant decimal digits"},
       R"({"fields":[{"name":"f","field_type":{"kind":"scalar","data":{"scalar":"decimal"}},"optional":false,"constraints":[{"kind":"max","data":{"value":"10"}}]}]})"},
      {"f: string (pattern Sku, pattern Sku)", {"field 'f' declares more than one pattern constraint"},
       R"({"fields":[{"name":"f","field_type":{"kind":"scalar","data":{"scalar":"string"}},"optional":false,"constraints":[{"kind":"pattern","data":{"pattern":")" +
           uuid_of("shop", "Sku") + R"("}}]}]})"},
      {"f: string (pattern Color)", {"pattern 'Color' on field 'f' does not resolve to a declared QEL Pattern"}, ""},
      {"f: string (pattern x.Sku)", {"pattern 'x.Sku' on field 'f' does not resolve to a declared QEL Pattern"}, ""},
      // Defaults.
      {"w: quantity<g> (min 1000) default 2500", {},
       R"({"fields":[{"name":"w","field_type":{"kind":"quantity","data":{"unit":")" + g +
           R"("}},"optional":false,"constraints":[{"kind":"min","data":{"value":"1000"}}],"default":{"kind":"quantity","data":{"base_value":"2.5","unit":")" +
           kg + R"("}}}]})"},
      {"w: quantity<g> default 3 \"kg\"", {},
       R"({"fields":[{"name":"w","field_type":{"kind":"quantity","data":{"unit":")" + g +
           R"("}},"optional":false,"constraints":[],"default":{"kind":"quantity","data":{"base_value":"3","unit":")" + kg +
           R"("}}}]})"},
      {"w: quantity<g> (max 100) default 2500", {"default on field 'w' violates its max constraint"}, ""},
      {"w: quantity<g> default 3 \"m\"", {"default on field 'w' does not satisfy its declared type"}, ""},
      {"w: quantity<kg> default 99999999999999999999 \"kg\"\nv: quantity<g> default 0.00000000000000000000000001 \"g\"",
       {"base-unit normalization of the default on field 'v' overflows the decimal envelope"}, ""},
      {"d: decimal default 1.50\ni: int default 2.0\nb: bool default true\ns: string default \"cafe\xCC\x81\"", {},
       R"({"fields":[{"name":"d","field_type":{"kind":"scalar","data":{"scalar":"decimal"}},"optional":false,"constraints":[],"default":{"kind":"decimal","data":"1.5"}},)"
       R"({"name":"i","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":false,"constraints":[],"default":{"kind":"int","data":2}},)"
       R"({"name":"b","field_type":{"kind":"scalar","data":{"scalar":"bool"}},"optional":false,"constraints":[],"default":{"kind":"bool","data":true}},)"
       R"({"name":"s","field_type":{"kind":"scalar","data":{"scalar":"string"}},"optional":false,"constraints":[],"default":{"kind":"string","data":"caf)" "\xC3\xA9" R"("}}]})"},
      {"i: int default 2.5", {"default on field 'i' does not satisfy its declared type"}, ""},
      // A number default keeps the digits it was written with.
      {"d: decimal default 0.1234567890123456789\ni: int default 9007199254740993", {},
       R"({"fields":[{"name":"d","field_type":{"kind":"scalar","data":{"scalar":"decimal"}},"optional":false,"constraints":[],"default":{"kind":"decimal","data":"0.1234567890123456789"}},)"
       R"({"name":"i","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":false,"constraints":[],"default":{"kind":"int","data":9007199254740993}}]})"},
      {"d: decimal default 1.0000000000000000000000000000", {"default on field 'd' exceeds 28 significant decimal digits"},
       R"({"fields":[{"name":"d","field_type":{"kind":"scalar","data":{"scalar":"decimal"}},"optional":false,"constraints":[]}]})"},
      {"i: int default \"2\"", {"default on field 'i' does not satisfy its declared type"}, ""},
      {"c: Color default \"GREEN\"", {},
       R"({"fields":[{"name":"c","field_type":{"kind":"enum","data":{"symbol":"shop.enum.Color"}},"optional":false,"constraints":[],"default":{"kind":"enum","data":{"symbol":"shop.enum.Color","wire":"GREEN"}}}]})"},
      {"c: Color default \"Green\"",
       {"default \"Green\" on field 'c' of 'shop.entity.Thing' is not a wire value of the referenced enum"}, ""},
      {"t: timestamp default \"2024-03-01T12:00:00+02:00\"\nu: timestamp default \"2024-03-01T12:00:00.250Z\"", {},
       R"({"fields":[{"name":"t","field_type":{"kind":"scalar","data":{"scalar":"timestamp"}},"optional":false,"constraints":[],"default":{"kind":"timestamp","data":"2024-03-01T10:00:00Z"}},)"
       R"({"name":"u","field_type":{"kind":"scalar","data":{"scalar":"timestamp"}},"optional":false,"constraints":[],"default":{"kind":"timestamp","data":"2024-03-01T12:00:00.250Z"}}]})"},
      {"t: timestamp default \"yesterday\"", {"default on field 't' does not satisfy its declared type"}, ""},
      {"s: string (min_length 2, pattern Sku) default \"abc\"", {"default on field 's' violates its pattern constraint"}, ""},
      {"s: string (pattern Broken) default \"abc\"", {"default on field 's' violates its pattern constraint"}, ""},
      {"s: string (max_length 2, pattern Sku) default \"ABC\"", {"default on field 's' violates its max_length constraint"}, ""},
      {"o: int optional default 1", {"optional field 'o' declares a default; defaults are required-field-only"},
       R"({"fields":[{"name":"o","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":true,"constraints":[]}]})"},
      {"l: list<int> default 1\nr: ref<Customer> default \"x\"",
       {"field 'l' declares a default on a list type; refs and lists must not",
        "field 'r' declares a default on a ref type; refs and lists must not"}, ""},
  };
  // Worked numbers from the table: w: quantity<g> default 2500 becomes the base value 2500 × 0.001
  // = 2.5 in kg, while its min 1000 stays in grams. A timestamp of 12:00 at +02:00 becomes 10:00Z.
  // Decimal 1.50 is written as 1.5, and int 2.0 as 2.
  for (const auto& c : cases) {
    Outcome o = check_fields(c.body);
    EXPECT_EQ(o.messages, c.messages) << c.body;
    // An empty expected string skips the JSON check. Where a case expects a message and fields
    // together, the fields show what was kept, such as min 0 without exclusive_min 1, or
    // max_length without the overflowing min_length.
    if (!std::string(c.fields).empty()) EXPECT_EQ(o.fields_json, c.fields) << c.body;
  }
}

// Hyphenated, bare hex, braced and upper-case urn-prefixed spellings must each be accepted as a
// uuid default and written in the lower-case hyphenated form.
TEST(FieldResolution, FourUuidFormsAreAccepted) {
  const char* forms[] = {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0c8",
                         "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8"};
  for (const char* form : forms) {
    Outcome o = check_fields(std::string("u: uuid default \"") + form + "\"");
    EXPECT_TRUE(o.messages.empty()) << form << ": " << ::testing::PrintToString(o.messages);
    // Only the default's entry is searched for inside the fields JSON, since the rest of the field
    // is not under test.
    EXPECT_NE(o.fields_json.find(R"("default":{"kind":"uuid","data":"67e55044-10b1-426f-9247-bb680e5fe0c8"})"),
              std::string::npos)
        << form << ": " << o.fields_json;
  }
  // A hex run too short for a UUID is refused as not satisfying the uuid type.
  EXPECT_EQ(check_fields("u: uuid default \"67e55044\"").messages,
            std::vector<std::string>{"default on field 'u' does not satisfy its declared type"});
}

// Shape and constraint equality are checked on hand-built declarations, with no parsing involved.
TEST(FieldResolution, ShapeComparison) {
  FieldDeclaration a;
  a.field_type = FieldType::scalar(ScalarType::Decimal);
  a.constraints = {FieldConstraint::decimal_bound(FieldConstraint::Kind::Min, *Decimal::parse("1.0")),
                   FieldConstraint::count_bound(FieldConstraint::Kind::MaxLength, 3)};
  FieldDeclaration b = a;
  b.name = "other";
  // b differs from a only in name, in constraint order and in writing 1 instead of 1.0.
  // same_field_shape still holds, so name, order and trailing zeros do not count.
  b.constraints = {a.constraints[1], FieldConstraint::decimal_bound(FieldConstraint::Kind::Min, *Decimal::parse("1"))};
  EXPECT_TRUE(same_field_shape(a, b));
  // Optional is part of the shape, yet same_constraints below still holds, so it ignores optional.
  b.optional = true;
  EXPECT_FALSE(same_field_shape(a, b));
  EXPECT_TRUE(same_constraints(a, b));
  // Dropping one constraint makes the constraint lists unequal.
  b.constraints.pop_back();
  EXPECT_FALSE(same_constraints(a, b));
  FieldDeclaration c = a;
  // Only the field type changes here, and same_constraints still reports a difference, so the type
  // takes part in that comparison.
  c.field_type = FieldType::list(FieldType::scalar(ScalarType::Int));
  EXPECT_FALSE(same_constraints(a, c));
}

}  // namespace
}  // namespace mq::modules

namespace mq::modules {
namespace {

// The grammar never writes a list inside a list; a tree built by hand can.
TEST(FieldResolution, NestedListIsRefusedAndLeftOut) {
  // An empty closure gives a context with no symbols, which suffices because both fields use only
  // scalar names.
  ResolvedClosure empty;
  auto ctx = build_resolution_context(empty);
  Diagnostics ds;
  FieldScope scope{ctx, 0, "n.entity.T", {"main.qel", 4, 2}, ds, true};
  ast::FieldTypeExpr inner;
  inner.kind = ast::FieldTypeExpr::Kind::List;
  // inner is list<string>, so using it as the element of another list yields list<list<string>>.
  inner.element = ast::Box<ast::FieldTypeExpr>(ast::FieldTypeExpr{ast::FieldTypeExpr::Kind::Scalar, {"string", {}}, {}});
  ast::FieldDecl nested;
  nested.name = "f";
  nested.field_type.kind = ast::FieldTypeExpr::Kind::List;
  nested.field_type.element = ast::Box<ast::FieldTypeExpr>(inner);
  ast::FieldDecl plain;
  plain.name = "g";
  plain.field_type = ast::FieldTypeExpr{ast::FieldTypeExpr::Kind::Scalar, {"int", {}}, {}};
  // The nested field is refused with one diagnostic and left out, while resolution goes on to the
  // next field, so only g comes back.
  auto fields = resolve_field_declarations(scope, {nested, plain});
  // ASSERT stops the test before fields[0] is read when the count is wrong.
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].name, "g");
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].message, "field 'f' nests a list inside a list");
  EXPECT_EQ(ds[0].code(), "APP003");
  EXPECT_EQ(ds[0].line, 4u);
}

}  // namespace
}  // namespace mq::modules
