// The CALM export: the generated-at time, contract node types and keys,
// flow identifiers and the warning for a flow whose resource is missing.
#include "calm/calm_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json_member.h"
#include "support/ascii.h"
#include "support/digests.h"
#include "support/json_write.h"
#include "support/time.h"
#include "support/work_tally.h"
#include "units/unit_registry.h"

namespace mq::calm {
namespace {

// Sets SOURCE_DATE_EPOCH (or unsets it) for one scope.
class EpochScope {
 public:
  // Reads the current value before changing it so the destructor can put it back. An engaged but
  // empty value sets the variable to the empty string, which is not the same as leaving it unset.
  explicit EpochScope(std::optional<std::string> value) {
    if (const char* s = std::getenv("SOURCE_DATE_EPOCH")) saved_ = s;
    if (value) ::setenv("SOURCE_DATE_EPOCH", value->c_str(), 1);
    else ::unsetenv("SOURCE_DATE_EPOCH");
  }
  // Restores what the constructor found and unsets the variable when there was none, so one case's
  // value never reaches the next case or a later test.
  ~EpochScope() {
    if (saved_) ::setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
    else ::unsetenv("SOURCE_DATE_EPOCH");
  }

 private:
  // Empty when SOURCE_DATE_EPOCH was unset at construction.
  std::optional<std::string> saved_;
};

// Pins the clock the export reads for the current time while in scope. The parse result is
// dereferenced, so the text must be valid RFC 3339.
class FixedClock {
 public:
  explicit FixedClock(const char* text) { set_fixed_clock_for_testing(*parse_rfc3339(text)); }
  ~FixedClock() { set_fixed_clock_for_testing(std::nullopt); }
};

// The epoch is used only when it is an optionally signed run of decimal digits that fits 64 signed
// bits and whose date has a four-digit year. The result is then whole seconds with no fraction.
// Any other text, such as surrounding spaces, an exponent, an empty value or a bare sign, falls
// back to the clock.
TEST(CalmExport, GeneratedAtFromSourceDateEpoch) {
  FixedClock clock("2030-01-02T03:04:05.006Z");
  // The pinned clock as the export writes it: the milliseconds are kept and Z becomes +00:00.
  const std::string now = "2030-01-02T03:04:05.006+00:00";
  const struct {
    std::optional<std::string> epoch;
    std::string text;
  } cases[] = {
      {"0", "1970-01-01T00:00:00+00:00"},
      {"+5", "1970-01-01T00:00:05+00:00"},
      {"-1", "1969-12-31T23:59:59+00:00"},
      {"1700000000", "2023-11-14T22:13:20+00:00"},
      {" 5", now},
      {"5 ", now},
      {"1e3", now},
      {"", now},
      {"+", now},
      {"9223372036854775808", now},  // 2^63: beyond 64 signed bits
      {"9223372036854775807", now},  // in range, but no date names it
      {"253402300799", "9999-12-31T23:59:59+00:00"},
      {"253402300800", now},  // year 10000: not RFC 3339
      {"-62167219200", "0000-01-01T00:00:00+00:00"},
      {"-62167219201", now},  // year -1
      {std::nullopt, now},
  };
  // Uses a fresh scope for each case, so the variable is restored after each one. The streamed
  // text names the failing epoch, or "unset" for the absent one.
  for (const auto& c : cases) {
    EpochScope scope(c.epoch);
    EXPECT_EQ(calm_generated_at(), c.text) << (c.epoch ? *c.epoch : "unset");
  }
}

// With no epoch, the clock's fraction keeps the digits it was given, trailing zeros included:
// none, six or nine digits, never padded or cut to a fixed width.
TEST(CalmExport, FractionDigitsOfTheCurrentTime) {
  EpochScope scope(std::nullopt);
  const struct {
    const char* clock;
    const char* text;
  } cases[] = {
      {"2030-01-02T03:04:05Z", "2030-01-02T03:04:05+00:00"},
      {"2030-01-02T03:04:05.000120Z", "2030-01-02T03:04:05.000120+00:00"},
      {"2030-01-02T03:04:05.000000007Z", "2030-01-02T03:04:05.000000007+00:00"},
  };
  for (const auto& c : cases) {
    FixedClock clock(c.clock);
    EXPECT_EQ(calm_generated_at(), c.text);
  }
}

Mapping calm_mapping(std::vector<MappingRule> rules) {
  return Mapping("m", "default", TargetFormat::Calm, std::move(rules));
}

using test::json_member;

// The node named `name`; none fails the test and reads as null.
const json::Value& node_named(const json::Value& doc, std::string_view name) {
  // Only a node whose "name" is a string equal to the asked name matches. Nodes without a name, or
  // with a non-string one, are passed over.
  for (const auto& n : json_member(doc, "nodes").as_array())
    if (const json::Value* n_name = n.find("name"); n_name && n_name->is_string() && n_name->as_string() == name)
      return n;
  ADD_FAILURE() << "no node named " << name;
  // A function-local static, so the reference returned on failure outlives the call.
  static const json::Value none;
  return none;
}

TEST(CalmExport, ContractNodeTypesAndKeys) {
  Graph g;
  // Each of the three entities takes one path: a rule whose kind differs in case, a rule with a
  // node type that is not kept, and no rule in the first CALM mapping.
  for (const char* name : {"Warehouse", "Site", "Plain"}) ASSERT_TRUE(g.add_entity(Entity(name, "default")));
  // Only the first CALM mapping counts; a KG mapping before it is ignored.
  ASSERT_TRUE(g.add_mapping(Mapping("kg", "default", TargetFormat::Kg,
                                    {{"Entity", "Plain", "x", json::Object{{"node_type", "resource"}}}})));
  // The rule kind "entity" still applies to Warehouse, so kinds match without regard to case. The
  // Site rule's node type "site" and its non-object metadata test what the export keeps.
  ASSERT_TRUE(g.add_mapping(calm_mapping(
      {{"entity", "Warehouse", "x",
        json::Object{{"node_type", "Location"}, {"metadata", json::Object{{"qel:primitive", "Site"}, {"k", 1}}}}},
       {"Entity", "Site", "x", json::Object{{"node_type", "site"}, {"metadata", "not an object"}}}})));
  // A second CALM mapping with a rule for Plain. Only the first CALM mapping counts, so Plain
  // still comes out as an actor.
  ASSERT_TRUE(g.add_mapping(Mapping("second", "default", TargetFormat::Calm,
                                    {{"Entity", "Plain", "x", json::Object{{"node_type", "constraint"}}}})));
  // The capitalised kind word still reaches Warehouse. The projection's metadata is laid over the
  // rule's, so its k replaces the rule's 1 and owner is added.
  ASSERT_TRUE(g.add_projection(Projection("p", "default", TargetFormat::Calm,
                                          {{"ENTITY", "Warehouse", json::Object{{"k", 2}, {"owner", "ops"}}}})));
  auto doc = export_calm(g);
  ASSERT_TRUE(doc.has_value());
  const json::Value& warehouse = node_named(*doc, "Warehouse");
  // The node type is written in lower case: the rule's "Location" becomes "location".
  EXPECT_EQ(json_member(warehouse, "node-type"), json::Value("location"));
  const json::Value& meta = json_member(warehouse, "metadata");
  EXPECT_EQ(json_member(meta, "qel:primitive"), json::Value("Site"));
  EXPECT_EQ(json_member(meta, "k"), json::Value(2));  // the projection comes last
  EXPECT_EQ(json_member(meta, "owner"), json::Value("ops"));
  // "site" is not kept as a node type, and Plain has no applying rule, so both fall back to
  // "actor".
  EXPECT_EQ(json_member(node_named(*doc, "Site"), "node-type"), json::Value("actor"));
  EXPECT_EQ(json_member(node_named(*doc, "Plain"), "node-type"), json::Value("actor"));
}

TEST(CalmExport, FlowIdentifiersAndMappedRelationshipTypes) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  ASSERT_TRUE(g.add_entity(Entity("B", "default")));
  for (const char* r : {"Gold", "Silver", "Iron"}) ASSERT_TRUE(g.add_resource(Resource(r, unit_for_symbol("kg"), "default")));
  const Uuid a = *g.find_entity_by_name("A"), b = *g.find_entity_by_name("B");
  for (const char* r : {"Gold", "Gold", "Silver", "Iron"})
    ASSERT_TRUE(g.add_flow(Flow(*g.find_resource_by_name(r), a, b, *Decimal::parse("12.50"))));
  // These rules show how relationship_type is read. Exactly "flow" gives the flow object. Another
  // string, here "Flow", is written as it is. A non-string, such as 3, leaves the default flow
  // object. The Silver rule's kind "flow" still applies because kinds match without regard to
  // case.
  ASSERT_TRUE(g.add_mapping(calm_mapping({{"Flow", "Gold", "x", json::Object{{"relationship_type", "flow"}}},
                                          {"flow", "Silver", "x", json::Object{{"relationship_type", "Flow"}}},
                                          {"Flow", "Iron", "x", json::Object{{"relationship_type", 3}}}})));
  auto doc = export_calm(g);
  ASSERT_TRUE(doc.has_value());
  const json::Array& rels = json_member(*doc, "relationships").as_array();
  ASSERT_EQ(rels.size(), 4u);
  const std::string gold = g.find_resource_by_name("Gold")->to_string();
  // The id hashes the resource id and both party ids, joined by NUL bytes. The flow's own id and
  // its quantity are not part of it, so the two Gold flows share one id.
  const std::string expected_id =
      "flow-" + hex_lower(sha256(gold + std::string(1, '\0') + a.to_string() + std::string(1, '\0') + b.to_string()));
  EXPECT_EQ(json_member(rels[0], "unique-id"), json::Value(expected_id));
  EXPECT_EQ(rels[0], rels[1]);  // identical flows, identical relationships, both written
  // The default relationship type nests the quantity as text, keeping its trailing zero, next to
  // the resource id.
  EXPECT_EQ(json::to_compact(json_member(rels[0], "relationship-type")),
            R"({"flow":{"quantity":"12.50","resource":")" + gold + R"("}})");
  EXPECT_EQ(json_member(rels[2], "relationship-type"), json::Value("Flow"));
  EXPECT_TRUE(json_member(rels[3], "relationship-type").is_object());
}

TEST(CalmExport, MissingResourceWarnsOnlyWithAMapping) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  const Uuid a = *g.find_entity_by_name("A");
  // The resource id is a name-based uuid that no resource in the graph carries.
  Flow f(new_uuid_v5(kNamespaceDns, "nowhere"), a, a, Decimal::from_i64(1));
  const std::string line = "Warning: Resource with ID " + f.resource_id.to_string() + " not found for flow " +
                           f.id.to_string() + ". Skipping mapping.\n";
  // Put in through insert_unchecked rather than add_flow, leaving a flow whose resource the graph
  // lacks.
  g.insert_unchecked(f);

  testing::internal::CaptureStderr();
  // With no CALM mapping, the missing resource goes unreported.
  auto without = export_calm(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(without.has_value());

  // Even an empty CALM mapping is enough to print the warning once. The flow is still exported
  // with the default flow type.
  ASSERT_TRUE(g.add_mapping(calm_mapping({})));
  testing::internal::CaptureStderr();
  auto with = export_calm(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  ASSERT_TRUE(with.has_value());
  const json::Array& rels = json_member(*with, "relationships").as_array();
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_TRUE(json_member(rels[0], "relationship-type").find("flow"));
}

// Of the four entries, only objects with a string target give a relationship. The numeric target
// and the bare string are skipped, and the repeated entry is written twice, not merged.
TEST(CalmExport, AssociationsFromTheAttributeList) {
  Graph g;
  Entity a("A", "default");
  a.set_attribute("associations", json::Array{json::Object{{"target", "t1"}, {"type", "depends"}},
                                              json::Object{{"target", 5}, {"type", "x"}}, json::Value("junk"),
                                              json::Object{{"target", "t1"}, {"type", "depends"}}});
  const std::string id = a.id.to_string();
  ASSERT_TRUE(g.add_entity(std::move(a)));
  auto doc = export_calm(g);
  ASSERT_TRUE(doc.has_value());
  const json::Array& rels = json_member(*doc, "relationships").as_array();
  ASSERT_EQ(rels.size(), 2u);
  // The id is "assoc-" plus the entity id and the target, joined by hyphens. At each level, the
  // compact text lists its keys in alphabetical order.
  EXPECT_EQ(json::to_compact(rels[0]), R"({"parties":{"destination":"t1","source":")" + id +
                                           R"("},"relationship-type":"depends","unique-id":"assoc-)" + id + R"(-t1"})");
  EXPECT_EQ(rels[0], rels[1]);
}

// The walk over a declaration's list that finding rules by key replaced:
// the first rule that applies.
template <class Rule>
const Rule* first_applying(const std::vector<Rule>& rules, std::string_view kind, std::string_view name) {
  // Names are compared exactly and kind words without ASCII case, and the earliest rule in the
  // list wins. With ("ENTITY", "A") before ("Entity", "A"), the first one is returned.
  for (const Rule& rule : rules)
    if (rule.primitive_name == name && ascii_iequal(rule.primitive_type, kind)) return &rule;
  return nullptr;
}

// Entities, resources and flows over a few names, under a CALM mapping and
// a CALM projection whose rules repeat keys in other cases of the kind word.
struct DrawnContracts {
  std::vector<std::string> entities, resources;
  std::vector<std::pair<size_t, size_t>> flows;  // resource, entity (a resource past the end is missing)
  std::vector<MappingRule> rules;
  std::vector<ProjectionOverride> overrides;
  // Whether the graph gets the CALM mapping and the CALM projection at all.
  bool mapping = true, projection = true;

  // Builds the drawn model with whichever lists are passed, so the same elements can be exported
  // under the drawn lists and under the cut ones.
  Graph graph(const std::vector<MappingRule>& rules_now, const std::vector<ProjectionOverride>& overrides_now) const {
    Graph g;
    for (const std::string& e : entities) EXPECT_TRUE(g.add_entity(Entity(e, "default")));
    std::vector<Uuid> ids;
    for (const std::string& r : resources) {
      Resource res(r, unit_for_symbol("kg"), "default");
      ids.push_back(res.id);
      EXPECT_TRUE(g.add_resource(std::move(res)));
    }
    for (const auto& [r, e] : flows) {
      const Uuid entity = *g.find_entity_by_name(entities[e]);
      // An index one past the last resource stands for a resource the graph never gets.
      const Uuid resource = r < ids.size() ? ids[r] : new_uuid_v5(kNamespaceDns, "missing");
      Flow f(resource, entity, entity, Decimal::from_i64(static_cast<int64_t>(r + 1)));
      f.id = new_uuid_v5(kNamespaceDns, "flow " + std::to_string(g.flows().size()));  // the same in both graphs
      g.insert_unchecked(std::move(f));
    }
    if (mapping) EXPECT_TRUE(g.add_mapping(calm_mapping(rules_now)));
    if (projection) EXPECT_TRUE(g.add_projection(Projection("p", "default", TargetFormat::Calm, overrides_now)));
    return g;
  }
};

// Captures stderr around the export so the warnings can be compared. A failed export records a
// test failure and returns the empty string.
std::string exported(const Graph& g, std::string& warnings) {
  testing::internal::CaptureStderr();
  auto doc = export_calm(g);
  warnings = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(doc.has_value());
  return doc ? json::to_compact(*doc) : "";
}

// Each drawn model is exported twice: as drawn, and with its lists cut to
// the rules the first-match walk picks for its elements, where no key
// repeats and so no choice between rules (nor any folding of case) is left
// to make. Both documents
// and their warnings must agree byte for byte.
TEST(CalmExport, RulesFoundByKeyAgreeWithTheFirstMatchWalk) {
  // A fixed epoch makes the generated-at time equal in both exports.
  EpochScope epoch("0");
  // Includes names that differ only in case, one with a space and one non-ASCII, to exercise exact
  // name matching.
  const std::vector<std::string> names = {"A", "a", "B", "Order Line", "\xc3\xa9"};
  // The Entity and Flow kind words in three cases each, plus Resource, which the cut lists never
  // take a rule under.
  const std::vector<std::string> kinds = {"Entity", "entity", "ENTITY", "Flow", "flow", "FLOW", "Resource"};
  const std::vector<json::Value> node_types = {json::Value("location"), json::Value("Resource"), json::Value("site"),
                                               json::Value(5)};
  // A fixed seed makes each round repeatable, so a reported round number points at one drawn
  // model.
  std::mt19937 rng(7202);
  for (int round = 0; round < 150; ++round) {
    DrawnContracts d;
    std::vector<std::string> pool = names;
    std::shuffle(pool.begin(), pool.end(), rng);
    // One to three distinct entities, then zero to two distinct resources from a fresh shuffle.
    d.entities.assign(pool.begin(), pool.begin() + 1 + rng() % 3);
    std::shuffle(pool.begin(), pool.end(), rng);
    d.resources.assign(pool.begin(), pool.begin() + rng() % 3);
    // Zero to three flows. A resource index equal to the resource count draws a missing resource,
    // whose warning both exports must print alike.
    for (size_t i = rng() % 4; i > 0; --i) d.flows.emplace_back(rng() % (d.resources.size() + 1), rng() % d.entities.size());
    d.mapping = rng() % 4 != 0;
    d.projection = rng() % 4 != 0;
    // Up to eleven rules. Each is tagged with its position in its metadata and, two times in
    // three, in its relationship type, so the output shows which rule applied.
    for (size_t i = rng() % 12; i > 0; --i) {
      const std::string marker = std::to_string(d.rules.size());
      d.rules.push_back({kinds[rng() % kinds.size()], names[rng() % names.size()], "x",
                         json::Object{{"node_type", node_types[rng() % node_types.size()]},
                                      {"metadata", json::Object{{"rule", marker}}},
                                      {"relationship_type", rng() % 3 ? json::Value("Type" + marker) : json::Value("flow")}}});
    }
    for (size_t i = rng() % 8; i > 0; --i)
      d.overrides.push_back({kinds[rng() % kinds.size()], names[rng() % names.size()],
                             json::Object{{"override", std::to_string(d.overrides.size())}}});

    // The picked rules under the kind word as the export asks for it, so
    // that the cut lists need no folding of case either.
    std::vector<MappingRule> picked_rules;
    std::vector<ProjectionOverride> picked_overrides;
    for (const std::string& e : d.entities) {
      if (const MappingRule* r = first_applying(d.rules, "Entity", e)) {
        picked_rules.push_back(*r);
        picked_rules.back().primitive_type = "Entity";
      }
      if (const ProjectionOverride* o = first_applying(d.overrides, "Entity", e)) {
        picked_overrides.push_back(*o);
        picked_overrides.back().primitive_type = "Entity";
      }
    }
    // Each resource takes the first Flow rule under its name, so the cut list holds at most one
    // Flow rule per resource.
    for (const std::string& r : d.resources)
      if (const MappingRule* rule = first_applying(d.rules, "Flow", r)) {
        picked_rules.push_back(*rule);
        picked_rules.back().primitive_type = "Flow";
      }

    std::string drawn_warnings, picked_warnings;
    const std::string drawn = exported(d.graph(d.rules, d.overrides), drawn_warnings);
    const std::string picked = exported(d.graph(picked_rules, picked_overrides), picked_warnings);
    ASSERT_EQ(drawn, picked) << "round " << round;
    ASSERT_EQ(drawn_warnings, picked_warnings) << "round " << round;
  }
}

// Candidates compared to find the rules of n entities and n flows and the
// overrides of the n entities, each list in reverse order: the walk over
// the lists compared n per element.
uint64_t candidates_exporting(size_t n) {
  Graph g;
  std::vector<MappingRule> rules;
  std::vector<ProjectionOverride> overrides;
  // Each index adds one entity with an Entity rule and an override, and one resource with a Flow
  // rule and one flow over it.
  for (size_t i = 0; i < n; ++i) {
    const std::string e = "E" + std::to_string(i), r = "R" + std::to_string(i);
    EXPECT_TRUE(g.add_entity(Entity(e, "default")));
    Resource res(r, unit_for_symbol("kg"), "default");
    const Uuid rid = res.id;
    EXPECT_TRUE(g.add_resource(std::move(res)));
    const Uuid eid = *g.find_entity_by_name(e);
    EXPECT_TRUE(g.add_flow(Flow(rid, eid, eid, Decimal::from_i64(1))));
    rules.push_back({"Entity", e, "x", json::Object{{"node_type", "location"}}});
    rules.push_back({"Flow", r, "x", json::Object{{"relationship_type", "moves"}}});
    overrides.push_back({"Entity", e, json::Object{{"k", 1}}});
  }
  // Reversed, so the rules and overrides for the first elements sit at the end of their lists.
  std::reverse(rules.begin(), rules.end());
  std::reverse(overrides.begin(), overrides.end());
  EXPECT_TRUE(g.add_mapping(calm_mapping(std::move(rules))));
  EXPECT_TRUE(g.add_projection(Projection("p", "default", TargetFormat::Calm, std::move(overrides))));
  WorkTally work;
  // Counting starts here, so building the graph is left out.
  WorkTally::Tally tally(work);
  auto doc = export_calm(g);
  EXPECT_TRUE(doc.has_value());
  // E0's rule is last in the reversed list, and its node type shows the rule was still found.
  EXPECT_EQ(json_member(node_named(*doc, "E0"), "node-type"), json::Value("location"));
  return work.candidates;
}

TEST(CalmExport, RuleLookupWorkGrowsWithTheRules) {
  // Quadrupling n would make a walk comparing n per element do about sixteen times the work. The
  // bound of four and a half times allows linear growth with some slack, and small above zero
  // shows the tally counts at all.
  const uint64_t small = candidates_exporting(500), large = candidates_exporting(2000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::calm
