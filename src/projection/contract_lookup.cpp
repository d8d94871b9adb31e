/*
 * Selects the projection and mapping declarations of one target format and finds the first rule
 * for a primitive kind and name. Two templates do the work for the public overloads. The returned
 * pointers point into the map or vector passed in, so they stay valid only while that container
 * lives unchanged.
 */
#include "projection/contract_lookup.h"

namespace mq::projection {
namespace {

// Only A to Z are folded; every other byte must match exactly, so "entity" equals "ENTITY" but
// non-ASCII letters are compared as they are.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <class Declaration>
std::vector<const Declaration*> for_target(const Graph::Map<Declaration>& declarations, TargetFormat target) {
  std::vector<const Declaration*> out;
  // Matches are kept in the map's iteration order; an empty result means no declaration targets
  // that format.
  for (const auto& [id, declaration] : declarations) {
    if (declaration.target_format == target) out.push_back(&declaration);
  }
  return out;
}

template <class Rule>
const Rule* first_rule(const std::vector<Rule>& rules, std::string_view kind, std::string_view name) {
  for (const Rule& rule : rules) {
    // The name must match exactly, the type only up to ASCII case; the first match in vector order
    // wins, and nullptr means none matched.
    if (rule.primitive_name == name && equals_ignoring_ascii_case(rule.primitive_type, kind)) return &rule;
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
  // "Entity" also matches a rule typed "entity" or "ENTITY".
  return first_rule(overrides, "Entity", name);
}

}  // namespace mq::projection
