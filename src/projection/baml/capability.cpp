/*
 * Builds the parts of a BAML capability: the names BAML admits, closed enums whose variants map
 * back to source texts, the fixed decision enum, the request and ruling classes, and one test per
 * case. Value names come from baml_identifier through baml_enum_value_name. baml_closed_enum
 * settles collisions among them, and baml_value_index inverts the result so callers can look up
 * the value for a text. Ids come from stable_id_in under "baml", so test names carry a part of
 * their case id.
 */
#include "projection/baml/capability.h"

#include <algorithm>
#include <map>

#include "projection/ai_recipe.h"
#include "support/digests.h"
#include "support/identifier.h"

namespace mq::projection::baml {

std::string baml_identifier(std::string_view text) {
  std::string out = sanitize_identifier(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '-' || c == '.'; }, '_');
  return out;
}

std::string baml_enum_value_name(std::string_view text) {
  std::string out = baml_identifier(text);
  // An identifier "read" becomes "Read", and one starting with a non-letter, such as "9x", becomes
  // "X9x".
  if (out[0] >= 'a' && out[0] <= 'z') {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  } else if (!(out[0] >= 'A' && out[0] <= 'Z')) {
    out.insert(out.begin(), 'X');
  }
  // The check runs after capitalizing, so an identifier "none" is first raised to "None" and then
  // suffixed to "None_".
  if (out == "None" || out == "True" || out == "False" || ai::is_reserved_baml_name(out, ai::BamlNamePlace::Member))
    out += '_';
  return out;
}

BamlEnum baml_closed_enum(std::string name, std::string doc, const std::vector<std::string>& texts) {
  // These are views into the caller's strings. std::unique drops only adjacent repeats, so it
  // keeps one of each distinct text only because the caller sorted them.
  std::vector<std::string_view> distinct(texts.begin(), texts.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Texts that are value names already claim them first, so no suffixed
  // name spells another text of the enum.
  std::map<std::string, std::string_view> owners;
  std::vector<std::string_view> renamed;
  for (std::string_view text : distinct) {
    // A text equal to its own value name, such as "Read", is placed first so that it keeps that
    // exact name.
    if (baml_enum_value_name(text) == text) {
      owners.emplace(std::string(text), text);
    } else {
      renamed.push_back(text);
    }
  }
  // The next suffix to try per base, so many texts of one base stay linear.
  std::map<std::string, size_t> next_suffix;
  for (std::string_view text : renamed) {
    std::string base = baml_enum_value_name(text);
    std::string candidate = base;
    // Each base starts at suffix 2, and its counter persists across texts, so a later text of the
    // same base resumes where the earlier one stopped.
    size_t& n = next_suffix.try_emplace(base, 2).first->second;
    while (owners.contains(candidate)) candidate = base + "_" + std::to_string(n++);
    owners.emplace(std::move(candidate), text);
  }
  BamlEnum e{std::move(name), std::move(doc), {}};
  e.variants.reserve(owners.size());
  // Variants follow map order, that is, the byte order of identifiers, not the order of the source
  // texts.
  for (const auto& [identifier, source] : owners) e.variants.push_back({identifier, std::string(source)});
  return e;
}

std::map<std::string, std::string, std::less<>> baml_value_index(const BamlEnum& e) {
  std::map<std::string, std::string, std::less<>> index;
  // Keyed by source text; the source texts of one enum are distinct, so no variant is lost.
  for (const auto& v : e.variants) index.emplace(v.source_name, v.identifier);
  return index;
}

BamlEnum baml_authority_decision_enum() {
  // These variants are written out literally rather than passed through baml_closed_enum, so they
  // stay in the order given here.
  return {std::string(ai::kBamlAuthorityDecision),
          "The authorization outcome, matching the Marrowquill resolver's decision set.",
          {{"Allow", "allow"}, {"Deny", "deny"}, {"Escalate", "escalate"}, {"Unknown", "unknown"},
           {"Reject", "reject"}}};
}

BamlClass baml_request_class(const BamlCapability& c) {
  // Field types are the enum names held by the capability, so its enums must be filled in before
  // this runs.
  return {std::string(ai::kBamlAuthorityRequest),
          "The authorization question: which actor role wants to perform which operation on which resource type.",
          {{"actor_role", c.actor_role.name, "The role the requesting actor holds."},
           {"operation", c.operation.name, "The operation being attempted."},
           {"resource_type", c.resource_type.name, "The type of resource the operation targets."}}};
}

BamlClass baml_ruling_class(const BamlCapability& c) {
  // The decision field's type is the decision enum's name; the other two fields use the plain BAML
  // string and string-list types.
  return {std::string(ai::kBamlAuthorityRuling),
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
  // The case id is computed from the raw texts. Its first 8 characters go into the name, which
  // keeps texts with the same identifiers apart.
  t.case_id = stable_id_in("baml", {"test", role, action, resource_type});
  t.name = "t_" + label + "_" + baml_identifier(role) + "_" + baml_identifier(action) + "_" +
           baml_identifier(resource_type) + "_" + t.case_id.substr(0, 8);
  if (ai::is_reserved_baml_name(t.name, ai::BamlNamePlace::Declaration)) t.name += '_';
  // The moves come after the name is built, because building the name reads role, action and
  // resource_type.
  t.role = std::move(role);
  t.action = std::move(action);
  t.resource_type = std::move(resource_type);
  t.expected_label = std::move(label);
  t.reason_code = std::move(reason_code);
  t.policy_ids = std::move(policy_ids);
  return t;
}

}  // namespace mq::projection::baml
