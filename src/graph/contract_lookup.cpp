#include "graph/contract_lookup.h"

#include "support/ascii.h"

namespace mq {
namespace {

template <class Declaration>
std::vector<const Declaration*> for_target(const Graph::Map<Declaration>& declarations, TargetFormat target) {
  std::vector<const Declaration*> out;
  for (const auto& [id, declaration] : declarations) {
    if (declaration.target_format == target) out.push_back(&declaration);
  }
  return out;
}

template <class Rule>
const Rule* first_rule(const std::vector<Rule>& rules, std::string_view kind, std::string_view name) {
  for (const Rule& rule : rules) {
    if (rule.primitive_name == name && ascii_iequal(rule.primitive_type, kind)) return &rule;
  }
  return nullptr;
}

}  // namespace

std::vector<const Projection*> contracts_for_target(const Graph::Map<Projection>& projections, TargetFormat target) {
  return for_target(projections, target);
}

std::vector<const Mapping*> contracts_for_target(const Graph::Map<Mapping>& mappings, TargetFormat target) {
  return for_target(mappings, target);
}

const MappingRule* find_contract_rule(const std::vector<MappingRule>& rules, std::string_view kind,
                                      std::string_view name) {
  return first_rule(rules, kind, name);
}

const ProjectionOverride* find_contract_rule(const std::vector<ProjectionOverride>& overrides,
                                             std::string_view kind, std::string_view name) {
  return first_rule(overrides, kind, name);
}

const ProjectionOverride* find_entity_rule(const std::vector<ProjectionOverride>& overrides, std::string_view name) {
  return first_rule(overrides, "Entity", name);
}

}  // namespace mq
