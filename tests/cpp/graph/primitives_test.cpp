/*
 * Checks the basic graph records: which identifiers come from namespace and name and which are
 * fresh on each construction, attribute replacement and copy independence, the JSON form of an
 * entity, pattern regex validation with compilation deferred to the first match, and the order in
 * which metric validation reports its first fault.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "graph/elements.h"
#include "graph/metric.h"
#include "graph/pattern.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

TEST(Primitives, Identifiers) {
  Uuid r = concept_id("default", "Cash"), a = concept_id("default", "A"), b = concept_id("default", "B");
  Flow f1(r, a, b, Decimal::from_u64(1));
  Flow f2(r, a, b, Decimal::from_u64(1));
  EXPECT_NE(f1.id, f2.id);
  // The high nibble of byte 6 is the UUID version; 4 marks a random identifier, which is why two
  // flows with equal fields still differ.
  EXPECT_EQ(f1.id.bytes[6] >> 4, 4);
  EXPECT_EQ(f1.ns, "default");
  EXPECT_NE(ResourceInstance(r, a, "x").id, ResourceInstance(r, a, "x").id);
  // Named concepts take an identifier derived from namespace and name, so equal constructions
  // agree and the expected string stays fixed.
  EXPECT_EQ(Entity("Warehouse", "default").id.to_string(), "07342664-9f2f-5afc-8222-ce5de9c154bf");
  EXPECT_EQ(Entity("Warehouse", "default").id, Entity("Warehouse", "default").id);
  EXPECT_EQ(Instance("alice", "Customer", "default").id.to_string(), "b3ffcdb3-0342-56b1-8037-18ab8be0dbec");
  EXPECT_EQ(Role("Buyer", "shop").id, concept_id("shop", "Buyer"));
  EXPECT_EQ(Resource("Cash", unit_for_symbol("USD"), "shop").id, concept_id("shop", "Cash"));
  EXPECT_EQ(Relation("r", "shop", a, "p", b).id, concept_id("shop", "r"));
}

TEST(Primitives, AttributesReplaceAndCopiesAreIndependent) {
  Entity e("Shop", "default");
  e.set_attribute("k", json::Value(1));
  e.set_attribute("k", json::Value(2));
  Entity copy = e;
  copy.set_attribute("k", json::Value(3));
  EXPECT_EQ(e.attributes.size(), 1u);
  EXPECT_EQ(e.attributes.at("k"), json::Value(2));
  Instance alice("alice", "Customer", "default");
  Uuid before = alice.id;
  alice.set_field("name", json::Value("Alice"));
  // An instance's identifier does not follow its field values.
  EXPECT_EQ(alice.id, before);
}

TEST(Primitives, EntityJson) {
  Entity e("Shop", "default");
  e.version = SemanticVersion{1, 2, 3};
  e.changes = {"renamed"};
  // Keys come out in alphabetical order, and an unset replaces field is written as null.
  EXPECT_EQ(json::to_compact(e.to_json()),
            R"({"attributes":{},"changes":["renamed"],"id":")" + e.id.to_string() +
                R"(","name":"Shop","namespace":"default","replaces":null,"version":{"major":1,"minor":2,"patch":3}})");
}

TEST(Pattern, ValidatesAtConstructionAndSearches) {
  auto bad = Pattern::create("Broken", "default", "(abc");
  ASSERT_FALSE(bad);
  // rfind from position 0 checks that the message starts with this prefix.
  EXPECT_EQ(bad.error().message().rfind("Invalid regex for pattern 'Broken': ", 0), 0u) << bad.error().message();
  auto p = Pattern::create("B", "default", "b");
  ASSERT_TRUE(p);
  // Compilation waits for the first match: a copy taken before it stays uncompiled and compiles on
  // its own use, while a copy taken after carries the compiled state.
  EXPECT_FALSE(p->is_compiled());
  EXPECT_EQ(p->id(), concept_id("default", "B"));
  Pattern fresh_copy = *p;
  EXPECT_TRUE(*p->is_match("abc"));
  EXPECT_TRUE(p->is_compiled());
  EXPECT_FALSE(fresh_copy.is_compiled());
  EXPECT_TRUE(*fresh_copy.is_match("abc"));
  EXPECT_FALSE(*fresh_copy.is_match("xyz"));
  Pattern filled_copy = *p;
  EXPECT_TRUE(filled_copy.is_compiled());
  // Matching searches within the text, so "b" is found in "abc", but the anchored form needs the
  // whole text to be "b".
  auto anchored = Pattern::create("A", "default", "^b$");
  EXPECT_FALSE(*anchored->is_match("abc"));
}

TEST(Pattern, ConcurrentFirstMatchesCompileOnce) {
  Pattern p = *Pattern::create("Sku", "default", "^[A-Z]{3}-[0-9]+$");
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Only odd k gives a matching text, so each thread adds 50 and eight threads give 400.
      for (int k = 0; k < 100; ++k) hits += *p.is_match(k % 2 ? "ABC-12" : "abc") ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 400);
}

TEST(Metric, ValidationOrder) {
  auto metric = [] { return Metric("m", "default", Expression::literal(json::Value(1))); };
  struct Row { Metric m; const char* error; };
  std::vector<Row> rows;
  {
    Metric m = metric();
    // A mix of space, tab and no-break space counts as empty; severity without a threshold is also
    // set here, so the expected message shows the unit is checked first.
    m.unit = " \t\u00a0";
    m.severity = MetricSeverity::Error;
    rows.push_back({std::move(m), "Metric 'm': `unit` must not be empty or whitespace-only."});
  }
  {
    Metric m = metric();
    m.unit = "kg";
    m.severity = MetricSeverity::Critical;
    // Both a severity fault and a negative refresh are present; severity is reported first.
    m.refresh_interval = Duration::from_seconds(-1);
    rows.push_back({std::move(m), "Metric 'm': `severity` requires a `threshold` to compare against."});
  }
  {
    Metric m = metric();
    // With both durations negative, refresh_interval is reported before window.
    m.refresh_interval = Duration::from_seconds(-5);
    m.window = Duration::from_seconds(-5);
    rows.push_back({std::move(m), "Metric 'm': refresh_interval must not be negative."});
  }
  {
    Metric m = metric();
    m.window = Duration::from_seconds(-1);
    rows.push_back({std::move(m), "Metric 'm': window must not be negative."});
  }
  for (const Row& r : rows) {
    auto s = r.m.validate();
    ASSERT_FALSE(s) << r.error;
    EXPECT_EQ(s.error().message(), r.error);
  }
  Metric ok = metric();
  // An empty unit fails as a whitespace-only one does.
  ok.unit = "";
  EXPECT_FALSE(ok.validate());
  ok.unit = "kg";
  ok.severity = MetricSeverity::Info;
  ok.threshold = Decimal::from_u64(3);
  // A zero window passes; only negative durations fail.
  ok.window = Duration::from_seconds(0);
  EXPECT_TRUE(ok.validate());
  EXPECT_EQ(metric_severity_name(MetricSeverity::Critical), "Critical");
}

}  // namespace
}  // namespace mq
