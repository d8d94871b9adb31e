// The plain policy reader against the full one: whatever it accepts reads to
// the full reader's value, everything our writer writes is accepted, and
// whatever it declines still gets the full reader's result or message.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expr_builders.h"
#include "policy/expression_json.h"
#include "policy/expression_text.h"
#include "policy/policy.h"
#include "policy/policy_json_plain.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

// Compares field by field, so a failure names the field that differs. The expression is compared
// both as a tree and through its written JSON.
void expect_same(const Policy& a, const Policy& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.ns, b.ns);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.modality, b.modality);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.priority, b.priority);
  EXPECT_EQ(a.rationale, b.rationale);
  EXPECT_EQ(a.tags, b.tags);
  EXPECT_TRUE(a.expression == b.expression);
  EXPECT_EQ(expression_to_json(a.expression), expression_to_json(b.expression));
}

// Policy::from_json, which tries the plain reader first, gives what the full
// reader gives: the same policy or the same message.
void expect_as_full(std::string_view text) {
  SCOPED_TRACE(std::string(text));
  auto got = Policy::from_json(text);
  auto full = read_policy_in_full(text);
  // On a mismatch, the message shown is the error of whichever side failed.
  ASSERT_EQ(got.has_value(), full.has_value()) << (full ? got.error().message() : full.error().message());
  if (full) expect_same(*got, *full);
  else EXPECT_EQ(got.error().message(), full.error().message());
  // Separately from Policy::from_json, anything read_plain_policy accepts must also be accepted by
  // the full reader, with the same value.
  if (auto plain = read_plain_policy(text)) {
    ASSERT_TRUE(full) << "the plain reader accepts what the full reader refuses";
    expect_same(*plain, *full);
  }
}

// Wraps an expression text in a complete policy object with fixed fields. extra is spliced in
// before the closing brace, so it must begin with a comma.
std::string policy_text(std::string_view expression, std::string_view extra = "") {
  return std::string(R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "Shape", "namespace": "default",)"
                     R"( "version": {"major": 1, "minor": 2, "patch": 3}, "expression": )") +
         std::string(expression) + R"(, "modality": "Prohibition", "kind": "Derivation", "priority": -7, "tags": ["a", "b"])" +
         std::string(extra) + "}";
}

// Random expressions of every kind, with strings that need escapes or are
// not ASCII, numbers of every JSON kind, and optional parts both present and
// absent.
class Generator {
 public:
  // A fixed seed gives the same sequence of trees on every run, so a failing case repeats.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  Expression expression(int depth) {
    // At depth 0 only cases 0 to 4, the leaves, are drawn, which bounds the tree at the requested
    // depth. Above that any kind index below kExprKindCount is drawn, and indices past 12 fall to
    // role_reference.
    int kind = pick(depth <= 0 ? 5 : kExprKindCount);
    switch (kind) {
      case 0: return lit(value(2));
      case 1: return Expression::quantity(*Decimal::parse(pick(2) ? "12.50" : "-0.001"), text());
      case 2: return Expression::time(text());
      case 3: return Expression::interval(text(), text());
      case 4: return Expression::variable(text());
      case 5:
        return Expression::group_by(text(), expression(depth - 1),
                                    pick(2) ? std::optional(expression(depth - 1)) : std::nullopt,
                                    expression(depth - 1), expression(depth - 1));
      case 6:
        // Operator, quantifier and function values are drawn by casting an index below the size of
        // the matching name table.
        return Expression::binary(static_cast<BinaryOp>(pick(binary_op_names().size())), expression(depth - 1),
                                  expression(depth - 1));
      case 7: return Expression::unary(static_cast<UnaryOp>(pick(unary_op_names().size())), expression(depth - 1));
      case 8: return Expression::cast(expression(depth - 1), text());
      case 9:
        return Expression::quantifier(static_cast<Quantifier>(pick(quantifier_names().size())), text(),
                                      expression(depth - 1), expression(depth - 1));
      case 10: return Expression::member_access(text(), text());
      case 11:
        return Expression::aggregation(function(), expression(depth - 1),
                                       pick(2) ? std::optional(text()) : std::nullopt,
                                       pick(2) ? std::optional(expression(depth - 1)) : std::nullopt);
      case 12:
        return Expression::aggregation_comprehension(
            function(), text(), expression(depth - 1),
            pick(2) ? std::optional(WindowSpec{rng_() % 1000, text()}) : std::nullopt, expression(depth - 1),
            expression(depth - 1), pick(2) ? std::optional(text()) : std::nullopt);
      default: return Expression::role_reference(text());
    }
  }

  // Returns the generator's next draw modulo n, which lies in [0, n); n must not be zero.
  size_t pick(size_t n) { return rng_() % n; }

 private:
  AggregateFunction function() {
    return static_cast<AggregateFunction>(pick(aggregate_function_names().size()));
  }
  std::string text() {
    // The pool includes the empty text, a quote, a backslash, a tab, a newline, multi-byte UTF-8
    // and a variant name, so escaping and name matching in both readers are exercised.
    static const char* texts[] = {"flows", "x", "", "quote\"d", "back\\slash", "tab\t", "caf\xc3\xa9",
                                  "\xe2\x82\xac", "line\nbreak", "AggregationComprehension"};
    return texts[pick(std::size(texts))];
  }
  json::Value value(int depth) {
    // At depth 0 only the seven scalar cases are drawn; above it, two-element arrays and
    // one-member objects are added.
    switch (pick(depth <= 0 ? 7 : 9)) {
      // The 32-bit draw shifted left by 20 stays below 2^52, giving large unsigned integers.
      case 0: return json::Value(static_cast<uint64_t>(rng_()) << 20);
      // Negative integers from -1 down to -100000.
      case 1: return json::Value(-static_cast<int64_t>(rng_() % 100000) - 1);
      // Values k/8 + 0.5 for k below 1000, from 0.5 to 125.375, all exact in binary.
      case 2: return json::Value(static_cast<double>(rng_() % 1000) / 8.0 + 0.5);
      case 3: return json::Value(text());
      case 4: return json::Value(pick(2) == 0);
      case 5: return json::Value();
      // An unsigned zero, alongside the signed and floating numbers above.
      case 6: return json::Value(uint64_t{0});
      case 7: return json::Value(json::Array{value(depth - 1), value(depth - 1)});
      default: return json::Value(json::Object{{text(), value(depth - 1)}});
    }
  }
  std::mt19937 rng_;
};

// 400 random trees up to depth 4. The plain reader must accept the writer's text, agree with the
// full reader, and write the same text back. The tree inside a policy then goes through
// expect_as_full.
TEST(PolicyJsonPlain, ReadsWhatTheWriterWritesAsTheFullReaderDoes) {
  Generator g(7);
  for (int i = 0; i < 400; ++i) {
    Expression e = g.expression(4);
    std::string written = expression_to_json(e);
    SCOPED_TRACE(written);
    auto plain = read_plain_expression(written);
    ASSERT_TRUE(plain) << "the plain reader declines the writer's form";
    auto full = read_expression_in_full(written);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_TRUE(*plain == *full);
    // Writing the plain reader's result must reproduce the input byte for byte, so no field is
    // lost, reordered or reformatted in a round trip.
    EXPECT_EQ(expression_to_json(*plain), written);

    std::string text = policy_text(written);
    auto policy = read_plain_policy(text);
    ASSERT_TRUE(policy) << "the plain reader declines a policy in the writer's form";
    expect_as_full(text);
  }
}

// Every variant, each optional field given and left out, with the exact text
// the writer gives it: the writer, the plain reader and the full reader
// agree on every field, so a field left out of one of them, misnamed, moved
// or read as the wrong kind shows here.
struct WrittenCase {
  // name labels the trace, tree builds the value, and json is the writer's exact expected text for
  // it.
  const char* name;
  Expression (*tree)();
  const char* json;
};

// One row per variant, and for aggregations and comprehensions one per combination of optional
// parts. The writer spells absent optional members as null rather than leaving them out. The
// duration 18446744073709551615 is the largest uint64, written as a plain integer.
const WrittenCase kEveryVariant[] = {
    {"literal", [] { return lit(json::Array{json::Value(1), json::Value(-2), json::Value(3.5), json::Value("x")}); },
     R"({"Literal":[1,-2,3.5,"x"]})"},
    {"quantity", [] { return dec("-0.050", "k\"g"); }, R"({"QuantityLiteral":{"value":"-0.050","unit":"k\"g"}})"},
    {"time", [] { return Expression::time("2024-01-01T00:00:00Z"); }, R"({"TimeLiteral":"2024-01-01T00:00:00Z"})"},
    {"interval", [] { return Expression::interval("s", "e\n"); }, R"({"IntervalLiteral":{"start":"s","end":"e\n"}})"},
    {"variable", [] { return v("caf\xc3\xa9"); }, "{\"Variable\":\"caf\xc3\xa9\"}"},
    {"group_by_with_filter",
     [] { return Expression::group_by("o", v("os"), v("f"), mem("o", "k"), lit(true)); },
     R"({"GroupBy":{"variable":"o","collection":{"Variable":"os"},"filter":{"Variable":"f"},)"
     R"("key":{"MemberAccess":{"object":"o","member":"k"}},"condition":{"Literal":true}}})"},
    {"group_by_without_filter",
     [] { return Expression::group_by("o", v("os"), std::nullopt, v("k"), lit(false)); },
     R"({"GroupBy":{"variable":"o","collection":{"Variable":"os"},"filter":null,"key":{"Variable":"k"},)"
     R"("condition":{"Literal":false}}})"},
    {"binary", [] { return bin(BinaryOp::During, v("a"), Expression::interval("s", "e")); },
     R"({"Binary":{"op":"During","left":{"Variable":"a"},"right":{"IntervalLiteral":{"start":"s","end":"e"}}}})"},
    {"unary", [] { return NEG(dec("2", "m")); },
     R"({"Unary":{"op":"Negate","operand":{"QuantityLiteral":{"value":"2","unit":"m"}}}})"},
    {"cast", [] { return Expression::cast(v("w"), "kg"); },
     R"({"Cast":{"operand":{"Variable":"w"},"target_type":"kg"}})"},
    {"quantifier", [] { return Expression::quantifier(Quantifier::ExistsUnique, "x", v("xs"), NOT(v("x"))); },
     R"({"Quantifier":{"quantifier":"ExistsUnique","variable":"x","collection":{"Variable":"xs"},)"
     R"("condition":{"Unary":{"op":"Not","operand":{"Variable":"x"}}}}})"},
    {"member_access", [] { return mem("o", ""); }, R"({"MemberAccess":{"object":"o","member":""}})"},
    {"aggregation_with_field_and_filter",
     [] { return Expression::aggregation(AggregateFunction::Max, v("xs"), std::string("q"), lit(true)); },
     R"({"Aggregation":{"function":"Max","collection":{"Variable":"xs"},"field":"q","filter":{"Literal":true}}})"},
    {"aggregation_with_field",
     [] { return Expression::aggregation(AggregateFunction::Sum, v("xs"), std::string(""), std::nullopt); },
     R"({"Aggregation":{"function":"Sum","collection":{"Variable":"xs"},"field":"","filter":null}})"},
    {"aggregation_with_filter",
     [] { return Expression::aggregation(AggregateFunction::Min, v("xs"), std::nullopt, v("f")); },
     R"({"Aggregation":{"function":"Min","collection":{"Variable":"xs"},"field":null,"filter":{"Variable":"f"}}})"},
    {"aggregation_bare",
     [] { return Expression::aggregation(AggregateFunction::Count, v("xs"), std::nullopt, std::nullopt); },
     R"({"Aggregation":{"function":"Count","collection":{"Variable":"xs"},"field":null,"filter":null}})"},
    {"comprehension_with_window_and_unit",
     [] {
       return Expression::aggregation_comprehension(AggregateFunction::Avg, "x", v("xs"),
                                                    WindowSpec{18446744073709551615u, "days"}, lit(true), v("x"),
                                                    std::string("USD"));
     },
     R"({"AggregationComprehension":{"function":"Avg","variable":"x","collection":{"Variable":"xs"},)"
     R"("window":{"duration":18446744073709551615,"unit":"days"},"predicate":{"Literal":true},)"
     R"("projection":{"Variable":"x"},"target_unit":"USD"}})"},
    {"comprehension_with_window",
     [] {
       return Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"), WindowSpec{0, ""},
                                                    lit(true), v("x"), std::nullopt);
     },
     R"({"AggregationComprehension":{"function":"Sum","variable":"x","collection":{"Variable":"xs"},)"
     R"("window":{"duration":0,"unit":""},"predicate":{"Literal":true},"projection":{"Variable":"x"},)"
     R"("target_unit":null}})"},
    {"comprehension_with_unit",
     [] {
       return Expression::aggregation_comprehension(AggregateFunction::Count, "x", v("xs"), std::nullopt,
                                                    lit(true), v("x"), std::string(""));
     },
     R"({"AggregationComprehension":{"function":"Count","variable":"x","collection":{"Variable":"xs"},)"
     R"("window":null,"predicate":{"Literal":true},"projection":{"Variable":"x"},"target_unit":""}})"},
    {"comprehension_bare",
     [] {
       return Expression::aggregation_comprehension(AggregateFunction::Max, "x", v("xs"), std::nullopt, lit(true),
                                                    v("x"), std::nullopt);
     },
     R"({"AggregationComprehension":{"function":"Max","variable":"x","collection":{"Variable":"xs"},)"
     R"("window":null,"predicate":{"Literal":true},"projection":{"Variable":"x"},"target_unit":null}})"},
    {"role_reference", [] { return Expression::role_reference("admin\\"); }, R"({"RoleReference":{"role":"admin\\"}})"},
};

TEST(PolicyJsonPlain, EveryVariantWritesAndReadsBackAlike) {
  // Marks each ExprKind that some row builds. The loop at the end fails for any kind left
  // unmarked, so every kind must have a row here.
  std::vector<bool> kinds(kExprKindCount);
  for (const auto& c : kEveryVariant) {
    SCOPED_TRACE(c.name);
    const Expression tree = c.tree();
    kinds[static_cast<size_t>(tree.kind())] = true;
    const std::string written = expression_to_json(tree);
    EXPECT_EQ(written, c.json);
    auto plain = read_plain_expression(written);
    ASSERT_TRUE(plain) << "the plain reader declines the writer's form";
    auto full = read_expression_in_full(written);
    ASSERT_TRUE(full) << full.error().message();
    // Both readers must rebuild the very tree; to_debug_text shows what they built when they do
    // not.
    EXPECT_TRUE(*plain == tree) << to_debug_text(*plain);
    EXPECT_TRUE(*full == tree) << to_debug_text(*full);
    EXPECT_EQ(expression_to_json(*plain), written);
    EXPECT_EQ(expression_to_json(*full), written);
  }
  for (int k = 0; k < kExprKindCount; ++k)
    EXPECT_TRUE(kinds[static_cast<size_t>(k)]) << expr_kind_name(static_cast<ExprKind>(k));
}

// Each member of each variant left out and given as null: only the optional
// ones may be, in both readers alike.
TEST(PolicyJsonPlain, OnlyOptionalMembersMayBeLeftOutOrNull) {
  // The only members that may be missing or null. Every other member, missing or null, must be
  // refused by both readers.
  const std::set<std::string, std::less<>> optional = {"filter", "field", "window", "target_unit"};
  for (const auto& c : kEveryVariant) {
    auto doc = json::parse(c.json);
    ASSERT_TRUE(doc);
    // The writer's form has one outer member naming the variant. Literal, whose value is arbitrary
    // JSON, and rows whose value is not an object, such as Variable or TimeLiteral, have no
    // members to drop.
    const auto& [variant, fields] = *doc->as_object().begin();
    if (variant == "Literal" || !fields.is_object()) continue;
    for (const auto& member : fields.as_object()) {
      const std::string name = member.first;
      // Two copies of the document: one with the member erased, and one with it set to null.
      json::Value left_out = *doc, null = *doc;
      left_out.as_object()[variant].as_object().erase(name);
      null.as_object()[variant].as_object()[name] = json::Value();
      for (const json::Value& changed : {left_out, null}) {
        const std::string text = json::to_compact(changed);
        SCOPED_TRACE(text);
        auto plain = read_plain_expression(text);
        auto full = read_expression_in_full(text);
        if (optional.contains(name)) {
          ASSERT_TRUE(full) << full.error().message();
          ASSERT_TRUE(plain);
          EXPECT_TRUE(*plain == *full);
          auto written = json::parse(expression_to_json(*full));
          ASSERT_TRUE(written);
          // Whether the optional member was missing or null, writing the full reader's result must
          // give it as null.
          EXPECT_TRUE(written->as_object()[variant].as_object()[name].is_null());
        } else {
          EXPECT_FALSE(full);
          EXPECT_FALSE(plain);
        }
      }
    }
  }
}

// What the plain reader takes off the writer's exact form and what it leaves
// to the full reader; either way the caller gets the full reader's result.
struct FormCase {
  const char* name;
  const char* json;
  bool plain;  // the plain reader reads it
};

const FormCase kForms[] = {
    {"members_in_any_order", R"({"Binary": {"right": {"Variable": "b"}, "left": {"Variable": "a"}, "op": "Or"}})",
     true},
    {"optional_members_left_out", R"({"Aggregation": {"collection": {"Variable": "xs"}, "function": "Sum"}})", true},
    {"window_members_in_any_order",
     R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "window": {"unit": "d", "duration": 3}, "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})",
     true},
    {"escaped_text", R"({"Cast": {"operand": {"Variable": "w\u0041"}, "target_type": "k\tg"}})", true},
    {"scientific_quantity_text", R"({"QuantityLiteral": {"value": "1.5e3", "unit": "kg"}})", true},
    {"array_form", R"({"Binary": ["And", {"Variable": "a"}, {"Variable": "b"}]})", false},
    {"window_array_form",
     R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "window": [3, "d"], "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})",
     false},
    {"unknown_member", R"({"Cast": {"operand": {"Variable": "w"}, "target_type": "kg", "note": 1}})", false},
    {"unknown_window_member",
     R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "window": {"duration": 3, "unit": "d", "note": 1}, "predicate": {"Literal": true},)"
     R"( "projection": {"Variable": "x"}}})",
     false},
    {"repeated_member", R"({"MemberAccess": {"object": "o", "member": "m", "object": "o"}})", false},
    {"repeated_optional_null",
     R"({"Aggregation": {"function": "Count", "collection": {"Variable": "xs"}, "filter": null, "filter": null}})",
     false},
    {"operator_as_unit_object", R"({"Unary": {"op": {"Not": null}, "operand": {"Variable": "x"}}})", false},
    {"quantifier_as_unit_object",
     R"({"Quantifier": {"quantifier": {"Exists": null}, "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "condition": {"Literal": true}}})",
     false},
    {"function_as_unit_object", R"({"Aggregation": {"function": {"Count": null}, "collection": {"Variable": "xs"}}})",
     false},
    {"operator_as_number", R"({"Binary": {"op": 0, "left": {"Variable": "a"}, "right": {"Variable": "b"}}})", false},
    {"quantifier_as_number",
     R"({"Quantifier": {"quantifier": 1, "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "condition": {"Literal": true}}})",
     false},
    {"function_as_number", R"({"Aggregation": {"function": 0, "collection": {"Variable": "xs"}}})", false},
    {"escaped_operator_name", R"({"Unary": {"op": "N\u006ft", "operand": {"Variable": "x"}}})", false},
    {"quantity_value_as_number", R"({"QuantityLiteral": {"value": 12.5, "unit": "kg"}})", false},
    {"quantity_value_as_integer", R"({"QuantityLiteral": {"value": 3, "unit": "kg"}})", false},
    {"required_child_null", R"({"Cast": {"operand": null, "target_type": "kg"}})", false},
    {"required_member_missing", R"({"Cast": {"operand": {"Variable": "w"}}})", false},
    {"text_as_number", R"({"RoleReference": {"role": 1}})", false},
    {"negative_window_duration",
     R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},)"
     R"( "window": {"duration": -1, "unit": "d"}, "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})",
     false},
    {"second_variant_member", R"({"Variable": "x", "Literal": 1})", false},
};

// Besides matching the row's flag, expression_from_json must give the full reader's value or its
// exact message, whichever reader took the input.
TEST(PolicyJsonPlain, OffFormInputsDeclinedAsBefore) {
  for (const auto& c : kForms) {
    SCOPED_TRACE(c.name);
    auto plain = read_plain_expression(c.json);
    auto full = read_expression_in_full(c.json);
    EXPECT_EQ(plain.has_value(), c.plain);
    if (plain) {
      ASSERT_TRUE(full) << full.error().message();
      EXPECT_TRUE(*plain == *full);
    }
    auto got = expression_from_json(c.json);
    ASSERT_EQ(got.has_value(), full.has_value());
    if (full) EXPECT_TRUE(*got == *full);
    else EXPECT_EQ(got.error().message(), full.error().message());
  }
}

// Each kind with its optional members left out, given as null and given.
TEST(PolicyJsonPlain, OptionalMembersAbsentNullOrGiven) {
  // Each kind with its optional members missing, null and given. The list also has members in
  // shuffled order, an exponent quantity, a literal object with a repeated key, -0, and 1e400,
  // which is beyond double range.
  const char* expressions[] = {
      R"({"Aggregation": {"function": "Count", "collection": {"Variable": "flows"}}})",
      R"({"Aggregation": {"collection": {"Variable": "flows"}, "filter": null, "field": null, "function": "Sum"}})",
      R"({"Aggregation": {"function": "Max", "collection": {"Variable": "flows"}, "field": "quantity",
          "filter": {"Literal": true}}})",
      R"({"GroupBy": {"variable": "f", "collection": {"Variable": "flows"}, "key": {"Variable": "k"},
          "condition": {"Literal": true}}})",
      R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},
          "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})",
      R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},
          "window": {"unit": "days", "duration": 18446744073709551615}, "predicate": {"Literal": true},
          "projection": {"Variable": "x"}, "target_unit": "g"}})",
      R"({"QuantityLiteral": {"unit": "kg", "value": "1.5e3"}})",
      R"({"Literal": [1, -2, 3.5, "x", {"a": null, "a": [true]}]})",
      R"({"Literal": -0})",
      R"({"Literal": 1e400})",
  };
  // Each expression is read three ways: with rationale missing, as a text with escaped quotes, and
  // as null.
  for (const char* e : expressions) {
    expect_as_full(policy_text(e));
    expect_as_full(policy_text(e, R"(, "rationale": "why \"not\"")"));
    expect_as_full(policy_text(e, R"(, "rationale": null)"));
  }
}

// Forms the plain reader leaves to the full one, and faults; each gets the
// full reader's result.
TEST(PolicyJsonPlain, DeclinedFormsAndFaultsGetTheFullReadersResult) {
  const std::string ok = R"({"Literal": true})";
  // Inputs include an unknown member, a repeated priority, a wrongly typed rationale, repeated,
  // wrongly typed and missing expression members, and a trailing comma. There are bad literals and
  // escapes, no variant or two variants, a policy given as an array, and an id that does not
  // parse. Other inputs have version and priority numbers past 32-bit range, a trailing comma in
  // tags, 1.0 and -0 where integers are expected, and a -0 duration. Texts with trailing garbage,
  // trailing whitespace or a cut-off end, and the empty text, close the list.
  const std::vector<std::string> texts = {
      policy_text(ok, R"(, "unknown": [1, {"x": 2}])"),
      policy_text(ok, R"(, "priority": 3)"),
      policy_text(ok, R"(, "rationale": 5)"),
      policy_text(R"({"Binary": {"op": "And", "left": {"Literal": true}, "right": {"Literal": false}, "left": 1}})"),
      policy_text(R"({"Binary": {"op": {"And": null}, "left": {"Literal": true}, "right": {"Literal": false}}})"),
      policy_text(R"({"Binary": {"op": "An\u0064", "left": {"Literal": true}, "right": {"Literal": false}}})"),
      policy_text(R"({"Binary": {"op": "Nand", "left": {"Literal": true}, "right": {"Literal": false}}})"),
      policy_text(R"({"Binary": {"op": "And", "left": {"Literal": true}}})"),
      policy_text(R"({"Binary": {"op": "And", "left": {"Literal": true}, "right": null}})"),
      policy_text(R"({"Binary": {"op": "And", "left": {"Literal": true}, "right": {"Literal": false},}})"),
      policy_text(R"({"QuantityLiteral": {"value": 1.25, "unit": "kg"}})"),
      policy_text(R"({"QuantityLiteral": {"value": "1.2.5", "unit": "kg"}})"),
      policy_text(R"({"Literal": true, "Variable": "x"})"),
      policy_text(R"({"Literal": tru})"),
      policy_text(R"({"Literal": nul})"),
      policy_text(R"({"Literal": 01})"),
      policy_text(R"({"Literal": "bad \x escape"})"),
      policy_text(R"({"Variable": "caf\u00e9"})"),
      policy_text(R"({})"),
      policy_text(R"("Literal")"),
      policy_text(R"({"Nothing": 1})"),
      policy_text(R"({"MemberAccess": {"object": "o", "member": 5}})"),
      policy_text(R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},
          "window": {"unit": "days", "duration": -1}, "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})"),
      R"(["0f1e2d3c-4b5a-4968-8776-655443322110", "N", "default", {"major": 1, "minor": 0, "patch": 0},
          {"Literal": true}, "Obligation", "Constraint", 0, null, []])",
      R"({"id": "not-a-uuid", "name": "N", "namespace": "d", "version": {"major": 1, "minor": 0, "patch": 0},
          "expression": {"Literal": true}, "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []})",
      R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "N", "namespace": "d",
          "version": {"major": 4294967296, "minor": 0, "patch": 0}, "expression": {"Literal": true},
          "modality": "Obligation", "kind": "Constraint", "priority": 2147483648, "tags": []})",
      R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "N", "namespace": "d",
          "version": {"major": 1, "minor": 0, "patch": 0}, "expression": {"Literal": true},
          "modality": "Obligation", "kind": "Constraint", "priority": -2147483648, "tags": ["x",]})",
      R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "N", "namespace": "d",
          "version": {"major": 1, "minor": 0, "patch": 0}, "expression": {"Literal": true},
          "modality": "Obligation", "kind": "Constraint", "priority": 1.0, "tags": []})",
      R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "N", "namespace": "d",
          "version": {"major": -0, "minor": 0, "patch": 0}, "expression": {"Literal": true},
          "modality": "Obligation", "kind": "Constraint", "priority": -0, "tags": []})",
      R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "N", "namespace": "d",
          "version": {"major": 1, "minor": 0, "patch": 0}, "expression": {"Literal": true},
          "modality": "Obligation", "kind": "Constraint", "priority": -0, "tags": []})",
      policy_text(R"({"AggregationComprehension": {"function": "Avg", "variable": "x", "collection": {"Variable": "xs"},
          "window": {"unit": "days", "duration": -0}, "predicate": {"Literal": true}, "projection": {"Variable": "x"}}})"),
      policy_text(ok) + " x",
      policy_text(ok) + " \n\t ",
      policy_text(ok).substr(0, 120),
      "",
  };
  for (const auto& t : texts) expect_as_full(t);
}

// A literal nested to the reader's depth limit: the plain reader enters
// nesting where the full reader does, so it never accepts one level more.
TEST(PolicyJsonPlain, NestingLimitAsTheFullReader) {
  for (int levels = 115; levels <= 130; ++levels) {
    std::string expression;
    // Each Unary wrapper opens two objects. Four of them, plus the Literal object and the policy
    // object, make ten levels, so total nesting equals levels, and each value from 115 to 130 is
    // tried.
    for (int i = 0; i < 4; ++i) expression += R"({"Unary": {"op": "Not", "operand": )";
    expression += R"({"Literal": )" + std::string(levels - 10, '[') + std::string(levels - 10, ']') + "}";
    for (int i = 0; i < 4; ++i) expression += "}}";
    expect_as_full(policy_text(expression));
  }
}

// Byte-level damage to written policies: wherever the text breaks, the
// result and message are the full reader's.
TEST(PolicyJsonPlain, DamagedTextsGetTheFullReadersMessages) {
  Generator g(11);
  // Bytes that can break JSON: quotes, backslash, brackets, separators, number and literal
  // characters, a stray 0x80 byte and a NUL.
  const char bytes[] = {'"', '\\', '{', '}', '[', ']', ':', ',', ' ', 'n', '1', '-', '.', 'e', '\x80', '\0'};
  for (int i = 0; i < 600; ++i) {
    std::string text = policy_text(expression_to_json(g.expression(3)));
    size_t at = g.pick(text.size());
    // Each written policy gets one edit at a random offset: a byte replaced, one to three bytes
    // erased (fewer at the end of the text), or a byte inserted.
    switch (g.pick(3)) {
      case 0: text[at] = bytes[g.pick(std::size(bytes))]; break;
      case 1: text.erase(at, 1 + g.pick(3)); break;
      default: text.insert(at, 1, bytes[g.pick(std::size(bytes))]); break;
    }
    expect_as_full(text);
  }
}

}  // namespace
}  // namespace mq
