/*
 * Tests the Lean output for policies. translate_to_lean renders an expression as Lean proposition
 * text at a shared decimal scale, or gives the reason it cannot. evaluate_ground computes an
 * expression's value over signed 128-bit integers with an optional bound flow quantity.
 * decide_lean_policy combines the two into a checked policy that holds or is violated, or into an
 * obligation stub, and the body functions print those decisions as Lean declarations. The helpers
 * flatten each outcome into one string, so rows compare successes and reasons alike.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "policy/expr_builders.h"
#include "projection/lean/expr/evaluate_ground.h"
#include "projection/lean/expr/translate.h"
#include "projection/lean/policies.h"

namespace mq::projection::lean {
namespace {

using namespace mq::test;

// A failure becomes its message prefixed with "reason: ", so each row states its expectation as
// one string.
std::string translated(const Expression& e, uint32_t scale = 0) {
  Expected<LeanTerm, LeanError> t = translate_to_lean(e, scale);
  return t ? t->text : "reason: " + t.error().message();
}

TEST(LeanTranslate, TermsAndReasonsByVariant) {
  struct Row { std::string what; Expression e; uint32_t scale; std::string expected; };
  std::vector<Row> rows;
  rows.push_back({"true", lit(true), 0, "True"});
  // Numbers are scaled to integers at the given scale: 2.5 and 1 at scale 1 become 25 and 10.
  rows.push_back({"2.5 > 1 at scale 1", bin(BinaryOp::GreaterThan, lit(2.5), lit(1)), 1, "(25 > 10)"});
  // Negative numbers print in parentheses, and so does the negation of a literal, which is folded
  // into one number.
  rows.push_back({"negative literal", bin(BinaryOp::LessThan, lit(-3), lit(0)), 0, "((-3) < 0)"});
  rows.push_back({"negate", bin(BinaryOp::Equal, NEG(lit(5)), lit(-5)), 0, "((-5) = (-5))"});
  rows.push_back({"string equality", bin(BinaryOp::Equal, lit("a"), lit("b")), 0, "(\"a\" = \"b\")"});
  rows.push_back({"escaped string", bin(BinaryOp::NotEqual, lit("q\"\\"), lit("x")), 0, "(\"q\\\"\\\\\" ≠ \"x\")"});
  rows.push_back({"all connectives",
                  OR(NOT(lit(false)), AND(bin(BinaryOp::GreaterThanOrEqual, lit(1), lit(1)),
                                          bin(BinaryOp::LessThanOrEqual, bin(BinaryOp::Plus, lit(1), lit(2)),
                                              bin(BinaryOp::Minus, lit(5), lit(1))))),
                  0, "((¬ False) ∨ ((1 ≥ 1) ∧ ((1 + 2) ≤ (5 - 1))))"});
  rows.push_back({"quantity", bin(BinaryOp::GreaterThan, dec("1.5", "kg"), lit(1)), 1, "(15 > 10)"});
  // Flow.quantity is the one member accepted; it prints as f.quantity, the variable bound by the
  // policy's quantifier over flows.
  rows.push_back({"flow quantity", bin(BinaryOp::GreaterThan, mem("Flow", "quantity"), lit(0)), 0, "(f.quantity > 0)"});
  rows.push_back({"string order", bin(BinaryOp::LessThan, lit("a"), lit("b")), 0,
                  "reason: ordering comparison on non-numeric operands"});
  rows.push_back({"variable", bin(BinaryOp::GreaterThan, v("x"), lit(1)), 0,
                  "reason: uses free variable `x` (not auto-groundable)"});
  rows.push_back({"forall", Expression::quantifier(Quantifier::ForAll, "x", v("xs"), lit(true)), 0,
                  "reason: uses quantifier forall (not auto-groundable in v1)"});
  rows.push_back({"exists unique", Expression::quantifier(Quantifier::ExistsUnique, "x", v("xs"), lit(true)), 0,
                  "reason: uses quantifier exists-unique (not auto-groundable in v1)"});
  rows.push_back({"null", lit(nullptr), 0, "reason: unsupported literal null (not auto-groundable)"});
  rows.push_back({"array", lit(json::Array{1, "a"}), 0, "reason: unsupported literal [1,\"a\"] (not auto-groundable)"});
  rows.push_back({"time", Expression::time("2024-01-01T00:00:00Z"), 0,
                  "reason: uses a time literal (not auto-groundable)"});
  rows.push_back({"interval", Expression::interval("a", "b"), 0,
                  "reason: uses an interval literal (not auto-groundable)"});
  rows.push_back({"cast", Expression::cast(lit(1), "Int"), 0, "reason: uses a cast (not auto-groundable)"});
  rows.push_back({"member", mem("Order", "total"), 0,
                  "reason: references Order.total (only Flow.quantity is auto-groundable in v1)"});
  rows.push_back({"aggregation", Expression::aggregation(AggregateFunction::Sum, v("xs"), std::nullopt, std::nullopt),
                  0, "reason: uses aggregation (not auto-groundable)"});
  rows.push_back({"role", Expression::role_reference("Admin"), 0,
                  "reason: uses role reference (not auto-groundable outside application policy)"});
  // Type mismatches have reasons of their own: NOT and the connectives need propositions, negation
  // and arithmetic need numbers, and equality needs operands of one comparable kind, so two
  // propositions are refused.
  rows.push_back({"not of number", NOT(lit(1)), 0, "reason: negation of a non-proposition"});
  rows.push_back({"negate of prop", NEG(lit(true)), 0, "reason: arithmetic negation of a non-number"});
  rows.push_back({"and of ints", AND(lit(1), lit(true)), 0, "reason: boolean operator applied to non-propositions"});
  rows.push_back({"equality of props", bin(BinaryOp::Equal, lit(true), lit(true)), 0,
                  "reason: equality on mismatched or non-comparable operands"});
  rows.push_back({"equality mismatched", bin(BinaryOp::Equal, lit(1), lit("1")), 0,
                  "reason: equality on mismatched or non-comparable operands"});
  rows.push_back({"arithmetic on text", bin(BinaryOp::Plus, lit("a"), lit(1)), 0,
                  "reason: arithmetic on non-numeric operands"});
  // Multiply is refused even on numbers.
  rows.push_back({"multiply", bin(BinaryOp::Multiply, lit(2), lit(3)), 0,
                  "reason: uses operator Multiply (not auto-groundable in v1)"});
  // The left operand's reason is reported before the operator's.
  rows.push_back({"left first", bin(BinaryOp::Matches, v("a"), v("b")), 0,
                  "reason: uses free variable `a` (not auto-groundable)"});
  // A literal finer than the shared scale fails with the scaling message rather than being
  // rounded.
  rows.push_back({"scale too fine", bin(BinaryOp::GreaterThan, lit(0.25), lit(0)), 1,
                  "reason: decimal 0.25 exceeds shared scale 1"});
  // A double this large prints in exponent form, which the decimal parser rejects.
  rows.push_back({"exponent number", bin(BinaryOp::GreaterThan, lit(1e30), lit(0)), 0,
                  "reason: unsupported numeric literal 1e+30: Invalid decimal: unknown character"});
  for (const Row& r : rows) EXPECT_EQ(translated(r.e, r.scale), r.expected) << r.what;
}

TEST(LeanTranslate, IntLiteralAndReferences) {
  // Only negative numbers gain parentheses. references_flow_quantity finds Flow.quantity under NOT
  // and binary nodes but not inside a cast, and it matches the type name case-sensitively.
  EXPECT_EQ(lean_int_literal(-5), "(-5)");
  EXPECT_EQ(lean_int_literal(0), "0");
  EXPECT_EQ(lean_int_literal(42), "42");
  EXPECT_TRUE(references_flow_quantity(NOT(bin(BinaryOp::Equal, lit(1), mem("Flow", "quantity")))));
  EXPECT_FALSE(references_flow_quantity(Expression::cast(mem("Flow", "quantity"), "Int")));
  EXPECT_FALSE(references_flow_quantity(mem("flow", "quantity")));
}

// Evaluates at scale 0 with q as the bound flow quantity and prints whichever variant the result
// holds.
std::string ground(const Expression& e, std::optional<Int128> q = std::nullopt) {
  Expected<GroundValue, LeanError> g = evaluate_ground(e, 0, q);
  if (!g) return "reason: " + g.error().message();
  if (const bool* b = std::get_if<bool>(&*g)) return *b ? "true" : "false";
  if (const Int128* i = std::get_if<Int128>(&*g)) return int128_text(*i);
  return "text " + std::get<std::string>(*g);
}

TEST(LeanGround, EvaluatesInSignedIntegers) {
  // max is the largest Int128, and ~max is the smallest.
  const Int128 max = ~static_cast<Int128>(static_cast<unsigned __int128>(1) << 127);
  EXPECT_EQ(ground(bin(BinaryOp::GreaterThan, mem("Flow", "quantity"), lit(0)), 5), "true");
  EXPECT_EQ(ground(bin(BinaryOp::GreaterThan, mem("Flow", "quantity"), lit(0))), "reason: no flow bound");
  // Each step is overflow-checked: max + 1, -max - 2 and the negation of the minimum all fail
  // rather than wrap.
  EXPECT_EQ(ground(bin(BinaryOp::Plus, mem("Flow", "quantity"), lit(1)), max), "reason: arithmetic overflow");
  EXPECT_EQ(ground(bin(BinaryOp::Minus, NEG(mem("Flow", "quantity")), lit(2)), max), "reason: arithmetic overflow");
  EXPECT_EQ(ground(NEG(mem("Flow", "quantity")), ~max), "reason: arithmetic overflow");
  // Unlike translation, evaluation compares operands of different kinds and answers false instead
  // of refusing.
  EXPECT_EQ(ground(bin(BinaryOp::Equal, lit("a"), lit(1))), "false");
  EXPECT_EQ(ground(AND(lit(false), lit(true))), "false");
  EXPECT_EQ(ground(NOT(lit("x"))), "reason: type error in unary operator");
  EXPECT_EQ(ground(lit(nullptr)), "reason: unsupported literal null");
  EXPECT_EQ(ground(v("x")), "reason: unsupported expression Variable(\"x\")");
  // Ordering works only on numbers here; LessThan on strings is reported as an unsupported
  // operator.
  EXPECT_EQ(ground(bin(BinaryOp::LessThan, lit("a"), lit("b"))),
            "reason: uses operator LessThan (not auto-groundable in v1)");
}

Policy policy(const char* name, Expression e) { return Policy(name, "default", std::move(e)); }

// Summarizes a decision. A checked policy gives its name, verdict and proposition. An obligation
// gives its name and the reason cut from its doc between the 21-character marker "Not
// auto-groundable: " and the next ".\n".
std::string decided(const LeanPolicy& p) {
  if (const auto* c = std::get_if<CheckedPolicy>(&p)) {
    return c->name + (c->holds ? " holds: " : " violated: ") + c->prop;
  }
  const auto& o = std::get<ObligationPolicy>(p);
  const size_t at = o.doc.find("Not auto-groundable: ");
  return o.name + " obligation: " + o.doc.substr(at + 21, o.doc.find(".\n", at) - at - 21);
}

TEST(LeanPolicies, DecisionPerPolicy) {
  const Expression positive = bin(BinaryOp::GreaterThan, mem("Flow", "quantity"), lit(0));
  // With flow quantities 5 and 0, the quantified proposition is violated because 0 > 0 fails. An
  // empty list holds vacuously, while nullopt, which means no flows are declared, leaves an
  // obligation.
  const std::vector<Int128> two_flows = {5, 0};
  EXPECT_EQ(decided(decide_lean_policy(policy("X", positive), "X", 0, two_flows)),
            "policy_X violated: ∀ f ∈ flows, (f.quantity > 0)");
  EXPECT_EQ(decided(decide_lean_policy(policy("X", positive), "X", 0, std::vector<Int128>{})),
            "policy_X holds: ∀ f ∈ flows, (f.quantity > 0)");
  EXPECT_EQ(decided(decide_lean_policy(policy("X", positive), "X", 0, std::nullopt)),
            "obligation_X obligation: references Flow.quantity but the model declares no flows");
  // A non-proposition cannot be decided and becomes an obligation. Checked names carry the prefix
  // policy_ and obligation names obligation_, each followed by the given id.
  EXPECT_EQ(decided(decide_lean_policy(policy("S", bin(BinaryOp::Plus, lit(1), lit(2))), "S", 0, std::nullopt)),
            "obligation_S obligation: expression is not a proposition");
  // A proposition without Flow.quantity is decided directly, with no quantifier over flows.
  EXPECT_EQ(decided(decide_lean_policy(policy("G", bin(BinaryOp::GreaterThan, lit(2.5), lit(1))), "G", 1, {})),
            "policy_G holds: (25 > 10)");
  EXPECT_EQ(decided(decide_lean_policy(policy("E", bin(BinaryOp::Equal, lit("a"), lit("b"))), "E", 0, {})),
            "policy_E violated: (\"a\" = \"b\")");
  // The sum of two flow quantities overflows only with the flow bound.
  const Int128 max = ~static_cast<Int128>(static_cast<unsigned __int128>(1) << 127);
  // Evaluation runs once per flow: 1 + 1 is fine, but max + 1 overflows, which turns the whole
  // policy into an obligation.
  EXPECT_EQ(decided(decide_lean_policy(
                policy("O", bin(BinaryOp::GreaterThan, bin(BinaryOp::Plus, mem("Flow", "quantity"), lit(1)), lit(0))),
                "O", 0, std::vector<Int128>{1, max})),
            "obligation_O obligation: arithmetic overflow");
}

TEST(LeanPolicies, DocTextsAndBodies) {
  // Name, namespace, rationale and tags all contain "-/" or "/-", and the doc text separates each
  // such pair.
  Policy p = policy("Cap -/ here", bin(BinaryOp::Matches, v("a"), lit("b")));
  p.ns = "ops/-x";
  p.kind = PolicyKind::Derivation;
  p.modality = Modality::Permission;
  p.priority = -3;
  p.rationale = "because -/-/ of /- this";
  p.tags = {"a-", "/b", "c-/"};
  EXPECT_EQ(policy_doc_text(p),
            "Policy `Cap - / here` (ops/ -x · Derivation/Permission, priority -3)\n"
            "    Rationale: because - / - / of / - this\n"
            "    Tags: a-, /b, c- /");
  // The id is passed apart from the name and is used as given.
  const LeanPolicy obligation = decide_lean_policy(p, "Cap____here", 0, std::nullopt);
  // An obligation's doc is the policy doc followed by the reason, the expression as JSON and the
  // instruction to formalize and prove it.
  EXPECT_EQ(std::get<ObligationPolicy>(obligation).doc,
            policy_doc_text(p) +
                "\n    Not auto-groundable: uses free variable `a` (not auto-groundable).\n"
                "    Expression (JSON AST): {\"Binary\":{\"op\":\"Matches\",\"left\":{\"Variable\":\"a\"},"
                "\"right\":{\"Literal\":\"b\"}}}\n"
                "    Formalize the statement (replace `True`) and prove it.");

  // Two holding policies give an abbrev and a holds theorem each, then one theorem that their
  // conjunction holds.
  std::vector<LeanPolicy> both_hold = {CheckedPolicy{"policy_A", "A doc", "True", true},
                                       CheckedPolicy{"policy_B", "B doc", "(1 < 2)", true}};
  EXPECT_EQ(checked_policies_body(both_hold),
            "/-- A doc -/\nabbrev policy_A : Prop := True\n\n"
            "/-- Machine-checked: the declared model satisfies this policy. -/\ntheorem policy_A_holds : policy_A := by decide\n\n"
            "/-- B doc -/\nabbrev policy_B : Prop := (1 < 2)\n\n"
            "/-- Machine-checked: the declared model satisfies this policy. -/\ntheorem policy_B_holds : policy_B := by decide\n\n"
            "/-- The declared model jointly satisfies every machine-checked policy —\n"
            "    a satisfiability witness that no two checked policies contradict. -/\n"
            "theorem checked_policies_consistent : policy_A ∧ policy_B :=\n  ⟨policy_A_holds, policy_B_holds⟩\n\n");
  // With no obligations, the stubs body is a single note.
  EXPECT_EQ(obligation_stubs_body(both_hold), "-- All policies were machine-checked; no outstanding obligations.\n\n");

  std::vector<LeanPolicy> one_each = {CheckedPolicy{"policy_V", "V", "False", false},
                                      ObligationPolicy{"obligation_O", "O doc"}};
  // A violated policy gets a theorem of its negation. With no two holding policies there is no
  // consistency theorem, and the obligation appears only in the stubs body, as a sorry
  // placeholder.
  EXPECT_EQ(checked_policies_body(one_each),
            "/-- V -/\nabbrev policy_V : Prop := False\n\n"
            "/-- ⚠ Machine-checked: this policy is VIOLATED by the declared model. -/\n"
            "theorem policy_V_violated : ¬ policy_V := by decide\n\n");
  EXPECT_EQ(obligation_stubs_body(one_each), "/-- O doc -/\ntheorem obligation_O : True := by sorry\n\n");
  std::vector<LeanPolicy> only_obligation = {ObligationPolicy{"obligation_O", "O doc"}};
  // Without any checked policy, the body refers to the stubs file instead.
  EXPECT_EQ(checked_policies_body(only_obligation), "-- No policies were auto-groundable; see Obligations/Stubs.lean.\n\n");
  // A single holding policy gives no consistency theorem.
  std::vector<LeanPolicy> one_holds = {CheckedPolicy{"policy_A", "A", "True", true}};
  EXPECT_EQ(checked_policies_body(one_holds).find("checked_policies_consistent"), std::string::npos);
}

}  // namespace
}  // namespace mq::projection::lean
