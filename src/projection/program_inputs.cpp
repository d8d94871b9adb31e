/*
 * Turns the policy summaries and authority cases of an AI learning context into text lines, source
 * references and decision labels. Both summary functions walk policy_summaries in its own
 * iteration order, so each line from policy_summary_lines corresponds by position to the id from
 * policy_source_refs.
 */
#include "projection/program_inputs.h"

#include <algorithm>

#include "projection/ai_error.h"

namespace mq::ai {

std::string policy_summary_line(const PolicySummary& s) {
  std::string attributes;
  // Absent values are skipped, and present ones are joined with ", ". Example: role "admin", no
  // action and resource "doc" give "role=admin, resource=doc".
  auto add = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    if (!attributes.empty()) attributes += ", ";
    attributes += key;
    attributes += *value;
  };
  add("role=", s.actor_role);
  add("action=", s.action);
  add("resource=", s.resource_type);
  // Example: "p1 [must] (priority 3) applies to { role=admin }", with braces and spaces even when
  // no attribute is set.
  std::string out = s.policy_id + " [" + s.modality + "] (priority " + std::to_string(s.priority) +
                    ") applies to { " + attributes + " }";
  // An empty description is treated like a missing one.
  if (s.description && !s.description->empty()) out += ": " + *s.description;
  return out;
}

std::vector<std::string> policy_summary_lines(const AiLearningContext& context) {
  std::vector<std::string> out;
  out.reserve(context.policy_summaries.size());
  for (const auto& [id, summary] : context.policy_summaries) out.push_back(policy_summary_line(summary));
  return out;
}

std::vector<std::string> policy_source_refs(const AiLearningContext& context) {
  std::vector<std::string> out;
  out.reserve(context.policy_summaries.size());
  for (const auto& [id, summary] : context.policy_summaries) out.push_back(id);
  return out;
}

std::vector<std::string> program_decision_labels(bool include_unknown) {
  std::vector<std::string> labels = {"allow", "deny", "escalate", "reject"};
  if (include_unknown) labels.push_back("unknown");
  return labels;
}

// With include_unknown, any case at all counts. Otherwise a case counts only if its label is not
// "unknown". An empty case list always gives false.
bool has_decisive_case(const AiLearningContext& context, bool include_unknown) {
  return std::any_of(context.authority_cases.begin(), context.authority_cases.end(),
                     [&](const AuthorityCase& c) { return include_unknown || c.label != "unknown"; });
}

AiError no_decisive_case(std::string_view generator) {
  return AiError::of(AiError::Kind::NoDecisiveCase, std::string(generator));
}

}  // namespace mq::ai
