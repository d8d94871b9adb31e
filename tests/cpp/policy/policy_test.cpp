/*
 * Tests the Policy type's defaults, its reading from JSON in object and array form, its error
 * messages, its nesting limit and its cached normal form. policy_object builds one valid policy
 * object, and replaced swaps a single fragment of it, so each failing or edge case differs from a
 * known good input by one change. The cache tests call normalized() from several threads and
 * across clone, move and copy to show when the form is built, shared or carried over. The last
 * test maps each modality to a violation severity.
 */
#include <gtest/gtest.h>

#include <thread>

#include "identity/concept_id.h"
#include "expr_builders.h"
#include "policy/expression_json.h"
#include "policy/expression_text.h"
#include "policy/policy.h"

namespace mq {
namespace {

using namespace mq::test;

// Fixed UUID text used as the policy id, so a read policy's id can be compared with this exact
// string rather than with an id derived from namespace and name.
const char* kId = "0f1e2d3c-4b5a-4968-8776-655443322110";

// The extra text goes just before the closing brace. Passing a field that is already present
// therefore produces a duplicate key, which ReadErrors relies on for its `kind` case.
std::string policy_object(const std::string& extra_or_replacements = "") {
  return std::string(R"({"id": ")") + kId + R"(", "name": "P1", "namespace": "default",
    "version": {"major": 1, "minor": 2, "patch": 3}, "expression": {"Variable": "ok"},
    "modality": "Prohibition", "kind": "Derivation", "priority": -2, "tags": ["a", "b"])" +
         extra_or_replacements + "}";
}

// A policy built in code gets its id from concept_id(namespace, name), version 1.0.0, Obligation,
// Constraint, priority 0, no rationale and no tags. Its normal form is not computed until first
// asked for.
TEST(Policy, ConstructorDefaults) {
  Policy p("P1", "default", v("x"));
  EXPECT_EQ(p.id, concept_id("default", "P1"));
  EXPECT_EQ(p.name, "P1");
  EXPECT_EQ(p.ns, "default");
  EXPECT_EQ(p.version, (SemanticVersion{1, 0, 0}));
  EXPECT_EQ(p.modality, Modality::Obligation);
  EXPECT_EQ(p.kind, PolicyKind::Constraint);
  EXPECT_EQ(p.priority, 0);
  EXPECT_FALSE(p.rationale);
  EXPECT_TRUE(p.tags.empty());
  EXPECT_FALSE(p.has_normalized());
}

TEST(Policy, ReadsObjectAndArrayForms) {
  // The extra `comment` field holds a nested object and still does not make the read fail.
  auto p = Policy::from_json(policy_object(R"(, "comment": {"ignored": [1]}, "rationale": "why")"));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->id.to_string(), kId);  // kept, not derived from namespace and name
  EXPECT_EQ(p->name, "P1");
  EXPECT_EQ(p->version, (SemanticVersion{1, 2, 3}));
  EXPECT_TRUE(Expression::eq(p->expression, v("ok")));
  EXPECT_EQ(p->modality, Modality::Prohibition);
  EXPECT_EQ(p->kind, PolicyKind::Derivation);
  EXPECT_EQ(p->priority, -2);
  EXPECT_EQ(p->rationale, std::optional<std::string>("why"));
  EXPECT_EQ(p->tags, (std::vector<std::string>{"a", "b"}));

  // Leaving out rationale gives an empty optional, whereas leaving out tags is an error in
  // ReadErrors.
  auto without_rationale = Policy::from_json(policy_object());
  ASSERT_TRUE(without_rationale) << without_rationale.error().message();
  EXPECT_FALSE(without_rationale->rationale);

  // The array form takes ten positional elements: id, name, namespace, version as [major, minor,
  // patch], expression, modality, kind, priority, rationale and tags. Here the modality uses the
  // {"Prohibition": null} spelling and the rationale is null.
  auto arr = Policy::from_json(std::string(R"([")") + kId +
                               R"(", "P1", "default", [1, 2, 3], {"Variable": "ok"}, {"Prohibition": null}, )"
                               R"("Derivation", -2, null, ["a", "b"]])");
  ASSERT_TRUE(arr) << arr.error().message();
  EXPECT_EQ(arr->id, without_rationale->id);
  EXPECT_EQ(arr->version, without_rationale->version);
  EXPECT_EQ(arr->modality, Modality::Prohibition);
  EXPECT_EQ(arr->tags, without_rationale->tags);
  // Reading a policy never fills its normal-form cache.
  EXPECT_FALSE(arr->has_normalized());
}

TEST(Policy, FieldValuesAccepted) {
  // The modality is appended as {"Permission": null} and the original string form is cut out, so
  // the key is not duplicated. The offset comes from the plain object, and it stays valid because
  // the extra text lands after it.
  auto perm = Policy::from_json(policy_object(R"(, "modality": {"Permission": null})").replace(
      policy_object().find(R"("modality": "Prohibition", )"), std::string(R"("modality": "Prohibition", )").size(),
      ""));
  ASSERT_TRUE(perm) << perm.error().message();
  EXPECT_EQ(perm->modality, Modality::Permission);
  // INT32_MIN is the lowest priority accepted. Replacing "-2" (two characters) gives
  // "-2147483648".
  auto low = Policy::from_json(policy_object().replace(policy_object().find("-2"), 2, "-2147483648"));
  ASSERT_TRUE(low) << low.error().message();
  EXPECT_EQ(low->priority, INT32_MIN);
  // 36 is the length of the version fragment being replaced. The fields may come in any order, so
  // patch 1, major 2, minor 0 reads as 2.0.1.
  auto ver = Policy::from_json(policy_object().replace(policy_object().find(R"({"major": 1, "minor": 2, "patch": 3})"),
                                                       36, R"({"patch": 1, "major": 2, "minor": 0})"));
  ASSERT_TRUE(ver) << ver.error().message();
  EXPECT_EQ(ver->version, (SemanticVersion{2, 0, 1}));
}

// If `what` is absent, the EXPECT records a failure, and replace then throws std::out_of_range
// because npos is beyond the string's size.
std::string replaced(const std::string& what, const std::string& with) {
  std::string s = policy_object();
  auto at = s.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return s.replace(at, what.size(), with);
}

TEST(Policy, ReadErrors) {
  struct Case {
    std::string json;
    // Only the start of each message is checked, because every message ends with a position (" at
    // line ...").
    std::string prefix;  // the message before " at line"
  };
  // The cases cover: a missing field, a duplicate field, case-sensitive variant names, 2147483648
  // (one past INT32_MAX), a float priority, a version given as a string, a bad UUID, wrong element
  // types, array forms of 9 and 11 elements, a bare number, trailing text, and a Binary expression
  // with one element instead of three.
  const Case cases[] = {
      {replaced(R"(, "tags": ["a", "b"])", ""), "missing field `tags`"},
      {R"({"namespace": "d"})", "missing field `id`"},
      {policy_object(R"(, "kind": "Constraint")"), "duplicate field `kind`"},
      {replaced(R"("Prohibition")", R"("permission")"),
       "unknown variant `permission`, expected one of `Obligation`, `Prohibition`, `Permission`"},
      {replaced(R"("Derivation")", R"("derivation")"),
       "unknown variant `derivation`, expected one of `Constraint`, `Derivation`, `Obligation`"},
      {replaced("-2", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {replaced("-2", "1.5"), "invalid type: floating point `1.5`, expected i32"},
      {replaced(R"({"major": 1, "minor": 2, "patch": 3})", R"("1.0.0")"),
       "invalid type: string \"1.0.0\", expected struct SemanticVersion"},
      {replaced(kId, "not-a-uuid"), "UUID parsing failed: "},
      {replaced(R"("P1")", "7"), "invalid type: integer `7`, expected a string"},
      {replaced(R"(["a", "b"])", R"(["a", 1])"), "invalid type: integer `1`, expected a string"},
      {std::string(R"([")") + kId + R"(", "P1", "default", [1, 2, 3], {"Variable": "ok"}, "Obligation", "Constraint", 0, null])",
       "invalid length 9, expected struct Policy with 10 elements"},
      {std::string(R"([")") + kId +
           R"(", "P1", "default", [1, 2, 3], {"Variable": "ok"}, "Obligation", "Constraint", 0, null, [], 1])",
       "trailing characters"},
      {"5", "invalid type: integer `5`, expected struct Policy"},
      {policy_object() + " x", "trailing characters"},
      {replaced(R"({"Variable": "ok"})", R"({"Binary": ["And"]})"),
       "invalid length 1, expected struct variant Expression::Binary with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto p = Policy::from_json(c.json);
    ASSERT_FALSE(p);
    // If the message is shorter than the prefix, substr returns the whole message and the
    // comparison fails.
    EXPECT_EQ(p.error().message().substr(0, c.prefix.size()), c.prefix) << p.error().message();
    EXPECT_NE(p.error().message().find(" at line "), std::string::npos) << p.error().message();
  }
}

// The limit counts nesting from the outer policy object, so the expression's own depth limit is
// lower. In this setup it falls between 62 and 63 AND levels.
TEST(Policy, NestingLimitCountsFromThePolicyObject) {
  // Each step wraps the previous expression as the left operand. For example, depth 2 gives
  // AND(AND(x, y), y).
  auto chain = [](int depth) {
    Expression e = v("x");
    for (int i = 0; i < depth; ++i) e = AND(std::move(e), v("y"));
    return e;
  };
  for (int depth : {62, 63}) {
    // The expression is written with expression_to_json so the JSON nesting follows the chain's
    // depth exactly.
    std::string expr = expression_to_json(chain(depth));
    auto p = Policy::from_json(replaced(R"({"Variable": "ok"})", expr));
    if (depth == 62) {
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_TRUE(Expression::eq(p->expression, chain(62)));
    } else {
      ASSERT_FALSE(p);
      // 24 is the length of "recursion limit exceeded".
      EXPECT_EQ(p.error().message().substr(0, 24), "recursion limit exceeded");
    }
  }
}

TEST(Policy, NormalFormIsComputedOnceAndCopiedWithThePolicy) {
  Policy p("P", "default", AND(v("b"), v("a")));
  // Cloning before normalized() has been called copies an empty cache.
  Policy empty_copy = p.clone();
  EXPECT_FALSE(empty_copy.has_normalized());

  std::vector<std::thread> threads;
  std::vector<const NormalizedExpression*> seen(8);
  // Eight threads ask for the form at once. All of them must get the same address, meaning one
  // form is built and shared.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &p.normalized(); });
  for (auto& t : threads) t.join();
  for (auto* n : seen) EXPECT_EQ(n, seen[0]);
  // Here the operands of b AND a come out ordered a, b.
  EXPECT_EQ(to_text(p.normalized().inner_expression), "(a AND b)");

  // Cloning after the form exists carries it over: the copy has a separate object with equal
  // contents.
  Policy filled_copy = p.clone();
  ASSERT_TRUE(filled_copy.has_normalized());
  EXPECT_NE(&filled_copy.normalized(), &p.normalized());
  EXPECT_TRUE(NormalizedExpression::eq(filled_copy.normalized(), p.normalized()));

  Policy moved = std::move(filled_copy);
  EXPECT_TRUE(moved.has_normalized());
}

// The cache is made on first use: a moved-from policy, a policy moved over
// one with a filled form, and a policy given a new expression after a move
// each normalize their own expression.
TEST(Policy, MovedFromAndMovedOverPoliciesNormalizeTheirOwnExpression) {
  Policy a("A", "default", AND(v("b"), v("a")));
  EXPECT_EQ(to_text(a.normalized().inner_expression), "(a AND b)");
  Policy b = std::move(a);
  EXPECT_TRUE(b.has_normalized());
  // The moved-from policy is left without a form. Setting a new expression on it and asking again
  // builds a form from that new expression.
  EXPECT_FALSE(a.has_normalized());
  a.expression = AND(v("d"), v("c"));
  EXPECT_EQ(to_text(a.normalized().inner_expression), "(c AND d)");

  Policy c("C", "default", AND(v("f"), v("e")));
  c = std::move(b);  // c had no cache, b a filled one
  EXPECT_EQ(to_text(c.normalized().inner_expression), "(a AND b)");
  Policy d("D", "default", AND(v("h"), v("g")));
  EXPECT_EQ(to_text(d.normalized().inner_expression), "(g AND h)");
  d = std::move(a);  // both filled: d's old form goes
  EXPECT_EQ(to_text(d.normalized().inner_expression), "(c AND d)");
  d = c;  // copy-assigned over a filled one: carries c's form
  ASSERT_TRUE(d.has_normalized());
  EXPECT_EQ(to_text(d.normalized().inner_expression), "(a AND b)");
}

// Permission violations are only Info, while Obligation and Prohibition violations are Error. The
// name functions return the enumerator spelling, and PolicyKind has its own Obligation value.
TEST(Policy, ViolationSeverityFollowsModality) {
  EXPECT_EQ(violation_severity(Modality::Permission), Severity::Info);
  EXPECT_EQ(violation_severity(Modality::Obligation), Severity::Error);
  EXPECT_EQ(violation_severity(Modality::Prohibition), Severity::Error);
  std::string name = "P";
  Violation v(name, "failed", Severity::Warning);
  EXPECT_EQ(v.name, "P");
  EXPECT_EQ(v.message, "failed");
  EXPECT_EQ(severity_name(v.severity), "Warning");
  EXPECT_EQ(modality_name(Modality::Permission), "Permission");
  EXPECT_EQ(policy_kind_name(PolicyKind::Obligation), "Obligation");
}

}  // namespace
}  // namespace mq
