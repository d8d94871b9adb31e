// The rules of one mapping, or the overrides of one projection, found by
// kind word and element name. A rule applies when its kind word equals the
// asked one ignoring ASCII case and its element name equals the asked name
// byte for byte; of several that apply, the first in the declaration's
// order wins. The rules are filed once under a keyed hash of the folded
// kind and the name, the earliest position of each key kept, so that an
// export asking for every element reads a few slots per element instead of
// every rule (8 bytes a slot, at most half full: 16 bytes a rule).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "graph/mapping.h"
#include "graph/position_index.h"
#include "support/table_probes.h"

namespace mq {

// The hash a rule of `kind` and `name` is filed under: the kind folded to
// ASCII lower case, so that kind words differing in case share it.
uint64_t contract_rule_hash(std::string_view kind, std::string_view name);

// Whether `rule` applies to `kind` and `name`, counted as one candidate
// compared.
bool contract_rule_applies(std::string_view rule_kind, std::string_view rule_name, std::string_view kind,
                           std::string_view name);

template <class Rule>
class ContractRules {
 public:
  // No declaration: nothing is found. `rules` outlive the index.
  explicit ContractRules(const std::vector<Rule>* rules = nullptr) : rules_(rules) {
    if (!rules_) return;
    index_.reserve(rules_->size());
    for (uint32_t p = 0; p < rules_->size(); ++p) {
      const Rule& rule = (*rules_)[p];
      index_.insert_first(contract_rule_hash(rule.primitive_type, rule.primitive_name), p,
                          [&](uint32_t q) { return applies(q, rule.primitive_type, rule.primitive_name); });
    }
  }

  // The first rule for `kind` and `name`; null when none.
  const Rule* find(std::string_view kind, std::string_view name) const {
    if (!rules_) return nullptr;
    auto at = index_.find(contract_rule_hash(kind, name), [&](uint32_t q) { return applies(q, kind, name); });
    return at ? &(*rules_)[*at] : nullptr;
  }

  const Rule* find_entity(std::string_view name) const { return find("Entity", name); }

 private:
  bool applies(uint32_t position, std::string_view kind, std::string_view name) const {
    const Rule& rule = (*rules_)[position];
    return contract_rule_applies(rule.primitive_type, rule.primitive_name, kind, name);
  }

  const std::vector<Rule>* rules_;
  PositionIndex index_;
};

using MappingRules = ContractRules<MappingRule>;
using ProjectionOverrides = ContractRules<ProjectionOverride>;

}  // namespace mq
