// Graph building from source: phases, name resolution, units and the
// messages of every failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "parser/ast_to_graph.h"
#include "parser/build/profiles.h"
#include "parser/source_parser.h"
#include "policy/expression_json.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq::ast {
namespace {

// Builds the graph and records a non-fatal failure carrying the source and the error text when the
// build fails. It then returns an empty Graph, so the caller's later count or lookup assertions
// fail instead of dereferencing a missing value.
Graph built(std::string_view source) {
  auto g = parse_to_graph(source);
  EXPECT_TRUE(g.has_value()) << source << "\n" << (g ? "" : g.error().message());
  return g ? std::move(*g) : Graph{};
}

// How many elements of each kind a graph holds, as one line to compare.
std::string element_counts(const Graph& g) {
  // All twelve counts are joined in one fixed order, so a single ASSERT_EQ compares every kind at
  // once and a mismatch prints them all side by side.
  std::ostringstream out;
  out << "entities " << g.entity_count() << ", resources " << g.resource_count() << ", flows " << g.flow_count()
      << ", roles " << g.role_count() << ", relations " << g.relation_count() << ", patterns " << g.pattern_count()
      << ", policies " << g.policies().size() << ", metrics " << g.metrics().size() << ", concept changes "
      << g.concept_changes().size() << ", mappings " << g.mappings().size() << ", projections "
      << g.projections().size() << ", instances " << g.entity_instances().size();
  return out.str();
}

// Success is reported as the text "<built>", so one EXPECT_EQ can assert either that a source
// builds or the exact failure it gives.
std::string error_of(std::string_view source) {
  auto g = parse_to_graph(source);
  return g ? std::string("<built>") : g.error().message();
}

// The flow line comes before the entities it names. "Buyer" is bound to "Warehouse" twice. The
// three resources carry a known unit, no unit, and an unrecognised symbol. None of this, nor the
// closing cell line, may stop the build.
constexpr const char* kSupplyChain = R"(
flow "Steel" from "Factory" to "Warehouse" quantity 250.5
entity "Warehouse" v1.2.0 @replaces "Depot" v1.0.0 @changes ["renamed"]
entity "Factory" in plants
resource "Steel" kg
resource "Widgets"
resource "Gizmos" crates
role "Supplier"
role "Buyer"
relation "Supplies" subject: "Supplier" predicate: "supplies" object: "Buyer" via: flow "Steel"
role_binding "Buyer" for "Warehouse"
role_binding "Buyer" for "Warehouse"
instance w1 of "Warehouse" { capacity: 100, load: 5 "kg", opened: "2024-01-01T00:00:00Z", zone: north }
pattern "Sku" matches "^[A-Z]+$"
policy Positive per Derivation Permission priority 3 @rationale "why" @tags ["a"] as: forall f in flows: (f.quantity > 0)
metric "throughput" as: sum(flows.quantity) @unit "kg" @threshold 10 @severity "warning" @window 1 "hours"
ConceptChange "Rename" @from_version v1.0.0 @to_version v2.0.0 @migration_policy auto
Mapping "m" for calm { Entity "Warehouse" -> node { label: "W" } }
Projection "p" for kg { Entity "Warehouse" { label: "WH" } }
cell "ignored"
)";

TEST(AstToGraph, BuildsEveryElementWithItsIdentifiers) {
  Graph g = built(kSupplyChain);
  // The totals show that neither the repeated role binding nor the closing cell line adds an
  // element.
  ASSERT_EQ(element_counts(g),
            "entities 2, resources 3, flows 1, roles 2, relations 1, patterns 1, policies 1, metrics 1, "
            "concept changes 1, mappings 1, projections 1, instances 1");

  auto warehouse = g.find_entity_by_name("Warehouse");
  ASSERT_TRUE(warehouse);
  // Entity identifiers come from namespace and name, as the concept_id checks further down show,
  // so this fixed text pins that derivation for ("default", "Warehouse").
  EXPECT_EQ(warehouse->to_string(), "07342664-9f2f-5afc-8222-ce5de9c154bf");
  const Entity* w = g.get_entity(*warehouse);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->version);
  EXPECT_EQ(w->version->to_string(), "1.2.0");
  // The @replaces name and its version are joined with one space into a single string.
  EXPECT_EQ(w->replaces, "Depot v1.0.0");
  EXPECT_EQ(w->changes, std::vector<std::string>{"renamed"});
  const auto factory = g.find_entity_by_name("Factory");
  ASSERT_TRUE(factory);
  ASSERT_NE(g.get_entity(*factory), nullptr);
  // `in plants` moves Factory out of "default", yet the flow below, itself in "default", still
  // resolves it.
  EXPECT_EQ(g.get_entity(*factory)->ns, "plants");

  // The flow names an entity declared after it, and one of another namespace.
  const Flow* f = g.all_flows().front();
  EXPECT_EQ(f->from_id, *factory);
  EXPECT_EQ(f->to_id, *warehouse);
  // The quantity keeps its decimal form, so 250.5 prints as "250.5" and not as a rounded or
  // float-formatted value.
  EXPECT_EQ(f->quantity.to_string(), "250.5");
  EXPECT_EQ(f->ns, "default");

  ASSERT_TRUE(g.find_resource_by_name("Widgets"));
  const Resource* widgets = g.get_resource(*g.find_resource_by_name("Widgets"));
  ASSERT_NE(widgets, nullptr);
  // A resource declared with no unit gets the symbol "units".
  EXPECT_EQ(widgets->unit.symbol, "units");
  ASSERT_TRUE(g.find_resource_by_name("Gizmos"));
  const Resource* gizmos = g.get_resource(*g.find_resource_by_name("Gizmos"));
  ASSERT_NE(gizmos, nullptr);
  // An unrecognised symbol such as "crates" becomes a custom dimension of the same name with base
  // factor 1, instead of failing the build.
  EXPECT_EQ(gizmos->unit.symbol, "crates");
  EXPECT_EQ(gizmos->unit.dimension.custom_name(), "crates");
  EXPECT_EQ(gizmos->unit.base_factor.to_string(), "1");

  ASSERT_NE(g.role_ids_for_entity(*warehouse), nullptr);
  EXPECT_EQ(g.role_ids_for_entity(*warehouse)->size(), 1u);  // bound twice, kept once
  // `via: flow "Steel"` resolves to the resource named Steel, so via_flow_id holds a resource
  // identifier.
  EXPECT_EQ(g.all_relations().front()->via_flow_id, g.find_resource_by_name("Steel"));

  const Instance* inst = g.all_entity_instances().front();
  // A bare number becomes a double (100 prints as 100.0), a number followed by a string becomes a
  // unit/value object whose value is kept as text, and a bare identifier such as north becomes a
  // string.
  EXPECT_EQ(json::to_compact(json::Value(inst->fields.object())),
            R"({"capacity":100.0,"load":{"unit":"kg","value":"5"},"opened":"2024-01-01T00:00:00Z","zone":"north"})");

  const Policy* p = g.all_policies().front();
  EXPECT_EQ(p->kind, PolicyKind::Derivation);
  EXPECT_EQ(p->modality, Modality::Permission);
  EXPECT_EQ(p->priority, 3);
  EXPECT_EQ(p->rationale, "why");
  // With no version on the policy and no @version header, the policy gets version 1.0.0.
  EXPECT_EQ(p->version.to_string(), "1.0.0");

  const Metric& m = g.metrics().begin()->second;
  ASSERT_TRUE(m.window);
  // `@window 1 "hours"` is converted to seconds: 1 × 3600 = 3600.
  EXPECT_EQ(m.window->seconds, 3600);
  EXPECT_EQ(m.severity, MetricSeverity::Warning);
  // Metrics are keyed by the concept id of their namespace and name, here ("default",
  // "throughput").
  EXPECT_EQ(m.id, concept_id("default", "throughput"));
}

TEST(AstToGraph, SupplyChainFixtureBuilds) {
  // The fixture is found three directories above this file's folder, then under python/data. If
  // the file is unreadable the string stays empty and the checks below fail.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "python" / "data" /
                   "supply_chain.qel");
  std::stringstream ss;
  ss << in.rdbuf();
  Graph g = built(ss.str());
  ASSERT_EQ(element_counts(g),
            "entities 4, resources 3, flows 3, roles 2, relations 1, patterns 1, policies 2, metrics 1, "
            "concept changes 0, mappings 0, projections 0, instances 1");
  ASSERT_TRUE(g.find_entity_by_name("Mine"));
  ASSERT_NE(g.get_entity(*g.find_entity_by_name("Mine")), nullptr);
  EXPECT_EQ(g.get_entity(*g.find_entity_by_name("Mine"))->ns, "raw");
  EXPECT_EQ(g.find_entity_by_name("Warehouse"), concept_id("supply", "Warehouse"));
  ASSERT_TRUE(g.find_resource_by_name("Crates"));
  const Resource* crates = g.get_resource(*g.find_resource_by_name("Crates"));
  ASSERT_NE(crates, nullptr);
  // The fixture's Crates unit is held as 40 of its base unit "units".
  EXPECT_EQ(crates->unit.base_factor.to_string(), "40");
  EXPECT_EQ(crates->unit.base_unit, "units");
  EXPECT_EQ(g.all_policies().front()->version.to_string(), "1.0.0");
}

TEST(AstToGraph, NamespacesComeFromTheHeader) {
  // @namespace sets the namespace of declarations, and @version sets the policy version wherever a
  // policy gives none; Q's own v3.0.0 overrides it.
  Graph g = built("@namespace \"acme\"\n@version \"2.1.0\"\nentity \"W\"\npolicy P as: true\n"
                  "policy Q v3.0.0 as: true\nConceptChange \"C\" @from_version v1.0.0 @to_version v2.0.0 "
                  "@migration_policy m\n");
  ASSERT_EQ(g.all_entities().size(), 1u);
  ASSERT_EQ(g.all_policies().size(), 2u);
  ASSERT_EQ(g.concept_changes().size(), 1u);
  EXPECT_EQ(g.all_entities().front()->ns, "acme");
  EXPECT_EQ(g.all_entities().front()->id, concept_id("acme", "W"));
  EXPECT_EQ(g.all_policies()[0]->version.to_string(), "2.1.0");
  EXPECT_EQ(g.all_policies()[1]->version.to_string(), "3.0.0");
  // The concept change's id uses "default" even under @namespace "acme", while the entity above
  // takes "acme".
  EXPECT_EQ(g.concept_changes().begin()->second.id, concept_id("default", "C"));
}

TEST(AstToGraph, AmbiguousNamesNeedThePreferredNamespace) {
  const std::string decls = "entity \"W\" in a\nentity \"W\" in b\nentity \"X\"\nresource \"R\"\n";
  // W exists in a and in b but not in the preferred namespace c, so resolution fails and names
  // both candidates in the order a, b.
  EXPECT_EQ(error_of("@namespace \"c\"\n" + decls + "flow \"R\" from \"W\" to \"X\""),
            "Validation error: Ambiguous reference 'W' found in namespaces: a, b");
  // When the preferred namespace a holds W, the same declarations resolve without ambiguity.
  Graph g = built("@namespace \"a\"\n" + decls + "flow \"R\" from \"W\" to \"W\"");
  ASSERT_EQ(g.flow_count(), 1u);
  EXPECT_EQ(g.all_flows().front()->from_id, concept_id("a", "W"));

  // Names are kept in the index entry up to a length, else referred to: the
  // lengths either side of that limit resolve and clash alike, and a name
  // differing only past the kept length is another name.
  for (size_t length : {15, 16, 40}) {
    // For length 16, name is sixteen n's and other is fifteen n's followed by o, so the two differ
    // only in their final character.
    const std::string name(length, 'n'), other = std::string(length - 1, 'n') + "o";
    const std::string two = "entity \"" + name + "\" in a\nentity \"" + name + "\" in b\nentity \"" + other +
                            "\" in a\nresource \"R\"\n";
    // Namespace c holds neither copy of name, so it is ambiguous; other exists only in a and would
    // resolve.
    EXPECT_EQ(error_of("@namespace \"c\"\n" + two + "flow \"R\" from \"" + name + "\" to \"" + other + "\""),
              "Validation error: Ambiguous reference '" + name + "' found in namespaces: a, b")
        << length;
    // Preferring b picks b's copy of name, while other falls back to a, the only namespace that
    // declares it.
    Graph named = built("@namespace \"b\"\n" + two + "flow \"R\" from \"" + name + "\" to \"" + other + "\"");
    ASSERT_EQ(named.flow_count(), 1u) << length;
    EXPECT_EQ(named.all_flows().front()->from_id, concept_id("b", name)) << length;
    EXPECT_EQ(named.all_flows().front()->to_id, concept_id("a", other)) << length;
    // Redeclaring other in a is caught as a duplicate at every length, including those past the
    // kept prefix.
    EXPECT_EQ(error_of(two + "entity \"" + other + "\" in a\n"),
              "Duplicate declaration: Entity '" + other + "' already declared in namespace 'a' at 0:0")
        << length;
  }
}

TEST(AstToGraph, FailuresKeepTheirTexts) {
  // Each pair is a source and the start of its expected message. Several expectations stop at
  // "Metric with ID " or "Invalid regex for pattern 'P': ", so the trailing detail is not pinned.
  // The profile message lists the builtins in their fixed order.
  const std::pair<const char*, const char*> cases[] = {
      {"@profile \"mobile\"", "Validation error: Unknown profile: 'mobile'. Available profiles: default, cloud, data"},
      {"entity \"W\"\nentity \"W\"", "Duplicate declaration: Entity 'W' already declared in namespace 'default' at 0:0"},
      {"resource \"R\" in x\nresource \"R\" in x", "Duplicate declaration: Resource 'R' already declared in namespace 'x' at 0:0"},
      {"role \"R\"\nrole \"R\"", "Duplicate declaration: Role 'R' already declared in namespace 'default' at 0:0"},
      {"role \"A\" in x\nrole \"B\"\nrelation \"R\" subject: \"A\" predicate: \"p\" object: \"B\"\n"
       "relation \"R\" subject: \"B\" predicate: \"p\" object: \"A\"",
       "Duplicate declaration: Relation 'R' already declared at 0:0"},
      {"resource \"R\"\nentity \"A\"\nflow \"R\" from \"A\" to \"Nowhere\"", "Undefined entity: Nowhere at 0:0"},
      {"entity \"A\"\nflow \"R\" from \"A\" to \"A\"", "Undefined resource: R at 0:0"},
      {"role \"B\"\nrelation \"R\" subject: \"A\" predicate: \"p\" object: \"B\"", "Grammar error: Undefined subject role 'A'"},
      {"role \"A\"\nrelation \"R\" subject: \"A\" predicate: \"p\" object: \"B\"", "Grammar error: Undefined object role 'B'"},
      {"role \"A\"\nrelation \"R\" subject: \"A\" predicate: \"p\" object: \"A\" via: flow \"F\"", "Undefined resource: F at 0:0"},
      {"entity \"E\"\nrole_binding \"Nope\" for \"E\"", "Grammar error: role_binding references undefined role 'Nope'"},
      {"role \"R\"\nrole_binding \"R\" for \"Nope\"", "Grammar error: role_binding references undefined entity 'Nope'"},
      {"entity \"E\"\ninstance i of \"E\" { total: 1 + 2 }", "Unsupported expression 'binary'"},
      {"entity \"E\"\ninstance i of \"E\" { at: interval(\"a\", \"b\") }", "Unsupported expression 'interval_literal'"},
      {"entity \"E\"\nentity \"F\"\ninstance i of \"E\"\ninstance i of \"F\"",
       "Grammar error: Failed to add entity instance 'i': Entity instance 'i' already exists"},
      {"entity \"E\" in other\ninstance i of \"E\"",
       "Grammar error: Failed to add entity instance 'i': Entity 'E' not found in namespace 'default'"},
      {"metric \"m\" as: x @unit \"  \" @severity \"info\"",
       "Grammar error: Failed to add metric 'm': Metric 'm': `unit` must not be empty or whitespace-only."},
      {"metric \"m\" as: x @severity \"info\"",
       "Grammar error: Failed to add metric 'm': Metric 'm': `severity` requires a `threshold` to compare against."},
      {"metric \"m\" as: x\nmetric \"m\" as: y", "Grammar error: Failed to add metric 'm': Metric with ID "},
      {"pattern \"P\" matches \"(\"", "Grammar error: Invalid regex for pattern 'P': "},
      {"pattern \"P\" matches \"a\"\npattern \"P\" matches \"b\"", "Grammar error: Pattern with ID "},
      {"@version \"1.2\"\npolicy P as: true", "Grammar error: Invalid policy version '1.2': Version must be in format major.minor.patch"},
      {"ConceptChange \"C\" @from_version v1.0.0 @to_version v2.0.0 @migration_policy m\n"
       "ConceptChange \"C\" @from_version v1.0.0 @to_version v3.0.0 @migration_policy m",
       "Grammar error: Failed to add concept change: ConceptChange with ID "},
      {"Mapping \"m\" for kg { }\nMapping \"m\" for calm { }", "Grammar error: Failed to add mapping: Mapping with ID "},
      {"Projection \"p\" for kg { }\nProjection \"p\" for calm { }",
       "Grammar error: Failed to add projection: Projection with ID "},
  };
  for (const auto& [source, want] : cases) {
    std::string got = error_of(source);
    // Only the first want.size() characters are compared, so a longer message passes when it
    // begins with the expected text.
    EXPECT_EQ(got.substr(0, std::string_view(want).size()), want) << source << " -> " << got;
  }
}

// Records are made several turns before they are added, so a failure met
// while making a later record is known before an earlier one is added: the
// earlier failure must still be the one reported, whichever check finds it.
TEST(AstToGraph, FailuresComeInSourceOrderAcrossRecordsMadeAhead) {
  // Produces one entity line per index in [from, to); for example entities(0, 3) yields E0, E1 and
  // E2.
  auto entities = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "entity \"E" + std::to_string(i) + "\"\n";
    return s;
  };
  // A twenty-digit major version makes the entity version invalid, giving a failure that is met at
  // a different step from a duplicate.
  const std::string bad_entity = "entity \"Bad\" v99999999999999999999.0.0\n";
  const std::string bad_entity_message = "Grammar error: Invalid entity version '99999999999999999999.0.0': Invalid major version";
  const std::string policy = "policy P as: forall f in flows: (f.quantity > 0)\n";
  const std::string bad_policy = "policy Q v99999999999999999999.0.0 as: forall f in flows: (f.quantity > 0)\n";
  const std::pair<std::string, std::string> cases[] = {
      {entities(0, 10) + "entity \"E2\"\n" + entities(10, 12) + bad_entity,
       "Duplicate declaration: Entity 'E2' already declared in namespace 'default' at 0:0"},
      {entities(0, 3) + bad_entity + entities(3, 6) + "entity \"E1\"\n", bad_entity_message},
      {entities(0, 30) + bad_entity + entities(30, 40), bad_entity_message},
      {entities(0, 2) + "entity \"E1\" v99999999999999999999.0.0\n",
       "Duplicate declaration: Entity 'E1' already declared in namespace 'default' at 0:0"},
      {"resource \"R\"\nrole \"A\"\n" + entities(0, 5) + "role \"A\"\n" + bad_entity,
       "Duplicate declaration: Role 'A' already declared in namespace 'default' at 0:0"},
      {entities(0, 1) + "instance a of \"E0\" { x: 1 }\ninstance a of \"E0\" { x: 2 }\ninstance b of \"E0\" { x: 1 + 2 }\n",
       "Grammar error: Failed to add entity instance 'a': Entity instance 'a' already exists"},
      {entities(0, 1) + "instance a of \"E0\" { x: 1 }\ninstance b of \"E0\" { x: 1 + 2 }\ninstance a of \"E0\" { x: 2 }\n",
       "Unsupported expression 'binary'"},
      {entities(0, 1) + "instance n of \"Nope\" { x: 1 }\ninstance b of \"E0\" { x: 1 + 2 }\n",
       "Grammar error: Failed to add entity instance 'n': Entity 'Nope' not found in namespace 'default'"},
      {policy + policy + bad_policy, "Grammar error: Failed to add policy 'P': Policy with ID "},
      {bad_policy + policy + policy, "Grammar error: Invalid policy version '99999999999999999999.0.0': Invalid major version"},
  };
  // Same prefix comparison as above: the leading part of the message must match.
  for (const auto& [source, want] : cases) {
    std::string got = error_of(source);
    EXPECT_EQ(got.substr(0, want.size()), want) << source << " -> " << got;
  }
}

// A flow's names are hashed and looked up turns before it is added, each
// step a different number of turns ahead: every flow must still end at the
// records its own names give, in the preferred namespace or the only other
// one, and the first failing flow in source order (whatever fails it) is the
// one reported, wherever it falls against those distances.
TEST(AstToGraph, FlowsResolvedAheadKeepTheirNamesAndFailureOrder) {
  // The preferred namespace is home; R lives there and S lives in away.
  std::string model = "@namespace \"home\"\nresource \"R\"\nresource \"S\" in away\n";
  for (int i = 0; i < 60; ++i) {
    // Every third entity (E0, E3, E6, …) is placed in away and the rest default to home.
    model += "entity \"E" + std::to_string(i) + "\"" + (i % 3 == 0 ? " in away" : "") + "\n";
  }
  auto ns_of = [](int i) { return i % 3 == 0 ? "away" : "home"; };
  auto flow = [](int from, int to, const char* resource) {
    return "flow \"" + std::string(resource) + "\" from \"E" + std::to_string(from) + "\" to \"E" + std::to_string(to) +
           "\" quantity " + std::to_string(from) + "\n";
  };
  std::string flows;
  // Flow i runs from Ei to E((7i + 3) mod 60), using R for odd i and S for even i, with quantity
  // i. For example, i = 9 goes from E9 to E6 with R and quantity 9.
  for (int i = 0; i < 50; ++i) flows += flow(i, (i * 7 + 3) % 60, i % 2 ? "R" : "S");
  Graph g = built(model + flows);
  ASSERT_EQ(g.flow_count(), 50u);
  const auto all = g.all_flows();
  for (int i = 0; i < 50; ++i) {
    const int to = (i * 7 + 3) % 60;
    // E0 exists only in away, so resolving it exercises the fallback to the single other
    // namespace.
    EXPECT_EQ(all[i]->from_id, concept_id(ns_of(i), "E" + std::to_string(i))) << i;
    EXPECT_EQ(all[i]->to_id, concept_id(ns_of(to), "E" + std::to_string(to))) << i;
    EXPECT_EQ(all[i]->resource_id, i % 2 ? concept_id("home", "R") : concept_id("away", "S")) << i;
    EXPECT_EQ(all[i]->quantity.to_string(), std::to_string(i)) << i;
    // Each of E0..E49 is the source of exactly one flow, so a flow attached to the wrong record
    // would show up as a count other than 1.
    EXPECT_EQ(g.flows_from(all[i]->from_id).size(), 1u) << i;
  }

  // Twin lives in a and in b, neither of them home, so any reference to it is ambiguous.
  const std::string ambiguous = "entity \"Twin\" in a\nentity \"Twin\" in b\n";
  // The last case fails three ways: Gone is undefined, Twin is ambiguous and Nothing is undefined.
  // The expected text shows the from-entity is reported first.
  const std::pair<std::string, std::string> failures[] = {
      {"flow \"R\" from \"E1\" to \"Nowhere\"\n", "Undefined entity: Nowhere at 0:0"},
      {"flow \"Nothing\" from \"E1\" to \"E2\"\n", "Undefined resource: Nothing at 0:0"},
      {"flow \"R\" from \"Twin\" to \"E2\"\n", "Validation error: Ambiguous reference 'Twin' found in namespaces: a, b"},
      {"flow \"Nothing\" from \"Gone\" to \"Twin\"\n", "Undefined entity: Gone at 0:0"},
  };
  // The failing flow is placed at both ends of the fifty and around the offsets 4, 8, 16 and 32.
  for (int at : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 49}) {
    for (const auto& [bad, want] : failures) {
      std::string source = model + ambiguous;
      for (int i = 0; i < 50; ++i) {
        // Every other flow is valid, running from Ei to Ei+1 with resource R.
        if (i == at) source += bad;
        else source += flow(i, i + 1, "R");
        // Later failures of every kind must not come first.
        if (i == at + 2 || i == at + 9) source += "flow \"R\" from \"Twin\" to \"Elsewhere\"\nflow \"Q\" from \"E1\" to \"E2\"\n";
      }
      // The flows injected two and nine places after the bad one also fail, by ambiguity and by
      // the undefined resource Q, so only source order decides which failure is reported.
      EXPECT_EQ(error_of(source).substr(0, want.size()), want) << "at " << at << ": " << bad;
    }
  }
}

// An instance's entity type is looked up in steps begun turns before its
// check: the one instance whose type is missing must be the one reported,
// wherever it falls against those distances, and the others all build.
TEST(AstToGraph, InstanceTypesCheckedAheadNameTheRightInstance) {
  std::string entities;
  // Five entities, E0..E4, serve as instance types.
  for (int e = 0; e < 5; ++e) entities += "entity \"E" + std::to_string(e) + "\"\n";
  auto instances = [](int missing_at) {
    std::string s;
    for (int i = 0; i < 40; ++i) {
      // Instance i is of type E(i mod 5), except at missing_at, which names Gone. Passing −1 never
      // matches, so every instance builds.
      const std::string type = i == missing_at ? "Gone" : "E" + std::to_string(i % 5);
      s += "instance i" + std::to_string(i) + " of \"" + type + "\" { n: " + std::to_string(i) + " }\n";
    }
    return s;
  };
  EXPECT_EQ(built(entities + instances(-1)).entity_instances().size(), 40u);
  // Each position checks that the reported instance name is the one with the missing type, for
  // example i7 when at is 7.
  for (int at : {0, 3, 4, 5, 7, 8, 9, 15, 16, 17, 39}) {
    EXPECT_EQ(error_of(entities + instances(at)),
              "Grammar error: Failed to add entity instance 'i" + std::to_string(at) +
                  "': Entity 'Gone' not found in namespace 'default'")
        << at;
  }
}

TEST(AstToGraph, UnitsRegisterOnceAndConflictsAreRefused) {
  // A unit declaration followed by a resource that uses it builds.
  EXPECT_EQ(error_of("unit \"kg\" of \"mass\" factor 1 base \"kg\"\nresource \"R\" kg"), "<built>");
  // Registrations persist between builds in this process: registering zz_t1 again with 1000.0
  // matches the earlier 1000 and is accepted, while factor 2 conflicts with it.
  EXPECT_EQ(error_of("unit \"zz_t1\" of \"Mass\" factor 1000 base \"kg\""), "<built>");
  EXPECT_EQ(error_of("unit \"zz_t1\" of \"Mass\" factor 1000.0 base \"kg\""), "<built>");
  // The conflict message prints the existing and the new dimension, base factor and base unit side
  // by side.
  EXPECT_EQ(error_of("unit \"zz_t1\" of \"Mass\" factor 2 base \"kg\""),
            "Grammar error: Conflicting unit 'zz_t1' already registered (existing: dimension=Mass, "
            "base_factor=1000, base_unit=kg; new: dimension=Mass, base_factor=2, base_unit=kg)");
  // A zero base factor is refused outright.
  EXPECT_EQ(error_of("unit \"zz_t2\" of \"Mass\" factor 0 base \"kg\""), "Grammar error: Failed to register unit: Unit base_factor cannot be zero");
  // A unit registered by a build that fails later stays registered.
  EXPECT_EQ(error_of("unit \"zz_t3\" of \"Length\" factor 10 base \"m\"\nentity \"E\"\nentity \"E\""),
            "Duplicate declaration: Entity 'E' already declared in namespace 'default' at 0:0");
  // zz_t3 stays registered even though the build that declared it failed on the duplicate entity.
  auto unit = lookup_unit("zz_t3");
  ASSERT_TRUE(unit.has_value());
  Graph g = built("resource \"Rope\" zz_t3");
  ASSERT_EQ(g.resource_count(), 1u);
  // A later build with no unit declaration resolves zz_t3 and keeps its base unit m.
  EXPECT_EQ(g.all_resources().front()->unit.base_unit, "m");
}

TEST(AstToGraph, ProfileOptions) {
  // parse_source accepts an unknown profile name; the profile is only checked when the graph is
  // built.
  auto ast = parse_source("@profile \"mobile\"\nentity \"E\"");
  ASSERT_TRUE(ast);
  ParseOptions lax;
  lax.allow_unknown_profile = true;
  // allow_unknown_profile lets the build go ahead past the unknown profile.
  EXPECT_TRUE(ast_to_graph(*ast, lax).has_value());
  ParseOptions defaults;
  defaults.default_profile = "cloud";
  defaults.default_namespace = "fallback";
  // With no headers in the source, default_namespace supplies the namespace.
  auto g = ast_to_graph(*parse_source("entity \"E\""), defaults);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->all_entities().size(), 1u);
  EXPECT_EQ(g->all_entities().front()->ns, "fallback");
  defaults.default_profile = "nope";
  // An unknown default_profile fails the build even though the source has no @profile line.
  EXPECT_FALSE(ast_to_graph(*parse_source("entity \"E\""), defaults).has_value());
}

TEST(Profiles, BuiltinListInFixedOrder) {
  // builtin_profiles returns the same list on every call, as the address comparison at the end
  // confirms.
  const auto& p = builtin_profiles();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].name, "default");
  // The default profile enables all three features: core, cloud and data.
  EXPECT_EQ(p[0].features, (std::set<std::string>{"core", "cloud", "data"}));
  EXPECT_EQ(p[1].name, "cloud");
  EXPECT_EQ(p[1].description, "Cloud infrastructure modeling");
  EXPECT_EQ(p[2].name, "data");
  EXPECT_EQ(&builtin_profiles(), &p);
}

TEST(AstToGraph, TypedEntitiesAreDetectedThroughExports) {
  // Only an entity with a body counts as typed, even an empty {}; an exported entity with fields
  // is detected as well.
  EXPECT_FALSE(has_typed_entity(*parse_source("entity \"E\"\npolicy P as: true")));
  EXPECT_TRUE(has_typed_entity(*parse_source("entity \"E\" {}")));
  EXPECT_TRUE(has_typed_entity(*parse_source("export entity \"E\" { id: uuid }")));
}

// A graph kind by kind in order, to compare two builds. Flow identifiers
// are random, so a flow is told by its ends, resource and quantity.
std::string description(const Graph& g) {
  std::string out;
  auto object = [](const AttributeMap& o) { return json::to_compact(json::Value(o.object())); };
  // Entities are compared through their compact JSON; resources and roles are compared by id, name
  // and one more field each.
  for (const Entity* e : g.all_entities()) out += json::to_compact(e->to_json()) + "\n";
  for (const Resource* r : g.all_resources()) out += r->id.to_string() + " " + r->name + " " + r->unit.symbol + "\n";
  for (const Role* r : g.all_roles()) out += r->id.to_string() + " " + r->name + " " + r->ns + "\n";
  // A flow is written as its two ends, its resource, its quantity and its attributes, so the
  // random flow id plays no part.
  for (const Flow* f : g.all_flows()) {
    out += f->from_id.to_string() + " > " + f->to_id.to_string() + " " + f->resource_id.to_string() + " " +
           f->quantity.to_string() + " " + object(f->attributes) + "\n";
  }
  for (const Instance* i : g.all_entity_instances()) out += i->id.to_string() + " " + object(i->fields) + "\n";
  // Policies include their expression as JSON, so a change to the expression tree shows up in the
  // comparison.
  for (const Policy* p : g.all_policies()) {
    out += p->id.to_string() + " " + p->name + " " + expression_to_json(p->expression) + "\n";
  }
  return out;
}

// A model of `groups` groups of nine declarations, some exported; the
// last flow names `last_resource`.
std::string owned_model(int groups, const std::string& last_resource) {
  // Every declaration shares the header namespace m.
  std::string s = "@namespace \"m\"\n";
  for (int i = 0; i < groups; ++i) {
    const std::string k = std::to_string(i);
    // Only the last group's flow uses last_resource. The undeclared "Nowhere" makes the build fail
    // at the final flow.
    const std::string resource = i + 1 == groups ? last_resource : "Part" + k;
    // Shop k is exported at version 1.0.k and replaces Kiosk k; for k = 3 that is v1.0.3.
    s += "entity \"Plant" + k + "\"\nexport entity \"Shop" + k + "\" v1.0." + k + " @replaces \"Kiosk" + k + "\"\n";
    s += "resource \"Part" + k + "\" kg\nexport role \"Buyer" + k + "\"\n";
    // Each flow carries a custom @lane annotation and quantity k.5, for example 2.5 when k = 2.
    s += "flow \"" + resource + "\" @lane \"" + k + "\" from \"Plant" + k + "\" to \"Shop" + k + "\" quantity " + k + ".5\n";
    s += "instance stock" + k + " of \"Plant" + k + "\" { count: " + k + ", weight: 4 \"kg\" }\n";
    s += "export policy Limit" + k + " as: forall f in flows: (f.quantity < " + k + ")\n";
    // The relation uses the same role as subject and object.
    s += "relation \"R" + k + "\" subject: \"Buyer" + k + "\" predicate: \"buys\" object: \"Buyer" + k + "\"\n";
    s += "role_binding \"Buyer" + k + "\" for \"Shop" + k + "\"\n";
  }
  return s;
}

// A tree given up to the build is taken apart and freed by it, on success
// and on failure alike: the graph or the failure is the one the build from
// a kept tree gives, and the tree is left empty and fit to be used again.
// Sizes below and above the distance the release fetches ahead.
TEST(AstToGraph, TreeGivenUpBuildsTheSameAndIsLeftEmpty) {
  // 1, 3 and 40 groups give 9, 27 and 360 declarations.
  for (int groups : {1, 3, 40}) {
    // The first resource is the last group's own part, so the model builds; "Nowhere" makes it
    // fail.
    for (const std::string& last_resource : {std::string("Part") + std::to_string(groups - 1), std::string("Nowhere")}) {
      SCOPED_TRACE(std::to_string(groups) + " groups, last flow of " + last_resource);
      auto kept = parse_source(owned_model(groups, last_resource));
      ASSERT_TRUE(kept.has_value());
      // A copy is handed to the build, so kept stays whole both for the reference build and for
      // refilling.
      Ast given = *kept;
      auto from_kept = ast_to_graph(*kept);
      // The rvalue overload takes ownership of given's declarations.
      auto from_given = ast_to_graph(std::move(given));
      ASSERT_EQ(from_kept.has_value(), from_given.has_value());
      if (from_kept) {
        EXPECT_EQ(description(*from_given), description(*from_kept));
        EXPECT_EQ(element_counts(*from_given), element_counts(*from_kept));
      } else {
        EXPECT_EQ(from_given.error().message(), from_kept.error().message());
        // The failure message must name the undeclared resource.
        EXPECT_NE(from_given.error().message().find("Nowhere"), std::string::npos) << from_given.error().message();
      }
      // After the build, given must hold no declarations, whether the build succeeded or failed.
      EXPECT_TRUE(given.declarations.empty());
      // given is refilled from kept to show that the emptied tree can be built again.
      given.declarations = kept->declarations;
      auto again = ast_to_graph(std::move(given));
      ASSERT_EQ(again.has_value(), from_kept.has_value());
      if (again) EXPECT_EQ(description(*again), description(*from_kept));
    }
  }
}

TEST(AstToGraph, ManyInstancesBuildInLinearTime) {
  std::string source = "entity \"E\"\n";
  // Twenty thousand instances of one entity are added. Only their count is asserted, so
  // per-instance work that grows with the total shows up only as a slow run.
  for (int i = 0; i < 20000; ++i) source += "instance i" + std::to_string(i) + " of \"E\" { n: " + std::to_string(i) + " }\n";
  Graph g = built(source);
  EXPECT_EQ(g.entity_instances().size(), 20000u);
}

}  // namespace
}  // namespace mq::ast
