// The rules of a declaration found by kind word and element name: the rule
// by cases, the index held to the first-match walk over the list on drawn
// rules, and the work of a lookup held as the rules grow.
#include "graph/contract_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/ascii.h"
#include "support/work_tally.h"

namespace mq {
namespace {

ProjectionOverride override_of(std::string kind, std::string name, std::string marker) {
  ProjectionOverride o{std::move(kind), std::move(name), {}};
  o.fields.insert_or_assign("marker", json::Value(std::move(marker)));
  return o;
}

TEST(ContractRules, KindIgnoresAsciiCaseNameIsExactFirstWins) {
  std::vector<ProjectionOverride> overrides = {
      override_of("Resource", "Order", "resource"), override_of("entity", "Order", "first"),
      override_of("ENTITY", "Order", "second"),     override_of("Entity", "order", "lower"),
  };
  const ProjectionOverrides index(&overrides);
  const ProjectionOverride* found = index.find_entity("Order");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->fields.at("marker").as_string(), "first");
  ASSERT_NE(index.find_entity("order"), nullptr);
  EXPECT_EQ(index.find_entity("order")->fields.at("marker").as_string(), "lower");
  EXPECT_EQ(index.find_entity("ORDER"), nullptr);
  ASSERT_NE(index.find("rEsOuRcE", "Order"), nullptr);
  EXPECT_EQ(index.find("rEsOuRcE", "Order")->fields.at("marker").as_string(), "resource");
  EXPECT_EQ(index.find("Entit", "Order"), nullptr);

  std::vector<MappingRule> rules = {{"Flow", "Ship", "edge", {}}, {"flow", "Ship", "node", {}}};
  const MappingRules mapping(&rules);
  ASSERT_NE(mapping.find("FLOW", "Ship"), nullptr);
  EXPECT_EQ(mapping.find("FLOW", "Ship")->target_type, "edge");
  EXPECT_EQ(mapping.find("Flow", "ship"), nullptr);

  EXPECT_EQ(MappingRules().find("Flow", "Ship"), nullptr);  // no declaration
  const std::vector<MappingRule> none;
  EXPECT_EQ(MappingRules(&none).find("Flow", "Ship"), nullptr);
}

// The walk the index replaces: the first rule of the list that applies.
const MappingRule* first_applying(const std::vector<MappingRule>& rules, std::string_view kind, std::string_view name) {
  for (const MappingRule& rule : rules)
    if (rule.primitive_name == name && ascii_iequal(rule.primitive_type, kind)) return &rule;
  return nullptr;
}

// Kinds differing in case only, one a prefix of another, a non-ASCII one
// that ASCII folding leaves alone; names that repeat, differ in case, are
// empty or hold bytes a hash mix could confuse.
TEST(ContractRules, DrawnRulesAgreeWithTheFirstMatchWalk) {
  const std::vector<std::string> kinds = {"Entity", "entity", "ENTITY", "EnTiTy", "Entit", "Flow", "flow", "FLOW",
                                          "Resource", "", "\xc3\x89ntity"};
  const std::vector<std::string> names = {"A", "a", "B", "", "A B", "A\0B", "AB", "\xc3\xa9", "Order Line", "x"};
  std::mt19937 rng(202);
  for (int round = 0; round < 300; ++round) {
    std::vector<MappingRule> rules;
    for (size_t i = rng() % 24; i > 0; --i)
      rules.push_back({kinds[rng() % kinds.size()], names[rng() % names.size()], std::to_string(rules.size()), {}});
    const MappingRules index(&rules);
    for (const std::string& kind : kinds)
      for (const std::string& name : names)
        ASSERT_EQ(index.find(kind, name), first_applying(rules, kind, name))
            << "round " << round << " kind '" << kind << "' name '" << name << "'";
  }
}

// Candidates compared to find each of n rules once: a walk over the list
// compares n per lookup.
uint64_t candidates_finding_each(size_t n) {
  std::vector<MappingRule> rules;
  for (size_t i = 0; i < n; ++i) rules.push_back({i % 2 ? "Entity" : "flow", "E" + std::to_string(i), "x", {}});
  WorkTally work;
  WorkTally::Tally tally(work);
  const MappingRules index(&rules);
  for (size_t i = n; i-- > 0;) EXPECT_EQ(index.find(i % 2 ? "ENTITY" : "Flow", "E" + std::to_string(i)), &rules[i]);
  return work.candidates;
}

TEST(ContractRules, LookupWorkGrowsWithTheRules) {
  const uint64_t small = candidates_finding_each(2000), large = candidates_finding_each(8000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq
