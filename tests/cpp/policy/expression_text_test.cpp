/*
 * Checks how expressions render as surface text through to_text and as a structural debug form
 * through to_debug_text. A table pairs each expression kind with a builder and its expected
 * strings, and one test walks it. A second test builds a Binary for every BinaryOp value, checks
 * both forms, and checks the debug form of a window spec. A third prints a left chain 100000
 * levels deep. Builders are function pointers, so each case prints a freshly built tree.
 */
#include <gtest/gtest.h>

#include "expr_builders.h"
#include "policy/expression_text.h"

namespace mq {
namespace {

using namespace mq::test;

// One table row: make builds the tree to print, text is the expected to_text result and debug the
// expected to_debug_text result. The lambdas in kCases capture nothing, so they convert to the
// plain function pointer make.
struct TextCase {
  const char* name;
  Expression (*make)();
  const char* text;
  const char* debug;  // nullptr: not checked
};

// A Sum comprehension over x in xs projecting x.v, with only predicate, window and unit varied.
// Its cases show that a literal true predicate prints no WHERE clause while false and the string
// "true" do, and that a window and a unit add OVER LAST and AS parts.
Expression comp(Expression predicate, std::optional<WindowSpec> w, std::optional<std::string> unit) {
  return Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"), std::move(w),
                                               std::move(predicate), mem("x", "v"), std::move(unit));
}

// The expected strings show rules of the printer. Object keys come out sorted (built b then a,
// printed a then b). 1.0 keeps its fraction while -5 prints bare, and a quantity keeps the scale
// it was written with (12.50). A string literal escapes its inner quote in text, while a time
// literal and a variable name print theirs raw and are escaped only in the debug form.
const TextCase kCases[] = {
    {"literal_true", [] { return lit(true); }, "true", "Literal(Bool(true))"},
    {"literal_string", [] { return lit("hel\"lo"); }, R"("hel\"lo")", R"(Literal(String("hel\"lo")))"},
    {"literal_float", [] { return lit(12.5); }, "12.5", "Literal(Number(12.5))"},
    {"literal_float_whole", [] { return lit(1.0); }, "1.0", "Literal(Number(1.0))"},
    {"literal_int", [] { return lit(-5); }, "-5", "Literal(Number(-5))"},
    {"literal_null", [] { return lit(nullptr); }, "null", "Literal(Null)"},
    {"literal_object",
     [] { return lit(json::Object{{"b", json::Value(1)}, {"a", json::Value(json::Array{json::Value("x")})}}); },
     R"({"a":["x"],"b":1})", R"(Literal(Object {"a": Array [String("x")], "b": Number(1)}))"},
    {"quantity", [] { return dec("12.50", "kg"); }, "12.50 kg", R"(QuantityLiteral { value: 12.50, unit: "kg" })"},
    {"time", [] { return Expression::time("2024-01-01T00:00:00Z\"q"); }, "\"2024-01-01T00:00:00Z\"q\"",
     R"(TimeLiteral("2024-01-01T00:00:00Z\"q"))"},
    {"interval", [] { return Expression::interval("a", "b"); }, R"(interval("a", "b"))",
     R"(IntervalLiteral { start: "a", end: "b" })"},
    {"variable", [] { return v("x"); }, "x", R"(Variable("x"))"},
    {"group_by",
     [] { return Expression::group_by("o", v("orders"), std::nullopt, mem("o", "customer"), v("ok")); },
     "group_by(o in orders: o.customer) { ok }",
     R"(GroupBy { variable: "o", collection: Variable("orders"), filter: None, key: MemberAccess { object: "o", member: "customer" }, condition: Variable("ok") })"},
    {"group_by_filter",
     [] { return Expression::group_by("o", v("orders"), mem("o", "open"), mem("o", "customer"), v("ok")); },
     "group_by(o in orders WHERE o.open: o.customer) { ok }",
     R"(GroupBy { variable: "o", collection: Variable("orders"), filter: Some(MemberAccess { object: "o", member: "open" }), key: MemberAccess { object: "o", member: "customer" }, condition: Variable("ok") })"},
    {"binary_nested", [] { return OR(AND(v("a"), v("b")), v("c")); }, "((a AND b) OR c)",
     R"(Binary { op: Or, left: Binary { op: And, left: Variable("a"), right: Variable("b") }, right: Variable("c") })"},
    {"not_binary", [] { return NOT(bin(BinaryOp::GreaterThan, v("a"), lit(1))); }, "NOT (a > 1)",
     R"(Unary { op: Not, operand: Binary { op: GreaterThan, left: Variable("a"), right: Literal(Number(1)) } })"},
    {"negate", [] { return NEG(lit(5)); }, "- 5", R"(Unary { op: Negate, operand: Literal(Number(5)) })"},
    {"not_variable", [] { return NOT(v("x")); }, "NOT x", R"(Unary { op: Not, operand: Variable("x") })"},
    {"cast", [] { return Expression::cast(v("w"), "kg"); }, R"(w as "kg")",
     R"(Cast { operand: Variable("w"), target_type: "kg" })"},
    {"forall", [] { return Expression::quantifier(Quantifier::ForAll, "x", v("xs"), mem("x", "ok")); },
     "ForAll(x in xs: x.ok)",
     R"(Quantifier { quantifier: ForAll, variable: "x", collection: Variable("xs"), condition: MemberAccess { object: "x", member: "ok" } })"},
    {"exists_unique", [] { return Expression::quantifier(Quantifier::ExistsUnique, "x", v("xs"), v("p")); },
     "ExistsUnique(x in xs: p)", nullptr},
    {"exists", [] { return Expression::quantifier(Quantifier::Exists, "x", v("xs"), v("p")); },
     "Exists(x in xs: p)", nullptr},
    {"member", [] { return mem("o", "m"); }, "o.m", R"(MemberAccess { object: "o", member: "m" })"},
    {"sum_field",
     [] { return Expression::aggregation(AggregateFunction::Sum, v("flows"), std::string("quantity"), std::nullopt); },
     "SUM(flows.quantity)",
     R"(Aggregation { function: Sum, collection: Variable("flows"), field: Some("quantity"), filter: None })"},
    {"count_plain",
     [] { return Expression::aggregation(AggregateFunction::Count, v("flows"), std::nullopt, std::nullopt); },
     "COUNT(flows)", R"(Aggregation { function: Count, collection: Variable("flows"), field: None, filter: None })"},
    {"avg_filter",
     [] { return Expression::aggregation(AggregateFunction::Avg, v("xs"), std::string("f"), v("ok")); },
     "AVG(xs.f WHERE ok)",
     R"(Aggregation { function: Avg, collection: Variable("xs"), field: Some("f"), filter: Some(Variable("ok")) })"},
    {"min", [] { return Expression::aggregation(AggregateFunction::Min, v("xs"), std::nullopt, std::nullopt); },
     "MIN(xs)", nullptr},
    {"max", [] { return Expression::aggregation(AggregateFunction::Max, v("xs"), std::nullopt, std::nullopt); },
     "MAX(xs)", nullptr},
    {"comprehension_true", [] { return comp(lit(true), std::nullopt, std::nullopt); }, "SUM(x in xs: x.v)",
     R"(AggregationComprehension { function: Sum, variable: "x", collection: Variable("xs"), window: None, predicate: Literal(Bool(true)), projection: MemberAccess { object: "x", member: "v" }, target_unit: None })"},
    {"comprehension_false", [] { return comp(lit(false), std::nullopt, std::nullopt); },
     "SUM(x in xs WHERE false: x.v)", nullptr},
    {"comprehension_true_text", [] { return comp(lit("true"), std::nullopt, std::nullopt); },
     R"(SUM(x in xs WHERE "true": x.v))", nullptr},
    {"comprehension_window_unit", [] { return comp(lit(true), WindowSpec{7, "days"}, std::string("USD")); },
     R"(SUM(x in xs OVER LAST 7 "days": x.v AS "USD"))",
     R"(AggregationComprehension { function: Sum, variable: "x", collection: Variable("xs"), window: Some(WindowSpec { duration: 7, unit: "days" }), predicate: Literal(Bool(true)), projection: MemberAccess { object: "x", member: "v" }, target_unit: Some("USD") })"},
    {"role", [] { return Expression::role_reference("admin"); }, "role<admin>", R"(RoleReference { role: "admin" })"},
    {"debug_escapes", [] { return v("a\tb\n\"\\"); }, "a\tb\n\"\\", R"(Variable("a\tb\n\"\\"))"},
};

// SCOPED_TRACE attaches the row name to any failure in this iteration, so a mismatch names its
// case.
TEST(ExpressionText, TextAndDebugFormPerVariant) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Expression e = c.make();
    EXPECT_EQ(to_text(e), c.text);
    if (c.debug) EXPECT_EQ(to_debug_text(e), c.debug);
  }
}

TEST(ExpressionText, EveryBinaryOperatorText) {
  // Both arrays are read at the operator's underlying value, so their entries must follow
  // BinaryOp's declared order: entry 0 is And, printed AND and named And.
  const char* texts[kBinaryOpCount] = {"AND", "OR", "==", "!=", ">", "<", ">=", "<=", "+", "-", "*", "/",
                                       "CONTAINS", "STARTS_WITH", "ENDS_WITH", "MATCHES", "HAS_ROLE", "BEFORE",
                                       "AFTER", "DURING"};
  const char* names[kBinaryOpCount] = {"And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan",
                                       "GreaterThanOrEqual", "LessThanOrEqual", "Plus", "Minus", "Multiply",
                                       "Divide", "Contains", "StartsWith", "EndsWith", "Matches", "HasRole",
                                       "Before", "After", "During"};
  for (int i = 0; i < kBinaryOpCount; ++i) {
    // Casting each index to BinaryOp assumes the enumerators run from 0 to kBinaryOpCount - 1 with
    // no gaps.
    auto op = static_cast<BinaryOp>(i);
    Expression e = bin(op, v("a"), v("b"));
    // Every operator, symbol or word alike, prints infix between its operands inside one pair of
    // parentheses, e.g. "(a == b)".
    EXPECT_EQ(to_text(e), std::string("(a ") + texts[i] + " b)");
    EXPECT_EQ(to_debug_text(e),
              std::string("Binary { op: ") + names[i] + R"(, left: Variable("a"), right: Variable("b") })");
  }
  // A WindowSpec is printed by its own function rather than through an Expression, so it is
  // checked directly.
  EXPECT_EQ(window_debug_text(WindowSpec{5, "minutes"}), R"(WindowSpec { duration: 5, unit: "minutes" })");
}

TEST(ExpressionText, HundredThousandDeepChainPrints) {
  Expression e = v("x");
  // Each step puts the previous tree on the left of a new AND, so the result is left-deep and the
  // printer must descend 100000 levels to reach x.
  for (int i = 0; i < 100000; ++i) e = AND(std::move(e), v("y"));
  std::string text = to_text(e);
  // Worked for one level: "(x AND y)" is 9 characters, that is 8 + 1.
  EXPECT_EQ(text.size(), 100000u * 8 + 1);  // "(" + " AND y)" per level, plus "x"
  EXPECT_EQ(text.substr(0, 3), "(((");
  // The last 13 characters are the closings of the two outermost levels.
  EXPECT_EQ(text.substr(text.size() - 13), "AND y) AND y)");
  // At this depth the debug form only has to be produced and be longer than the text; its exact
  // content is not checked.
  EXPECT_GT(to_debug_text(e).size(), text.size());
}

}  // namespace
}  // namespace mq
