#include "projection/baml/capability.h"

#include <algorithm>
#include <map>

#include "support/digests.h"
#include "support/identifier.h"

namespace mq::baml {

std::string baml_identifier(std::string_view text) {
  std::string out = sanitize_identifier(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '-' || c == '.'; }, '_');
  return out;
}

BamlEnum baml_closed_enum(std::string name, std::string doc, const std::vector<std::string>& texts) {
  std::map<std::string, const std::string*> owners;
  for (const auto& text : texts) owners.try_emplace(baml_identifier(text), &text);
  BamlEnum e{std::move(name), std::move(doc), {}};
  e.variants.reserve(owners.size());
  for (const auto& [identifier, source] : owners) e.variants.push_back({identifier, *source});
  return e;
}

BamlEnum baml_authority_decision_enum() {
  return {"AuthorityDecision",
          "The authorization outcome, matching the Marrowquill resolver's decision set.",
          {{"Allow", "allow"}, {"Deny", "deny"}, {"Escalate", "escalate"}, {"Unknown", "unknown"},
           {"Reject", "reject"}}};
}

BamlClass baml_request_class(const BamlCapability& c) {
  return {"AuthorityRequest",
          "The authorization question: which actor role wants to perform which operation on which resource type.",
          {{"actor_role", c.actor_role.name, "The role the requesting actor holds."},
           {"operation", c.operation.name, "The operation being attempted."},
           {"resource_type", c.resource_type.name, "The type of resource the operation targets."}}};
}

BamlClass baml_ruling_class(const BamlCapability& c) {
  return {"AuthorityRuling",
          "The decision plus its rationale and the policy ids that justify it.",
          {{"decision", c.authority_decision.name, "The authorization outcome."},
           {"rationale", "string", "A short justification citing the governing policy."},
           {"policy_refs", "string[]", "Ids of the authority policies the decision relies on."}}};
}

std::string baml_capability_id(std::string_view function_name) {
  return stable_id_in("baml", {"capability", function_name});
}

BamlTest baml_test(std::string role, std::string action, std::string resource_type, std::string label,
                   std::string reason_code, std::vector<std::string> policy_ids) {
  BamlTest t;
  t.case_id = stable_id_in("baml", {"test", role, action, resource_type});
  t.name = "t_" + label + "_" + baml_identifier(role) + "_" + baml_identifier(action) + "_" +
           baml_identifier(resource_type) + "_" + t.case_id.substr(0, 8);
  t.role = std::move(role);
  t.action = std::move(action);
  t.resource_type = std::move(resource_type);
  t.expected_label = std::move(label);
  t.reason_code = std::move(reason_code);
  t.policy_ids = std::move(policy_ids);
  return t;
}

}  // namespace mq::baml
