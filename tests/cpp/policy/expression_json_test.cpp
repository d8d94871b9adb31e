/*
 * Checks the JSON form of Expression. Each variant is written compactly as a one-key object named
 * after the variant and reads back equal. The reader also accepts array forms, any member order,
 * unknown members and decimals written as numbers. Each bad input fails with one exact message
 * that includes a line and column. Very deep trees are written without running out of stack, while
 * reading them stops at a nesting limit.
 */
#include <gtest/gtest.h>

#include "expr_builders.h"
#include "policy/expression_json.h"
#include "policy/expression_text.h"

namespace mq {
namespace {

using namespace mq::test;

// Builds one expression of each of the 14 variants. The object literal lists its keys out of order
// and mixes an integer with a float, and the role name holds a quote and a newline so that
// escaping is exercised.
std::vector<Expression> one_of_each() {
  std::vector<Expression> v;
  v.push_back(lit(json::Object{{"b", json::Value(1)}, {"a", json::Value(1.0)}}));
  v.push_back(dec("12.50", "kg"));
  v.push_back(Expression::time("2024-01-01T00:00:00Z"));
  v.push_back(Expression::interval("s", "e"));
  v.push_back(test::v("x"));
  v.push_back(Expression::group_by("o", test::v("os"), test::v("f"), mem("o", "k"), test::v("c")));
  v.push_back(bin(BinaryOp::GreaterThan, test::v("x"), lit(5)));
  v.push_back(NEG(lit(-1)));
  v.push_back(Expression::cast(test::v("w"), "kg"));
  v.push_back(Expression::quantifier(Quantifier::ExistsUnique, "x", test::v("xs"), test::v("p")));
  v.push_back(mem("o", "m"));
  v.push_back(Expression::aggregation(AggregateFunction::Count, test::v("xs"), std::nullopt, std::nullopt));
  v.push_back(Expression::aggregation_comprehension(AggregateFunction::Avg, "x", test::v("xs"),
                                                    WindowSpec{7, "days"}, lit(true), test::v("x"),
                                                    std::string("USD")));
  v.push_back(Expression::role_reference("admin\"\n"));
  return v;
}

TEST(ExpressionJson, EveryVariantRoundTrips) {
  auto all = one_of_each();
  // The count must match the number of variants the builder makes, so adding a variant means
  // updating both.
  ASSERT_EQ(all.size(), 14u);
  // A round trip must give an equal expression and byte-identical text when rewritten, so nothing
  // is lost on read and the writer's output is stable.
  for (const auto& e : all) {
    std::string text = expression_to_json(e);
    SCOPED_TRACE(text);
    auto back = expression_from_json(text);
    // ASSERT rather than EXPECT, because dereferencing back after a failed read would be invalid.
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(Expression::eq(*back, e));
    EXPECT_EQ(expression_to_json(*back), text);
  }
}

// Unlike the syntax-tree writer, absent optional members are written as explicit null. Object keys
// come out sorted, and 1.0 stays distinct from 1.
TEST(ExpressionJson, WriterOutputIsCompactAndComplete) {
  EXPECT_EQ(expression_to_json(bin(BinaryOp::GreaterThan, v("x"), lit(5))),
            R"({"Binary":{"op":"GreaterThan","left":{"Variable":"x"},"right":{"Literal":5}}})");
  EXPECT_EQ(expression_to_json(lit(json::Object{{"b", json::Value(1)}, {"a", json::Value(1.0)}})),
            R"({"Literal":{"a":1.0,"b":1}})");
  EXPECT_EQ(expression_to_json(dec("12.50", "kg")), R"({"QuantityLiteral":{"value":"12.50","unit":"kg"}})");
  EXPECT_EQ(expression_to_json(Expression::aggregation(AggregateFunction::Count, v("xs"), std::nullopt, std::nullopt)),
            R"({"Aggregation":{"function":"Count","collection":{"Variable":"xs"},"field":null,"filter":null}})");
  EXPECT_EQ(expression_to_json(Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"),
                                                                     std::nullopt, lit(true), v("x"), std::nullopt)),
            R"({"AggregationComprehension":{"function":"Sum","variable":"x","collection":{"Variable":"xs"},)"
            R"("window":null,"predicate":{"Literal":true},"projection":{"Variable":"x"},"target_unit":null}})");
  EXPECT_EQ(expression_to_json(Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"),
                                                                     WindowSpec{7, "days"}, lit(true), v("x"),
                                                                     std::string("USD"))),
            R"({"AggregationComprehension":{"function":"Sum","variable":"x","collection":{"Variable":"xs"},)"
            R"("window":{"duration":7,"unit":"days"},"predicate":{"Literal":true},"projection":{"Variable":"x"},"target_unit":"USD"}})");
  EXPECT_EQ(expression_to_json(Expression::time("t\"\x01")), "{\"TimeLiteral\":\"t\\\"\\u0001\"}");
}

struct ReadCase {
  const char* name;
  const char* json;
  // Captureless lambdas convert to this function pointer, so each expected tree is built only when
  // its case runs.
  Expression (*want)();
};

// The array forms list the members in declaration order. 12.5 read from a number compares equal to
// 12.50, and "1.25e1" to 12.5, so Expression::eq does not distinguish decimal scale.
const ReadCase kAccepted[] = {
    {"binary_array_form", R"({"Binary": ["And", {"Variable": "a"}, {"Variable": "b"}]})",
     [] { return AND(v("a"), v("b")); }},
    {"op_as_unit_object", R"({"Unary": {"op": {"Not": null}, "operand": {"Variable": "x"}}})",
     [] { return NOT(v("x")); }},
    {"members_any_order_unknown_skipped",
     R"({"Binary": {"right": {"Variable": "b"}, "comment": [1, {"x": 2}], "op": "Or", "left": {"Variable": "a"}}})",
     [] { return OR(v("a"), v("b")); }},
    {"optional_members_left_out", R"({"Aggregation": {"function": "Sum", "collection": {"Variable": "xs"}}})",
     [] { return Expression::aggregation(AggregateFunction::Sum, v("xs"), std::nullopt, std::nullopt); }},
    {"decimal_from_number", R"({"QuantityLiteral": {"value": 12.5, "unit": "kg"}})", [] { return dec("12.50", "kg"); }},
    {"decimal_from_scientific", R"({"QuantityLiteral": ["1.25e1", "kg"]})", [] { return dec("12.5", "kg"); }},
    {"decimal_from_integer", R"({"QuantityLiteral": {"value": -3, "unit": "kg"}})", [] { return dec("-3", "kg"); }},
    {"window_array", R"({"AggregationComprehension": ["Max", "x", {"Variable": "xs"}, [5, "minutes"], {"Literal": true}, {"Variable": "x"}, null]})",
     [] {
       return Expression::aggregation_comprehension(AggregateFunction::Max, "x", v("xs"), WindowSpec{5, "minutes"},
                                                    lit(true), v("x"), std::nullopt);
     }},
    {"literal_float_kept", R"({"Literal": 1.0})", [] { return lit(1.0); }},
    {"whitespace", " { \"Variable\" : \"x\" } ", [] { return v("x"); }},
};

TEST(ExpressionJson, ReaderAcceptsEveryForm) {
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(c.name);
    auto e = expression_from_json(c.json);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_TRUE(Expression::eq(*e, c.want())) << to_debug_text(*e);
  }
  // An integer literal is not equal to the float literal 1.0, and it writes back as 1.
  auto one = expression_from_json(R"({"Literal": 1})");
  ASSERT_TRUE(one);
  EXPECT_FALSE(Expression::eq(*one, lit(1.0)));
  EXPECT_EQ(expression_to_json(*one), R"({"Literal":1})");
}

struct ErrorCase {
  const char* json;
  const char* message;
};

// Columns count from 1 and point at the last character read, so "{}" fails at column 2, its
// closing brace, and empty input at column 0. Variant names are matched case-sensitively ("not"
// fails). A WindowSpec duration must be a non-negative integer.
const ErrorCase kErrors[] = {
    {"", "EOF while parsing a value at line 1 column 0"},
    {"[1]", "expected value at line 1 column 1"},
    {"{}", "expected value at line 1 column 2"},
    {R"({"Variable": "x", "Variable": "y"})", "expected value at line 1 column 16"},
    {"{1: 2}", "key must be a string at line 1 column 2"},
    {R"({"Variable": "x")", "EOF while parsing an object at line 1 column 16"},
    {R"({"Variable" "x"})", "expected `:` at line 1 column 13"},
    {R"({"Nope": 1})",
     "unknown variant `Nope`, expected one of `Literal`, `QuantityLiteral`, `TimeLiteral`, `IntervalLiteral`, "
     "`Variable`, `GroupBy`, `Binary`, `Unary`, `Cast`, `Quantifier`, `MemberAccess`, `Aggregation`, "
     "`AggregationComprehension`, `RoleReference` at line 1 column 7"},
    {R"("Variable")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
    {R"("Binary")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
    {R"({"Binary": 5})", "invalid type: integer `5`, expected struct variant Expression::Binary at line 1 column 12"},
    {R"({"Binary": ["And", {"Variable": "a"}]})",
     "invalid length 2, expected struct variant Expression::Binary with 3 elements at line 1 column 37"},
    {R"({"Binary": {"op": "And", "left": {"Variable": "a"}}})", "missing field `right` at line 1 column 51"},
    {R"({"Binary": {"op": "And", "op": "Or"}})", "duplicate field `op` at line 1 column 29"},
    {R"({"Unary": ["not", {"Variable": "x"}]})", "unknown variant `not`, expected `Not` or `Negate` at line 1 column 16"},
    {R"({"Quantifier": ["All", "x", {"Variable": "xs"}, {"Variable": "p"}]})",
     "unknown variant `All`, expected one of `ForAll`, `Exists`, `ExistsUnique` at line 1 column 21"},
    {R"({"Variable": 5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
    {R"({"Binary": ["And", "Variable", {"Variable": "b"}]})",
     "invalid type: unit variant, expected newtype variant at line 1 column 29"},
    {R"({"QuantityLiteral": ["abc", "kg"]})",
     "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number at line 1 column 28"},
    {R"({"QuantityLiteral": [null, "kg"]})",
     "invalid type: null, expected a Decimal type representing a fixed-point number at line 1 column 25"},
    {R"({"AggregationComprehension": ["Sum", "x", {"Variable": "xs"}, 5, {"Literal": true}, {"Variable": "x"}, null]})",
     "invalid type: integer `5`, expected struct WindowSpec at line 1 column 63"},
    {R"({"AggregationComprehension": ["Sum", "x", {"Variable": "xs"}, [5], {"Literal": true}, {"Variable": "x"}, null]})",
     "invalid length 1, expected struct WindowSpec with 2 elements at line 1 column 65"},
    {R"({"AggregationComprehension": ["Sum", "x", {"Variable": "xs"}, [-5, "days"], {"Literal": true}, {"Variable": "x"}, null]})",
     "invalid value: integer `-5`, expected u64 at line 1 column 65"},
    {R"({"AggregationComprehension": ["Sum", "x", {"Variable": "xs"}, [1.5, "days"], {"Literal": true}, {"Variable": "x"}, null]})",
     "invalid type: floating point `1.5`, expected u64 at line 1 column 66"},
    {R"({"Unary": ["Not", {"Variable": "x"}, 1]})", "trailing characters at line 1 column 38"},
    {R"({"Variable": "x"} x)", "trailing characters at line 1 column 19"},
};

// Each case compares the complete message text, position included.
TEST(ExpressionJson, ReaderMessagesWithPositions) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.json);
    auto e = expression_from_json(c.json);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), c.message);
  }
}

// Builds 100000 nested Not nodes. The move keeps each step from copying the growing tree.
TEST(ExpressionJson, DeepTreesWriteWithoutRecursion) {
  Expression e = v("x");
  for (int i = 0; i < 100000; ++i) e = NOT(std::move(e));
  std::string text = expression_to_json(e);
  // The output length is exactly 100000 wrappers plus one leaf, which shows that no whitespace is
  // emitted at any depth.
  EXPECT_EQ(text.size(), 100000u * std::string(R"({"Unary":{"op":"Not","operand":}})").size() +
                             std::string(R"({"Variable":"x"})").size());
  // Reading it back stops at the nesting limit instead of the stack.
  auto back = expression_from_json(text);
  ASSERT_FALSE(back);
  // Checks the error's text member rather than message(), which the other tests use.
  EXPECT_EQ(back.error().text, "recursion limit exceeded");
}

}  // namespace
}  // namespace mq
