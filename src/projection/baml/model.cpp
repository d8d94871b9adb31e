/*
 * Turns an AI learning context into a BamlCapability. The set of actions gathered from the
 * authority cases is both a non-empty check and the operation enum's texts; the entity, role and
 * resource enums come from the graph's orderings. The request and ruling classes read enum names
 * from the capability, so they are built after the enums. Tests come last, because they look up
 * values in the finished enums.
 */
#include "projection/baml/model.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "projection/ai_error.h"
#include "projection/ai_recipe.h"
#include "projection/ordering.h"
#include "projection/program_inputs.h"

namespace mq::projection::baml {
namespace {

template <class Element>
std::vector<std::string> names_of(const std::vector<const Element*>& ordered) {
  std::vector<std::string> names;
  names.reserve(ordered.size());
  for (const Element* e : ordered) names.push_back(e->name);
  return names;
}

std::vector<BamlTest> baml_tests(const ai::AiLearningContext& context, const BamlCapability& capability) {
  // Test args name enum values, which BAML checks against the enums.
  auto roles = baml_value_index(capability.actor_role);
  auto actions = baml_value_index(capability.operation);
  auto resources = baml_value_index(capability.resource_type);
  // A text missing from the index falls back to a value name computed directly, without any
  // collision suffix.
  auto value_of = [](const auto& index, const std::string& text) {
    auto it = index.find(text);
    return it == index.end() ? baml_enum_value_name(text) : it->second;
  };
  bool include_unknown = context.recipe.projections.baml.include_unknown;
  std::vector<const ai::AuthorityCase*> kept;
  for (const auto& c : context.authority_cases)
    if (include_unknown || c.label != "unknown") kept.push_back(&c);
  // Sorting by label first groups the tests by outcome. stable_sort keeps context order among
  // cases whose four fields tie, which decides which duplicate survives below.
  std::stable_sort(kept.begin(), kept.end(), [](const ai::AuthorityCase* a, const ai::AuthorityCase* b) {
    return std::tie(a->label, a->role, a->action, a->resource_type) <
           std::tie(b->label, b->role, b->action, b->resource_type);
  });
  std::vector<BamlTest> tests;
  std::set<std::string> names;
  for (const auto* c : kept) {
    BamlTest t = baml_test(c->role, c->action, c->resource_type, c->label, c->reason_code, c->applicable_policies);
    // Same-named roles give the same tuple twice; BAML refuses a repeated
    // test name, so the first one stands.
    if (!names.insert(t.name).second) continue;
    // Values are looked up only for tests that passed the duplicate-name check.
    t.role_value = value_of(roles, t.role);
    t.action_value = value_of(actions, t.action);
    t.resource_type_value = value_of(resources, t.resource_type);
    tests.push_back(std::move(t));
  }
  return tests;
}

}  // namespace

ExportResult<BamlCapability> build_baml_capability(const ai::AiLearningContext& context) {
  std::set<std::string> actions;
  // The std::set removes repeated actions and sorts them, so the operation enum receives sorted,
  // distinct texts.
  for (const auto& c : context.authority_cases) actions.insert(c.action);
  if (actions.empty())
    return unexpected(ai::AiError::of(ai::AiError::Kind::NoPolicyAction));
  const Graph& graph = *context.graph;
  BamlCapability c;
  c.source_model_ref = context.source_model_ref;
  c.source_model_hash = context.source_model_hash;
  c.created_at = context.created_at;
  c.function_name = context.recipe.projections.baml.function_name;
  c.capability_id = baml_capability_id(c.function_name);
  c.domain_entity = baml_closed_enum(std::string(ai::kBamlDomainEntity), "Closed domain of entities declared in the model.",
                                     names_of(entity_order(graph)));
  c.actor_role = baml_closed_enum(std::string(ai::kBamlActorRole), "Closed domain of actor roles declared in the model.",
                                  names_of(role_order(graph)));
  c.resource_type = baml_closed_enum(std::string(ai::kBamlResourceType), "Closed domain of resource types declared in the model.",
                                     names_of(resource_order(graph)));
  c.operation = baml_closed_enum(std::string(ai::kBamlOperation), "Operations governed by the authority pack (its action vocabulary).",
                                 {actions.begin(), actions.end()});
  // The enums are assigned before the classes, because baml_request_class and baml_ruling_class
  // read their names from c.
  c.authority_decision = baml_authority_decision_enum();
  c.request = baml_request_class(c);
  c.ruling = baml_ruling_class(c);
  c.policy_lines = ai::policy_summary_lines(context);
  // Tests come last, since baml_tests reads the finished role, operation and resource-type enums.
  c.tests = baml_tests(context, c);
  return c;
}

}  // namespace mq::projection::baml
