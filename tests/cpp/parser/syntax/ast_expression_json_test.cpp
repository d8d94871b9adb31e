// AstExpression made from policy expressions, and its two writers: streamed
// in declared member order, and as a generic value (key order); both must
// carry the same members.
#include <gtest/gtest.h>

#include "json_member.h"
#include "parser/syntax/ast_expression.h"
#include "parser/parse_to_ast_json.h"
#include "policy/expression.h"
#include "support/json_read.h"

namespace mq::ast {
namespace {

using X = Expression;

X var(std::string n) { return X::variable(std::move(n)); }
X lit(json::Value v) { return X::literal(std::move(v)); }

// A writer built with no style produces the compact form that the expected strings below are
// written in.
std::string compact(const X& e) {
  json::Writer w;
  AstExpression::from_expression(e).write_json(w);
  return w.take();
}

// One expression of every form, optional members present and absent.
std::vector<std::pair<std::string, X>> every_form() {
  std::vector<std::pair<std::string, X>> out;
  out.emplace_back("literal", lit(json::Value(5.0)));
  out.emplace_back("literal_object", lit(json::Value(json::Object{{"b", json::Value(true)}, {"a", json::Value("x")}})));
  // The parsed decimal keeps its trailing zero, which the expected "2.50" relies on.
  out.emplace_back("quantity", X::quantity(*Decimal::parse("2.50"), "kg"));
  out.emplace_back("time", X::time("2024-01-01T00:00:00Z"));
  out.emplace_back("interval", X::interval("09:00", "17:00"));
  out.emplace_back("variable", var("x"));
  out.emplace_back("group_by", X::group_by("f", var("flows"), std::nullopt, var("k"), lit(json::Value(true))));
  out.emplace_back("group_by_filter",
                   X::group_by("f", var("flows"), lit(json::Value(false)), var("k"), lit(json::Value(true))));
  out.emplace_back("binary", X::binary(BinaryOp::GreaterThanOrEqual, var("a"), lit(json::Value(1.0))));
  out.emplace_back("unary", X::unary(UnaryOp::Negate, var("a")));
  out.emplace_back("cast", X::cast(var("a"), "kg"));
  out.emplace_back("quantifier", X::quantifier(mq::Quantifier::ExistsUnique, "e", var("entities"), lit(json::Value(true))));
  out.emplace_back("member", X::member_access("f", "quantity"));
  out.emplace_back("aggregation", X::aggregation(AggregateFunction::Count, var("flows"), std::nullopt, std::nullopt));
  out.emplace_back("aggregation_full",
                   X::aggregation(AggregateFunction::Sum, var("flows"), std::string("quantity"), lit(json::Value(true))));
  out.emplace_back("aggregation_filter",
                   X::aggregation(AggregateFunction::Min, var("flows"), std::nullopt, lit(json::Value(true))));
  out.emplace_back("comprehension", X::aggregation_comprehension(AggregateFunction::Avg, "f", var("flows"), std::nullopt,
                                                                 lit(json::Value(true)), var("q"), std::nullopt));
  out.emplace_back("comprehension_full",
                   X::aggregation_comprehension(AggregateFunction::Max, "f", var("flows"), WindowSpec{5, "Minutes"},
                                                var("p"), var("q"), std::string("kg")));
  out.emplace_back("role", X::role_reference("ops.admin"));
  return out;
}

const X& form(const std::vector<std::pair<std::string, X>>& forms, const std::string& name) {
  for (const auto& [k, e] : forms) {
    if (k == name) return e;
  }
  // A misspelt case name throws, and gtest reports the uncaught exception as a failure of that
  // test.
  throw std::runtime_error("no form " + name);
}

TEST(AstExpressionJson, BothWritersCarryTheSameMembersForEveryForm) {
  for (const auto& [name, e] : every_form()) {
    auto streamed = json::parse(compact(e));
    ASSERT_TRUE(streamed.has_value()) << name;
    // Both texts pass through to_compact of a generic value, so member order no longer matters and
    // only the members and their values are compared.
    EXPECT_EQ(json::to_compact(*streamed), json::to_compact(AstExpression::from_expression(e).to_json_value())) << name;
  }
}

TEST(AstExpressionJson, StreamedMembersFollowDeclaredOrder) {
  auto forms = every_form();
  const std::pair<const char*, const char*> cases[] = {
      {"literal", R"({"type":"Literal","value":5.0})"},
      {"literal_object", R"({"type":"Literal","value":{"a":"x","b":true}})"},
      {"quantity", R"({"type":"QuantityLiteral","value":"2.50","unit":"kg"})"},
      {"time", R"({"type":"TimeLiteral","timestamp":"2024-01-01T00:00:00Z"})"},
      {"interval", R"({"type":"IntervalLiteral","start":"09:00","end":"17:00"})"},
      {"aggregation", R"({"type":"Aggregation","function":"Count","collection":{"type":"Variable","name":"flows"}})"},
      {"aggregation_filter",
       R"({"type":"Aggregation","function":"Min","collection":{"type":"Variable","name":"flows"},"filter":{"type":"Literal","value":true}})"},
      {"aggregation_full",
       R"({"type":"Aggregation","function":"Sum","collection":{"type":"Variable","name":"flows"},"field":"quantity","filter":{"type":"Literal","value":true}})"},
      {"group_by",
       R"({"type":"GroupBy","variable":"f","collection":{"type":"Variable","name":"flows"},"key":{"type":"Variable","name":"k"},"condition":{"type":"Literal","value":true}})"},
      {"group_by_filter",
       R"({"type":"GroupBy","variable":"f","collection":{"type":"Variable","name":"flows"},"filter":{"type":"Literal","value":false},"key":{"type":"Variable","name":"k"},"condition":{"type":"Literal","value":true}})"},
      {"comprehension",
       R"({"type":"AggregationComprehension","function":"Avg","variable":"f","collection":{"type":"Variable","name":"flows"},"predicate":{"type":"Literal","value":true},"projection":{"type":"Variable","name":"q"}})"},
      {"comprehension_full",
       R"({"type":"AggregationComprehension","function":"Max","variable":"f","collection":{"type":"Variable","name":"flows"},"window":{"duration":300,"unit":"seconds"},"predicate":{"type":"Variable","name":"p"},"projection":{"type":"Variable","name":"q"},"target_unit":"kg"})"},
      {"quantifier",
       R"({"type":"Quantifier","quantifier":"ExistsUnique","variable":"e","collection":{"type":"Variable","name":"entities"},"condition":{"type":"Literal","value":true}})"},
      {"binary",
       R"({"type":"Binary","op":"GreaterThanOrEqual","left":{"type":"Variable","name":"a"},"right":{"type":"Literal","value":1.0}})"},
      {"unary", R"({"type":"Unary","op":"Negate","operand":{"type":"Variable","name":"a"}})"},
      {"cast", R"({"type":"Cast","operand":{"type":"Variable","name":"a"},"target_type":"kg"})"},
      {"member", R"({"type":"MemberAccess","object":"f","member":"quantity"})"},
      {"role", R"({"type":"RoleReference","role":"ops.admin"})"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(compact(form(forms, name)), want) << name;
}

TEST(AstExpressionJson, GenericValueListsMembersInKeyOrder) {
  auto e = X::aggregation(AggregateFunction::Count, var("flows"), std::nullopt, std::nullopt);
  EXPECT_EQ(json::to_compact(AstExpression::from_expression(e).to_json_value()),
            R"({"collection":{"name":"flows","type":"Variable"},"function":"Count","type":"Aggregation"})");
}

TEST(AstExpressionJson, WindowIsStatedInSeconds) {
  struct Case {
    WindowSpec window;
    uint64_t duration;
    const char* unit;
  };
  const Case cases[] = {
      {{5, "minutes"}, 300, "seconds"},
      {{2, "HOURS"}, 7200, "seconds"},
      {{1, "Day"}, 86400, "seconds"},
      {{30, "second"}, 30, "seconds"},
      // Not a unit evaluation reads a window in, or too large to state in
      // seconds: kept as written.
      {{3, "fortnights"}, 3, "fortnights"},
      {{2, "h"}, 2, "h"},
      {{5, "m"}, 5, "m"},
      {{UINT64_MAX, "days"}, UINT64_MAX, "days"},
  };
  for (const auto& c : cases) {
    auto e = X::aggregation_comprehension(AggregateFunction::Sum, "f", var("flows"), c.window, lit(json::Value(true)),
                                          var("q"), std::nullopt);
    auto v = AstExpression::from_expression(e).to_json_value();
    const json::Value* w = v.find("window");
    // find returns null when the member is absent, and the assertion stops before that pointer is
    // dereferenced.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(test::json_member(*w, "duration").as_u64(), c.duration) << c.window.unit;
    EXPECT_EQ(test::json_member(*w, "unit").as_string(), c.unit);
  }
}

TEST(AstExpressionJson, PrettyFormNestsWithTwoSpaces) {
  json::Writer w(json::Writer::Style::Pretty);
  AstExpression::from_expression(X::unary(UnaryOp::Not, var("x"))).write_json(w);
  // Pretty output indents two spaces for each level, puts ": " after keys and has no trailing
  // newline.
  EXPECT_EQ(w.take(),
            "{\n  \"type\": \"Unary\",\n  \"op\": \"Not\",\n  \"operand\": {\n    \"type\": \"Variable\",\n"
            "    \"name\": \"x\"\n  }\n}");
}

TEST(AstExpressionJson, DeepChainsConvertAndWriteWithoutRecursion) {
  // A long run of `or` terms is a left-nested chain as deep as it is long.
  X chain = var("t0");
  for (int i = 1; i < 200000; ++i) chain = X::binary(BinaryOp::Or, std::move(chain), var("t" + std::to_string(i)));
  AstExpression ast = AstExpression::from_expression(chain);
  // 200000 terms give 200000 variables plus 199999 binary nodes, all held in one flat node vector:
  // 399999 in total.
  EXPECT_EQ(ast.nodes.size(), 399999u);
  AstExpression copy = ast;
  json::Writer w;
  copy.write_json(w);
  const std::string& text = w.str();
  // rfind at position 0 tests for a prefix: the outermost Binary's left operand is itself a
  // Binary, as a left-nested chain requires.
  EXPECT_EQ(text.rfind(R"({"type":"Binary","op":"Or","left":{"type":"Binary")", 0), 0u);
  EXPECT_TRUE(text.ends_with(R"("right":{"type":"Variable","name":"t199999"}})"));
}

TEST(AstExpressionJson, DocumentPastItsLimitIsRefusedNotWritten) {
  // 2000 terms nest 2000 deep; pretty indentation makes the document grow
  // with the square of that, and writing stops at the limit.
  std::string source = "policy p as: t0";
  for (int i = 1; i < 2000; ++i) source += " + t" + std::to_string(i);
  auto whole = parse_to_ast_json(source);
  ASSERT_TRUE(whole.has_value());
  EXPECT_GT(whole->size(), 10'000'000u);
  // A limit equal to the full size is accepted and one byte less is refused, so the limit counts
  // the document's exact size in bytes.
  EXPECT_TRUE(parse_to_ast_json(source, whole->size()).has_value());
  auto refused = parse_to_ast_json(source, whole->size() - 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, AstJsonError::Kind::Serialization);
  EXPECT_EQ(refused.error().message(), "syntax-tree document exceeds " + std::to_string(whole->size() - 1) + " bytes");

  json::Writer w(json::Writer::Style::Pretty);
  AstExpression::from_expression(X::binary(BinaryOp::And, var("a"), var("b"))).write_json(w, 10);
  // With a limit of 10 the writer stops soon after the limit instead of finishing a pretty
  // document that would be longer.
  EXPECT_LT(w.str().size(), 40u);

  auto bad = parse_to_ast_json("policy");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, AstJsonError::Kind::Parse);
  // Parse failures are kept apart from size refusals by their kind. "policy" fails at column 7,
  // just past the six-letter keyword.
  EXPECT_TRUE(bad.error().message().starts_with("Syntax error at 1:7: ")) << bad.error().message();
}

TEST(AstExpressionJson, CopiesShareNothing) {
  AstExpression original = AstExpression::from_expression(X::binary(BinaryOp::And, var("a"), var("b")));
  AstExpression copy = original;
  // The child's index is taken from the copy, and the same index is valid in the original because
  // copying keeps the node layout; changing the copy must leave the original's variable "a".
  auto left = std::get<AstExpression::Binary>(copy.root()).left;
  std::get<AstExpression::Variable>(copy.nodes[left]).name = "changed";
  EXPECT_EQ(std::get<AstExpression::Variable>(original.at(left)).name, "a");
}

}  // namespace
}  // namespace mq::ast
