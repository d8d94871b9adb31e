/*
 * Decides how each policy appears in the Lean package and writes the two bodies that hold the
 * results. `decide_lean_policy` translates a policy's expression to a Lean term and evaluates it
 * to a boolean: once, or once per flow quantity when it reads Flow.quantity. Any failure turns the
 * policy into an `ObligationPolicy` whose documentation records the reason.
 * `checked_policies_body` then writes each checked policy with its theorem.
 * `obligation_stubs_body` writes each obligation as a `sorry` stub.
 */
#include "projection/lean/policies.h"

#include "policy/expression_json.h"
#include "policy/policy_enums.h"
#include "projection/lean/expr/evaluate_ground.h"
#include "projection/lean/expr/translate.h"
#include "projection/lean/identifiers.h"

namespace mq::projection::lean {
namespace {

// A proposition's evaluation is always a boolean; the same reason guards it
// as guards a translation of another kind.
const LeanError kNotAProposition = LeanError::of(LeanError::Kind::NotAProposition);

// The reason and the JSON form of the expression are escaped because they end up inside a "/-- ...
// -/" doc comment; `doc` arrives already escaped from `policy_doc_text`.
ObligationPolicy obligation(const Policy& policy, const std::string& identifier, const std::string& doc,
                            const LeanError& error) {
  const std::string reason = error.message();
  return ObligationPolicy{
      "obligation_" + identifier,
      doc + "\n    Not auto-groundable: " + lean_comment_safe(reason) +
          ".\n    Expression (JSON AST): " + lean_comment_safe(expression_to_json(policy.expression)) +
          "\n    Formalize the statement (replace `True`) and prove it."};
}

}  // namespace

// The name, namespace, rationale and tags are escaped; the tags are joined first, so a "-" and "/"
// pair across a ", " separator cannot occur.
std::string policy_doc_text(const Policy& policy) {
  std::string doc = "Policy `" + lean_comment_safe(policy.name) + "` (" + lean_comment_safe(policy.ns) + " · " +
                    std::string(policy_kind_name(policy.kind)) + "/" + std::string(modality_name(policy.modality)) +
                    ", priority " + std::to_string(policy.priority) + ")";
  if (policy.rationale) doc += "\n    Rationale: " + lean_comment_safe(*policy.rationale);
  if (!policy.tags.empty()) {
    std::string tags;
    for (size_t i = 0; i < policy.tags.size(); ++i) {
      if (i) tags += ", ";
      tags += policy.tags[i];
    }
    doc += "\n    Tags: " + lean_comment_safe(tags);
  }
  return doc;
}

LeanPolicy decide_lean_policy(const Policy& policy, const std::string& identifier, uint32_t scale,
                              const std::optional<std::vector<Int128>>& flow_quantities) {
  const std::string doc = policy_doc_text(policy);
  Expected<LeanTerm, LeanError> term = translate_to_lean(policy.expression, scale);
  if (!term) return obligation(policy, identifier, doc, term.error());
  // A term that translates but is an Int or a Text, such as "Flow.quantity + 1", cannot be a
  // policy statement.
  if (term->kind != LeanTermKind::Prop) return obligation(policy, identifier, doc, kNotAProposition);

  CheckedPolicy checked{"policy_" + identifier, doc, term->text, true};
  // A flow policy holds only if it holds for every flow quantity. With no flows `holds` stays
  // true, matching the vacuous "∀ f ∈ flows".
  if (references_flow_quantity(policy.expression)) {
    if (!flow_quantities) {
      return obligation(policy, identifier, doc, LeanError::of(LeanError::Kind::FlowsUndeclared));
    }
    for (Int128 q : *flow_quantities) {
      Expected<GroundValue, LeanError> v = evaluate_ground(policy.expression, scale, q);
      // The loop does not stop at the first false result, so an evaluation error on a later flow
      // still turns the whole policy into an obligation.
      if (!v) return obligation(policy, identifier, doc, v.error());
      const bool* b = std::get_if<bool>(&*v);
      if (!b) return obligation(policy, identifier, doc, kNotAProposition);
      checked.holds = checked.holds && *b;
    }
    // The proposition is quantified over the flows only in this branch; the evaluations above have
    // already settled its truth.
    checked.prop = "∀ f ∈ flows, " + term->text;
    return checked;
  }
  Expected<GroundValue, LeanError> v = evaluate_ground(policy.expression, scale, std::nullopt);
  if (!v) return obligation(policy, identifier, doc, v.error());
  const bool* b = std::get_if<bool>(&*v);
  if (!b) return obligation(policy, identifier, doc, kNotAProposition);
  checked.holds = *b;
  return checked;
}

// The output order follows `policies`. Each checked policy gets an `abbrev` and exactly one
// theorem, `_holds` or `_violated`, proved by `decide`; these names are the ones
// `unique_lean_identifiers` kept free for policies.
std::string checked_policies_body(const std::vector<LeanPolicy>& policies) {
  std::string out;
  std::vector<const CheckedPolicy*> holding;
  bool any_checked = false;
  for (const LeanPolicy& p : policies) {
    const auto* c = std::get_if<CheckedPolicy>(&p);
    if (!c) continue;
    any_checked = true;
    out += "/-- " + c->doc + " -/\nabbrev " + c->name + " : Prop := " + c->prop + "\n\n";
    if (c->holds) {
      out += "/-- Machine-checked: the declared model satisfies this policy. -/\ntheorem " + c->name + "_holds : " +
             c->name + " := by decide\n\n";
      holding.push_back(c);
    } else {
      out += "/-- ⚠ Machine-checked: this policy is VIOLATED by the declared model. -/\ntheorem " + c->name +
             "_violated : ¬ " + c->name + " := by decide\n\n";
    }
  }
  // The joint theorem is emitted only for two or more holding policies; violated ones are left
  // out. With holding policies a, b and c it states "a ∧ b ∧ c", proved by "⟨a_holds, b_holds,
  // c_holds⟩". The anonymous constructor nests to the right, the same way ∧ does.
  if (holding.size() >= 2) {
    std::string conjunction;
    std::string proofs;
    for (size_t i = 0; i < holding.size(); ++i) {
      if (i) {
        conjunction += " ∧ ";
        proofs += ", ";
      }
      conjunction += holding[i]->name;
      proofs += holding[i]->name + "_holds";
    }
    out += "/-- The declared model jointly satisfies every machine-checked policy —\n    a satisfiability witness "
           "that no two checked policies contradict. -/\ntheorem checked_policies_consistent : " +
           conjunction + " :=\n  ⟨" + proofs + "⟩\n\n";
  }
  // The note is written only when no policy at all was checked. When checked policies all fail,
  // their `_violated` theorems are still written and this note is skipped.
  if (!any_checked) out += "-- No policies were auto-groundable; see Obligations/Stubs.lean.\n\n";
  return out;
}

std::string obligation_stubs_body(const std::vector<LeanPolicy>& policies) {
  std::string out;
  bool any = false;
  for (const LeanPolicy& p : policies) {
    const auto* o = std::get_if<ObligationPolicy>(&p);
    if (!o) continue;
    any = true;
    // The statement is `True` on purpose; the doc text asks for it to be replaced by the
    // formalized statement.
    out += "/-- " + o->doc + " -/\ntheorem " + o->name + " : True := by sorry\n\n";
  }
  if (!any) out += "-- All policies were machine-checked; no outstanding obligations.\n\n";
  return out;
}

}  // namespace mq::projection::lean
