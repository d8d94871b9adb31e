// Policy declarations and the expression grammar.
#include <gtest/gtest.h>

#include <set>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// The expression tree with single-operand levels folded away: negations stay
// as not_expr(...) and unary_expr(...); leaves print their text (keywords and
// operators as rule:text).
std::string compact(const ParseNode& n) {
  // Rules that act as pass-through precedence levels. Any of them with exactly one child is
  // skipped. So "a", parsed as expression→or_expr→…→primary_expr→identifier, prints as just "a".
  // literal is in the set so that literal(number) prints as the bare number.
  static const std::set<R> chain = {R::expression,     R::or_expr,    R::and_expr,
                                    R::not_expr,       R::comparison_expr, R::additive_expr,
                                    R::multiplicative_expr, R::unary_expr, R::cast_expr,
                                    R::primary_expr,   R::literal};
  if (chain.count(n.rule()) && n.child_count() == 1) {
    ParseNode only = n.children()[0];
    // A negation level whose only child is the same rule is kept visible. For "-5" the raw tree is
    // unary_expr(unary_expr(cast_expr(...))): the outer level prints "unary_expr(", and the inner
    // one folds down to 5, giving "unary_expr(5)".
    if ((n.rule() == R::not_expr && only.rule() == R::not_expr) ||
        (n.rule() == R::unary_expr && only.rule() == R::unary_expr)) {
      return std::string(n.rule_name()) + "(" + compact(only) + ")";
    }
    return compact(only);
  }
  // The text of a leaf can carry the blanks that follow it, so trailing spaces and newlines are
  // cut off. Identifiers and numbers print bare, and every other leaf prints as rule:text, for
  // example comparison_op:>=.
  if (!n.has_children()) {
    std::string_view t = n.text();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.remove_suffix(1);
    if (n.rule() == R::identifier || n.rule() == R::number) return std::string(t);
    return std::string(n.rule_name()) + ":" + std::string(t);
  }
  // A node with several children prints its rule name and its folded children, separated by single
  // spaces.
  std::string out = std::string(n.rule_name()) + "(";
  bool first = true;
  for (ParseNode c : n.children()) {
    if (!first) out += ' ';
    first = false;
    out += compact(c);
  }
  return out + ")";
}

// Parses with expression as the start rule. A failure prints as "error: " plus the message. When
// the root ends before the end of the text, the unconsumed suffix is added after " | rest ". For
// "a == b" the root covers "a " (offset 2), so the result is "a | rest == b".
std::string expr(std::string_view text) {
  auto r = LanguageParser::parse(R::expression, text);
  if (!r) return "error: " + r.error().message;
  std::string out = compact(r->root());
  if (r->root().end() != text.size()) out += " | rest " + std::string(text.substr(r->root().end()));
  return out;
}

// The expected strings pin precedence from loosest to tightest: or, and, not, comparison,
// additive, multiplicative, unary, then cast. So in "a + b as \"kg\"" the cast takes only b, and
// in "a or b and c" the and_expr becomes the right operand of or.
TEST(Expression, PrecedenceAndGrouping) {
  EXPECT_EQ(expr("a or b and c"), "or_expr(a and_expr(b c))");
  EXPECT_EQ(expr("a and b or c"), "or_expr(and_expr(a b) c)");
  EXPECT_EQ(expr("not a = b"), "not_expr(comparison_expr(a comparison_op:= b))");
  EXPECT_EQ(expr("a + b * c - d"),
            "additive_expr(a add_op:+ multiplicative_expr(b mul_op:* c) add_op:- d)");
  EXPECT_EQ(expr("(a + b) * c"), "multiplicative_expr(additive_expr(a add_op:+ b) mul_op:* c)");
  EXPECT_EQ(expr("a + b as \"kg\""), "additive_expr(a add_op:+ cast_expr(b string_literal:\"kg\"))");
  EXPECT_EQ(expr("-5"), "unary_expr(5)");
  EXPECT_EQ(expr("- -5"), "unary_expr(unary_expr(5))");
  EXPECT_EQ(expr("x >= 1"), "comparison_expr(x comparison_op:>= 1)");
  EXPECT_EQ(expr("x CONTAINS \"a\""), "comparison_expr(x comparison_op:CONTAINS string_literal:\"a\")");
  EXPECT_EQ(expr("r has_role \"admin\""), "comparison_expr(r comparison_op:has_role string_literal:\"admin\")");
  // The expectation pins that the not keyword is taken from the front of "notes", which leaves es
  // as the comparison's left operand.
  EXPECT_EQ(expr("notes > 0"), "not_expr(comparison_expr(es comparison_op:> 0))");
  EXPECT_EQ(expr("t before \"2024-05-01T10:30:00Z\""),
            "comparison_expr(t comparison_op:before time_literal:\"2024-05-01T10:30:00Z\")");
}

// parse_shape shows the tree without folding. Two nots give three not_expr levels, because each
// not wraps one more level around the innermost plain not_expr. "-5" likewise has two unary_expr
// levels.
TEST(Expression, RawNestingOfNegations) {
  EXPECT_EQ(parse_shape(R::not_expr, "not not a"),
            "not_expr(not_expr(not_expr(comparison_expr(additive_expr(multiplicative_expr("
            "unary_expr(cast_expr(primary_expr(identifier)))))))))");
  EXPECT_EQ(parse_shape(R::unary_expr, "-5"),
            "unary_expr(unary_expr(cast_expr(primary_expr(literal(number)))))");
}

// An expression parse stops at the longest prefix it can take, so each case shows where that
// prefix ends. A split ">=" stops after x. Comparisons do not chain. true is taken from the front
// of "truevalue". member_access takes one dot only. A cast needs a string after as.
TEST(Expression, WhatIsLeftUnparsed) {
  EXPECT_EQ(expr("x > = 1"), "x | rest > = 1");
  EXPECT_EQ(expr("a == b"), "a | rest == b");
  EXPECT_EQ(expr("a < b < c"), "comparison_expr(a comparison_op:< b) | rest < c");
  EXPECT_EQ(expr("truevalue = 1"), "boolean:true | rest value = 1");
  EXPECT_EQ(expr("a.b.c = 1"), "member_access(a b) | rest .c = 1");
  EXPECT_EQ(expr("count(entities_of_x)"), "count | rest (entities_of_x)");
  EXPECT_EQ(expr("x as kg"), "x | rest as kg");
  // The node ends where the expression ends, trailing blanks included.
  auto r = LanguageParser::parse(R::expression, "a b");
  ASSERT_TRUE(r);
  // Offset 2 is just after the blank in "a " and before b.
  EXPECT_EQ(r->root().end(), 2u);
}

// flows is matched as a collection keyword, while items stays a plain identifier. In the
// comprehension forms the window clause comes before where, and the body follows the colon. The
// "entity_instances of" form yields a collection node that holds the string.
TEST(Expression, PrimaryForms) {
  EXPECT_EQ(expr("count(flows)"), "aggregation_expr(aggregate_fn:count aggregation_simple(collection:flows))");
  EXPECT_EQ(expr("count(flows.quantity)"),
            "aggregation_expr(aggregate_fn:count aggregation_simple(collection:flows quantity))");
  EXPECT_EQ(expr("count(items)"), "aggregation_expr(aggregate_fn:count aggregation_simple(items))");
  EXPECT_EQ(expr("count(f in flows: f.quantity)"),
            "aggregation_expr(aggregate_fn:count aggregation_comprehension(f collection:flows "
            "member_access(f quantity)))");
  EXPECT_EQ(expr("COUNT ( x in entity_instances of \"Order\" where x.a > 1 : x.b )"),
            "aggregation_expr(aggregate_fn:COUNT aggregation_comprehension(x "
            "collection(string_literal:\"Order\") comparison_expr(member_access(x a) "
            "comparison_op:> 1) member_access(x b)))");
  EXPECT_EQ(expr("sum(f in flows over last 7 \"days\" where f.q > 0: f.q)"),
            "aggregation_expr(aggregate_fn:sum aggregation_comprehension(f collection:flows "
            "window_clause(7 string_literal:\"days\") comparison_expr(member_access(f q) "
            "comparison_op:> 0) member_access(f q)))");
  EXPECT_EQ(expr("exists f in flows: (f.quantity > 0)"),
            "quantified_expr(quantifier:exists f collection:flows comparison_expr(member_access(f "
            "quantity) comparison_op:> 0))");
  EXPECT_EQ(expr("exists_unique x in entities: (x.flag)"),
            "quantified_expr(quantifier:exists_unique x collection:entities member_access(x flag))");
  EXPECT_EQ(expr("group_by(f in flows where f.quantity > 0: f.resource) { count(flows) > 1 }"),
            "group_by_expr(f collection:flows comparison_expr(member_access(f quantity) "
            "comparison_op:> 0) member_access(f resource) comparison_expr(aggregation_expr("
            "aggregate_fn:count aggregation_simple(collection:flows)) comparison_op:> 1))");
  // role followed by angle brackets around a symbol reference becomes an application role
  // reference, with or without blanks. With "role < 5", 5 is not a symbol reference, so the text
  // falls back to a less-than comparison.
  EXPECT_EQ(expr("role<ops.Admin>"), "application_role_ref(symbol_ref(ops Admin))");
  EXPECT_EQ(expr("role < Admin >"), "application_role_ref(symbol_ref(Admin))");
  EXPECT_EQ(expr("role < 5"), "comparison_expr(role comparison_op:< 5)");
  EXPECT_EQ(expr("@order_1"), "instance_reference:@order_1");
  EXPECT_EQ(expr("x as \"kg\""), "cast_expr(x string_literal:\"kg\")");
  // A number followed by a string is a quantity literal. Array elements may mix numbers and
  // strings.
  EXPECT_EQ(expr("5 \"kg\" = [1, \"a\"]"),
            "comparison_expr(quantity_literal(5 string_literal:\"kg\") comparison_op:= "
            "array_literal(1 string_literal:\"a\"))");
}

// child_rules lists the rule names of the direct children. The optional parts appear in a fixed
// order: kind, modality, priority number, annotations, version, and finally the expression.
TEST(Expression, PolicyDeclarations) {
  auto minimal = LanguageParser::parse(R::policy_decl, "policy p as: x > 1");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(child_rules(minimal->root()), "identifier expression");
  auto full = LanguageParser::parse(
      R::policy_decl,
      "policy p per Constraint Obligation priority 5 @rationale \"why\" @tags [\"a\", \"b\"] "
      "v 1.0.0 as: x > 1");
  ASSERT_TRUE(full);
  EXPECT_EQ(child_rules(full->root()),
            "identifier policy_kind policy_modality number policy_annotation policy_annotation "
            "version expression");
  // Children 4 and 5 are the two annotations. @rationale takes a single string, while @tags takes
  // a string array.
  EXPECT_EQ(child_rules(child(full->root(), 4)), "policy_annotation_name string_literal");
  EXPECT_EQ(child_rules(child(full->root(), 5)), "policy_annotation_name string_array");
  // With program as the start rule the text must reach EOI, so every prefix-only expression from
  // WhatIsLeftUnparsed becomes a reject here. Among the declaration forms, a kind with a modality
  // but no priority is rejected. So are an empty tags array, as without a colon, and a quoted
  // policy name. A blank after @ is allowed.
  check_shapes({
      {R::program, "POLICY p PER derivation PERMISSION PRIORITY 1 @TAGS \"t\" AS: x", "ok"},
      {R::program, "policy p @ rationale [\"a\"] as: x", "ok"},
      {R::program, "policy p per Constraint Obligation as: x", "reject"},
      {R::program, "policy p @tags [] as: x", "reject"},
      {R::program, "policy p as x", "reject"},
      {R::program, "policy \"p\" as: x", "reject"},
      {R::program, "policy p as: a < b < c", "reject"},
      {R::program, "policy p as: truevalue = 1", "reject"},
      {R::program, "policy p as: a.b.c = 1", "reject"},
      {R::program, "policy p as: x as kg", "reject"},
      {R::program, "policy p as: count(entities_of_x)", "reject"},
      {R::program, "policy p as: exists(f in flows: f.quantity > 0)", "reject"},
      {R::program, "policy p as: sum(f in flows where f.q > 0 over last 7 \"d\": f.q) > 1", "reject"},
      {R::program, "policy p as: @ order", "reject"},
  });
  // Counting characters, "policy p as: a = b = " puts the second = at column 20. The comparison
  // stops before it and EOI is expected there.
  auto twice = LanguageParser::parse(R::program, "policy p as: a = b = c");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().column, 20u);  // the second equals sign
}

}  // namespace
}  // namespace mq::parser::testing
