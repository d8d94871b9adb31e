/*
 * Exposes policy violations and evaluation results to Python as read-only classes. Each getter
 * reads one field of the wrapped record, and the property tables pass these getters to
 * binding_class. binding_class builds each type once from its static description and keeps it in
 * this file's type cells. The repr of a result reports only how many violations there are, not
 * their contents.
 */
#include "python/evaluation.h"

#include "python/entries.h"
#include "python/enums.h"
#include "policy/policy_enums.h"

namespace mq::py {
namespace {

using mq::PolicyEvaluation;
using mq::Violation;

std::string violation_name(const Violation& v) { return v.name; }
std::string violation_message(const Violation& v) { return v.message; }
mq::Severity violation_severity_of(const Violation& v) { return v.severity; }
// Names and messages are shown as they are, without escaping.
std::string violation_repr(const Violation& v) {
  return "Violation(name='" + v.name + "', message='" + v.message + "', severity='" +
         std::string(severity_name(v.severity)) + "')";
}

bool result_is_satisfied(const PolicyEvaluation& r) { return r.is_satisfied; }
std::optional<bool> result_tristate(const PolicyEvaluation& r) { return r.is_satisfied_tristate; }
// Returns a fresh copy of the violation list on each access, so changing the returned list does
// not change the result.
std::vector<Violation> result_violations(const PolicyEvaluation& r) { return r.violations; }
std::string result_repr(const PolicyEvaluation& r) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  // For example, is_satisfied false with no tristate prints EvaluationResult(is_satisfied=false,
  // is_satisfied_tristate=None, violations=0); a tristate of true prints Some(true).
  std::string tristate = r.is_satisfied_tristate ? std::string("Some(") + flag(*r.is_satisfied_tristate) + ")" : "None";
  return std::string("EvaluationResult(is_satisfied=") + flag(r.is_satisfied) + ", is_satisfied_tristate=" + tristate +
         ", violations=" + std::to_string(r.violations.size()) + ")";
}

PyGetSetDef violation_properties[] = {
    property<&violation_name>("name"),
    property<&violation_message>("message"),
    property<&violation_severity_of>("severity"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef result_properties[] = {
    property<&result_is_satisfied>("is_satisfied", "Backwards compatible boolean: false if evaluation is unknown (NULL)"),
    property<&result_tristate>("is_satisfied_tristate", "Tri-state evaluation result: True, False, or None (NULL)"),
    property<&result_violations>("violations", "List of violations"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each cell holds one class's type object and is given only to that class's description.
TypeObjectCell violation_cell, result_cell;

}  // namespace

const ClassDescription& BindingClass<Violation>::description() {
  // Function-local static, so the description is built on the first call and the same one is
  // returned afterwards.
  static const ClassDescription d = binding_class<Violation>({
      .name = "Violation",
      .doc = "A policy violation",
      .repr = &unary_entry<&violation_repr>,
      .properties = violation_properties,
      .cell = &violation_cell,
  });
  return d;
}

const ClassDescription& BindingClass<PolicyEvaluation>::description() {
  static const ClassDescription d = binding_class<PolicyEvaluation>({
      .name = "EvaluationResult",
      .doc = "Result of evaluating a policy against a graph",
      .repr = &unary_entry<&result_repr>,
      .properties = result_properties,
      .cell = &result_cell,
  });
  return d;
}

}  // namespace mq::py
