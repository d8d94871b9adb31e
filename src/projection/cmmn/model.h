// The case model that the CMMN file is written from: resources as case
// file items, entities as human tasks, policies as milestones guarded by
// sentries, roles as case roles.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace mq::projection::cmmn {

struct IdName {
  std::string id;
  std::string name;
};

struct CaseFileItem {
  std::string id;
  std::string name;
  std::string definition_ref;
};

struct HumanTask {
  std::string id;
  std::string name;
  std::optional<std::string> performer_ref;
};

struct Sentry {
  std::string id;
  std::string condition;
};

struct EntryCriterion {
  std::string id;
  std::string sentry_ref;
};

struct PlanItem {
  std::string id;
  std::string name;
  std::string definition_ref;
  std::optional<EntryCriterion> entry;
};

struct CaseModel {
  std::string definitions_id;
  std::string case_id;
  std::string case_name;
  std::string case_plan_id;
  std::vector<IdName> file_item_definitions;
  std::vector<CaseFileItem> file_items;
  std::vector<IdName> roles;
  std::vector<HumanTask> tasks;
  std::vector<IdName> milestones;
  std::vector<Sentry> sentries;
  std::vector<PlanItem> plan_items;  // tasks first, then milestones
};

CaseModel build_case_model(const Graph& graph, std::string_view model_ref);

}  // namespace mq::projection::cmmn
