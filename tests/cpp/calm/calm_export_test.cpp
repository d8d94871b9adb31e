// The CALM export: the generated-at time, contract node types and keys,
// flow identifiers and the warning for a flow whose resource is missing.
#include "calm/calm_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/digests.h"
#include "support/json_write.h"
#include "support/time.h"
#include "units/unit_registry.h"

namespace mq::calm {
namespace {

// Sets SOURCE_DATE_EPOCH (or unsets it) for one scope.
class EpochScope {
 public:
  explicit EpochScope(std::optional<std::string> value) {
    if (const char* s = std::getenv("SOURCE_DATE_EPOCH")) saved_ = s;
    if (value) ::setenv("SOURCE_DATE_EPOCH", value->c_str(), 1);
    else ::unsetenv("SOURCE_DATE_EPOCH");
  }
  ~EpochScope() {
    if (saved_) ::setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
    else ::unsetenv("SOURCE_DATE_EPOCH");
  }

 private:
  std::optional<std::string> saved_;
};

class FixedClock {
 public:
  explicit FixedClock(const char* text) { set_fixed_clock_for_testing(*parse_rfc3339(text)); }
  ~FixedClock() { set_fixed_clock_for_testing(std::nullopt); }
};

TEST(CalmExport, GeneratedAtFromSourceDateEpoch) {
  FixedClock clock("2030-01-02T03:04:05.006Z");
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
  for (const auto& c : cases) {
    EpochScope scope(c.epoch);
    EXPECT_EQ(calm_generated_at(), c.text) << (c.epoch ? *c.epoch : "unset");
  }
}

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

const json::Value& node_named(const json::Value& doc, std::string_view name) {
  for (const auto& n : doc.find("nodes")->as_array())
    if (n.find("name")->as_string() == name) return n;
  static const json::Value none;
  return none;
}

TEST(CalmExport, ContractNodeTypesAndKeys) {
  Graph g;
  for (const char* name : {"Warehouse", "Site", "Plain"}) ASSERT_TRUE(g.add_entity(Entity(name, "default")));
  // Only the first CALM mapping counts; a KG mapping before it is ignored.
  ASSERT_TRUE(g.add_mapping(Mapping("kg", "default", TargetFormat::Kg,
                                    {{"Entity", "Plain", "x", json::Object{{"node_type", "resource"}}}})));
  ASSERT_TRUE(g.add_mapping(calm_mapping(
      {{"entity", "Warehouse", "x",
        json::Object{{"node_type", "Location"}, {"metadata", json::Object{{"qel:primitive", "Site"}, {"k", 1}}}}},
       {"Entity", "Site", "x", json::Object{{"node_type", "site"}, {"metadata", "not an object"}}}})));
  ASSERT_TRUE(g.add_mapping(Mapping("second", "default", TargetFormat::Calm,
                                    {{"Entity", "Plain", "x", json::Object{{"node_type", "constraint"}}}})));
  ASSERT_TRUE(g.add_projection(Projection("p", "default", TargetFormat::Calm,
                                          {{"ENTITY", "Warehouse", json::Object{{"k", 2}, {"owner", "ops"}}}})));
  auto doc = export_calm(g);
  ASSERT_TRUE(doc.has_value());
  const json::Value& warehouse = node_named(*doc, "Warehouse");
  EXPECT_EQ(*warehouse.find("node-type"), json::Value("location"));
  const json::Value& meta = *warehouse.find("metadata");
  EXPECT_EQ(*meta.find("qel:primitive"), json::Value("Site"));
  EXPECT_EQ(*meta.find("k"), json::Value(2));  // the projection comes last
  EXPECT_EQ(*meta.find("owner"), json::Value("ops"));
  EXPECT_EQ(*node_named(*doc, "Site").find("node-type"), json::Value("actor"));
  EXPECT_EQ(*node_named(*doc, "Plain").find("node-type"), json::Value("actor"));
}

TEST(CalmExport, FlowIdentifiersAndMappedRelationshipTypes) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  ASSERT_TRUE(g.add_entity(Entity("B", "default")));
  for (const char* r : {"Gold", "Silver", "Iron"}) ASSERT_TRUE(g.add_resource(Resource(r, unit_for_symbol("kg"), "default")));
  const Uuid a = *g.find_entity_by_name("A"), b = *g.find_entity_by_name("B");
  for (const char* r : {"Gold", "Gold", "Silver", "Iron"})
    ASSERT_TRUE(g.add_flow(Flow(*g.find_resource_by_name(r), a, b, *Decimal::parse("12.50"))));
  ASSERT_TRUE(g.add_mapping(calm_mapping({{"Flow", "Gold", "x", json::Object{{"relationship_type", "flow"}}},
                                          {"flow", "Silver", "x", json::Object{{"relationship_type", "Flow"}}},
                                          {"Flow", "Iron", "x", json::Object{{"relationship_type", 3}}}})));
  auto doc = export_calm(g);
  ASSERT_TRUE(doc.has_value());
  const json::Array& rels = doc->find("relationships")->as_array();
  ASSERT_EQ(rels.size(), 4u);
  const std::string gold = g.find_resource_by_name("Gold")->to_string();
  const std::string expected_id =
      "flow-" + hex_lower(sha256(gold + std::string(1, '\0') + a.to_string() + std::string(1, '\0') + b.to_string()));
  EXPECT_EQ(*rels[0].find("unique-id"), json::Value(expected_id));
  EXPECT_EQ(rels[0], rels[1]);  // identical flows, identical relationships, both written
  EXPECT_EQ(json::to_compact(*rels[0].find("relationship-type")),
            R"({"flow":{"quantity":"12.50","resource":")" + gold + R"("}})");
  EXPECT_EQ(*rels[2].find("relationship-type"), json::Value("Flow"));
  EXPECT_TRUE(rels[3].find("relationship-type")->is_object());
}

TEST(CalmExport, MissingResourceWarnsOnlyWithAMapping) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  const Uuid a = *g.find_entity_by_name("A");
  Flow f(new_uuid_v5(kNamespaceDns, "nowhere"), a, a, Decimal::from_i64(1));
  const std::string line = "Warning: Resource with ID " + f.resource_id.to_string() + " not found for flow " +
                           f.id.to_string() + ". Skipping mapping.\n";
  g.insert_unchecked(f);

  testing::internal::CaptureStderr();
  auto without = export_calm(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(without.has_value());

  ASSERT_TRUE(g.add_mapping(calm_mapping({})));
  testing::internal::CaptureStderr();
  auto with = export_calm(g);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  ASSERT_TRUE(with.has_value());
  const json::Array& rels = with->find("relationships")->as_array();
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_TRUE(rels[0].find("relationship-type")->find("flow"));
}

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
  const json::Array& rels = doc->find("relationships")->as_array();
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(json::to_compact(rels[0]), R"({"parties":{"destination":"t1","source":")" + id +
                                           R"("},"relationship-type":"depends","unique-id":"assoc-)" + id + R"(-t1"})");
  EXPECT_EQ(rels[0], rels[1]);
}

}  // namespace
}  // namespace mq::calm
