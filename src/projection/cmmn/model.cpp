/*
 * Turns a graph into the CaseModel the CMMN renderer reads, walking roles, resources, entities and
 * policies in the orders role_order, resource_order, entity_order and policy_order give. Every id
 * comes from cmmn_id over a kind and fixed text parts, mostly namespace and name. Roles are built
 * first because each task's performer is looked up in the role map they fill. Task plan items are
 * added before any policy is visited, so plan items list tasks before milestones.
 */
#include <algorithm>
#include <map>

#include "policy/expression_text.h"
#include "projection/cmmn/model.h"
#include "projection/element_ids.h"
#include "projection/ordering.h"

namespace mq::projection::cmmn {

CaseModel build_case_model(const Graph& graph, std::string_view model_ref) {
  CaseModel m;
  m.definitions_id = cmmn_id("Definitions", {"definitions", model_ref});
  m.case_id = cmmn_id("Case", {"case", model_ref});
  m.case_name = std::string(model_ref);
  m.case_plan_id = cmmn_id("CasePlan", {"caseplan", m.case_id});

  std::map<std::string, std::string> role_by_name;  // a later role of a name wins
  for (const Role* r : role_order(graph)) {
    std::string id = cmmn_id("Role", {"role", r->ns, r->name});
    role_by_name[r->name] = id;
    m.roles.push_back({std::move(id), r->name});
  }
  for (const Resource* r : resource_order(graph)) {
    std::string definition = cmmn_id("CfiDef", {"cfidef", r->ns, r->name});
    m.file_items.push_back({cmmn_id("Cfi", {"cfi", r->ns, r->name}), r->name, definition});
    m.file_item_definitions.push_back({std::move(definition), r->name});
  }
  for (const Entity* e : entity_order(graph)) {
    HumanTask task{cmmn_id("Task", {"task", e->ns, e->name}), e->name, std::nullopt};
    // An entity with several roles gets the one whose name sorts lowest as std::string, e.g.
    // {"reviewer", "approver"} picks "approver".
    std::vector<std::string> roles = graph.role_names_for_entity(e->id);
    if (!roles.empty()) {
      auto found = role_by_name.find(*std::min_element(roles.begin(), roles.end()));
      // A role name with no declared role leaves performer_ref empty, and the renderer then writes
      // no performerRef attribute.
      if (found != role_by_name.end()) task.performer_ref = found->second;
    }
    m.tasks.push_back(std::move(task));
  }
  for (const HumanTask& t : m.tasks) {
    m.plan_items.push_back({cmmn_id("PlanItem", {"pi-task", t.id}), t.name, t.id, std::nullopt});
  }
  for (const Policy* p : policy_order(graph)) {
    std::string name = p->name + " satisfied";
    std::string milestone = cmmn_id("Milestone", {"milestone", p->ns, p->name});
    std::string sentry = cmmn_id("Sentry", {"sentry", p->ns, p->name});
    // The milestone plan item id is built from the policy id text, while the milestone, sentry and
    // entry criterion ids are built from namespace and name.
    m.plan_items.push_back({cmmn_id("PlanItem", {"pi-milestone", p->id.to_string()}), name, milestone,
                            EntryCriterion{cmmn_id("EntryCriterion", {"entry", p->ns, p->name}), sentry}});
    // The sentry condition is the policy expression as to_text writes it.
    m.sentries.push_back({std::move(sentry), to_text(p->expression)});
    m.milestones.push_back({std::move(milestone), std::move(name)});
  }
  return m;
}

}  // namespace mq::projection::cmmn
