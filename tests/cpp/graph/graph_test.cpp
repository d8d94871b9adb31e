/*
 * Exercises the graph store: inserts of each record kind, the order of the checks that refuse an
 * insert, lookups by id, name and namespace, and the per-entity flow and role lists. Unchecked
 * inserts and merges replace a record with the same key in its place and append records with new
 * keys. The tests require collection order, name lookups, flow lists and the quantity column to
 * follow such replacements and removals, including across thousands of records and copies. A last
 * test requires every changing call to drop the cached attribute columns by moving their
 * generation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/graph.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

// Dereferences the parse result without a check, so only valid decimal texts are passed.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Keeps the order of the list given, so comparing its result checks the graph's insertion order.
std::vector<std::string> names_of(const std::vector<const Entity*>& es) {
  std::vector<std::string> out;
  for (const Entity* e : es) out.push_back(e->name);
  return out;
}

// Builds a graph with entities A and B and the resource Cash, all in "default". The members are
// kept so tests can use their ids, and a failed setup insert fails the test through the EXPECTs.
struct Fixture {
  Graph g;
  Entity a{"A", "default"};
  Entity b{"B", "default"};
  Resource cash{"Cash", unit_for_symbol("USD"), "default"};
  Fixture() {
    EXPECT_TRUE(g.add_entity(a));
    EXPECT_TRUE(g.add_entity(b));
    EXPECT_TRUE(g.add_resource(cash));
  }
};

// A new graph starts with three-valued logic on, and set_evaluation_mode(false) turns it off.
TEST(Graph, NewGraphIsEmptyWithThreeValuedLogic) {
  Graph g;
  EXPECT_TRUE(g.use_three_valued_logic());
  EXPECT_EQ(g.entity_count(), 0u);
  g.set_evaluation_mode(false);
  EXPECT_FALSE(g.use_three_valued_logic());
}

// Each refused insert reports only its first failing check. For flows the id is checked first,
// then the source, the target and the resource. For resource instances the id is checked first,
// then the entity and the resource.
TEST(Graph, InsertFailuresInCheckOrder) {
  Fixture f;
  Uuid ghost = concept_id("default", "Ghost");
  // This flow is stored first so that a copy of it, dup below, has an id that is already taken.
  Flow ok(f.cash.id, f.a.id, f.b.id, dec("5"));
  ASSERT_TRUE(f.g.add_flow(ok));
  ResourceInstance held(f.cash.id, f.a.id, "default");
  ASSERT_TRUE(f.g.add_instance(held));

  struct Row { std::string what; GraphStatus result; std::string message; };
  std::vector<Row> rows;
  rows.push_back({"duplicate entity", f.g.add_entity(Entity("A", "default")),
                  "Entity with ID " + f.a.id.to_string() + " already exists"});
  rows.push_back({"duplicate resource", f.g.add_resource(f.cash),
                  "Resource with ID " + f.cash.id.to_string() + " already exists"});
  // a duplicate flow that also misses everything reports the duplicate
  Flow dup = ok;
  // The copy keeps ok's id even with every reference pointing at ghost, and the duplicate id is
  // reported before any missing reference.
  dup.from_id = dup.to_id = dup.resource_id = ghost;
  rows.push_back({"duplicate flow", f.g.add_flow(dup), "Flow with ID " + ok.id.to_string() + " already exists"});
  // Arguments are resource, source, target, quantity. With all three missing, the source is
  // reported.
  rows.push_back({"all missing", f.g.add_flow(Flow(ghost, ghost, ghost, dec("1"))), "Source entity not found"});
  // The source A exists, so the missing target is reported next, ahead of the missing resource.
  rows.push_back({"target and resource missing", f.g.add_flow(Flow(ghost, f.a.id, ghost, dec("1"))),
                  "Target entity not found"});
  // Both ends exist, so only the missing resource is left to report.
  rows.push_back({"resource missing", f.g.add_flow(Flow(ghost, f.a.id, f.b.id, dec("1"))), "Resource not found"});
  rows.push_back({"duplicate resource instance", f.g.add_instance(held),
                  "Instance with ID " + held.id.to_string() + " already exists"});
  // With both missing, the instance's entity is reported before its resource.
  rows.push_back({"instance entity", f.g.add_instance(ResourceInstance(ghost, ghost, "default")), "Entity not found"});
  rows.push_back({"instance resource", f.g.add_instance(ResourceInstance(ghost, f.a.id, "default")),
                  "Resource not found"});
  Role buyer("Buyer", "default");
  ASSERT_TRUE(f.g.add_role(buyer));
  rows.push_back({"duplicate role", f.g.add_role(buyer), "Role with ID " + buyer.id.to_string() + " already exists"});
  Relation rel("buys", "default", buyer.id, "buys from", ghost);  // roles are not looked up
  ASSERT_TRUE(f.g.add_relation(rel));
  rows.push_back({"duplicate relation", f.g.add_relation(rel),
                  "Relation with ID " + rel.id.to_string() + " already exists"});
  // bind_role checks the entity before the role, and both messages carry the missing id.
  rows.push_back({"bind unknown entity", f.g.bind_role(ghost, buyer.id),
                  "Entity with ID " + ghost.to_string() + " not found"});
  rows.push_back({"bind unknown role", f.g.bind_role(f.a.id, ghost), "Role with ID " + ghost.to_string() + " not found"});
  // An association checks its owner before the owned entity.
  rows.push_back({"association owner", f.g.add_association(ghost, ghost, "owns"), "Source entity not found"});
  rows.push_back({"association owned", f.g.add_association(f.a.id, ghost, "owns"), "Destination entity not found"});

  for (const Row& r : rows) {
    ASSERT_FALSE(r.result) << r.what;
    EXPECT_EQ(r.result.error().message(), r.message) << r.what;
  }
  // The counts show that refused inserts left nothing behind: two entities, one flow and one
  // instance, as set up.
  EXPECT_EQ(f.g.entity_count(), 2u);
  EXPECT_EQ(f.g.flow_count(), 1u);
  EXPECT_EQ(f.g.instance_count(), 1u);
}

TEST(Graph, OtherRecordsRefuseDuplicates) {
  Graph g;
  auto p = Pattern::create("Sku", "default", "^[A-Z]+$");
  ASSERT_TRUE(p);
  ASSERT_TRUE(g.add_pattern(*p));
  auto again = g.add_pattern(*p);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Pattern with ID " + p->id().to_string() + " already exists");

  ConceptChange c("Rename", "1.0.0", "2.0.0", "migrate", true);
  ASSERT_TRUE(g.add_concept_change(c));
  EXPECT_EQ(g.add_concept_change(c).error().message(), "ConceptChange with ID " + c.id.to_string() + " already exists");
  // The change was given no namespace, yet its id equals the one derived from "default" and its
  // name.
  EXPECT_EQ(c.id, concept_id("default", "Rename"));

  Metric m("throughput", "ops", Expression::literal(json::Value(1)));
  ASSERT_TRUE(g.add_metric(m));
  EXPECT_EQ(g.add_metric(m).error().message(), "Metric with ID " + m.id.to_string() + " already exists");

  Mapping map("to_calm", "default", TargetFormat::Calm, {});
  ASSERT_TRUE(g.add_mapping(map));
  EXPECT_EQ(g.add_mapping(map).error().message(), "Mapping with ID " + map.id.to_string() + " already exists");
  Projection proj("kg_view", "default", TargetFormat::Kg, {});
  ASSERT_TRUE(g.add_projection(proj));
  EXPECT_EQ(g.add_projection(proj).error().message(), "Projection with ID " + proj.id.to_string() + " already exists");
  EXPECT_EQ(target_format_name(TargetFormat::Protobuf), "Protobuf");

  Policy pol("limit", "default", Expression::literal(json::Value(true)));
  ASSERT_TRUE(g.add_policy(pol));
  EXPECT_EQ(g.add_policy(pol).error().message(), "Policy with ID " + pol.id.to_string() + " already exists");
  EXPECT_EQ(g.all_policies().size(), 1u);
}

// Pattern names only clash within one namespace.
TEST(Graph, PatternNamesAreUniquePerNamespaceAndFindFallsBack) {
  Graph g;
  Pattern first = *Pattern::create("Code", "alpha", "a");
  Pattern second = *Pattern::create("Code", "beta", "b");
  ASSERT_TRUE(g.add_pattern(first));
  ASSERT_TRUE(g.add_pattern(second));
  EXPECT_EQ(g.pattern_count(), 2u);
  ASSERT_NE(g.find_pattern("Code", "beta"), nullptr);
  EXPECT_EQ(g.find_pattern("Code", "beta")->regex(), "b");
  // No "Code" pattern exists in gamma, so the lookup falls back to another namespace; here that is
  // alpha's, the first one added.
  ASSERT_NE(g.find_pattern("Code", "gamma"), nullptr);
  EXPECT_EQ(g.find_pattern("Code", "gamma")->regex(), "a");
  // No namespace holds a pattern named Other, so the lookup returns null.
  EXPECT_EQ(g.find_pattern("Other", "alpha"), nullptr);
}

TEST(Graph, EntityInstancesAreUniqueByNameAndNeedTheirEntity) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("Customer", "default")));
  ASSERT_TRUE(g.add_entity(Entity("Vendor", "default")));
  ASSERT_TRUE(g.add_entity_instance(Instance("alice", "Customer", "default")));
  // Instance names are unique across all entities, so "alice" is refused even for a different
  // entity.
  auto same_name = g.add_entity_instance(Instance("alice", "Vendor", "default"));
  ASSERT_FALSE(same_name);
  EXPECT_EQ(same_name.error().message(), "Entity instance 'alice' already exists");
  // The instance's entity must exist in the instance's own namespace, and Customer exists only in
  // default.
  auto other_ns = g.add_entity_instance(Instance("bob", "Customer", "shop"));
  ASSERT_FALSE(other_ns);
  EXPECT_EQ(other_ns.error().message(), "Entity 'Customer' not found in namespace 'shop'");
  EXPECT_EQ(g.all_entity_instances().size(), 1u);
}

TEST(Graph, InsertionOrderSurvivesReplaceAndRemoval) {
  Graph g;
  for (const char* n : {"C", "A", "B"}) ASSERT_TRUE(g.add_entity(Entity(n, "default")));
  Entity replacement("A", "default");
  replacement.set_attribute("k", json::Value("v"));
  // A record with an existing key replaces the old one in its place, so A stays second.
  g.insert_unchecked(replacement);
  EXPECT_EQ(names_of(g.all_entities()), (std::vector<std::string>{"C", "A", "B"}));
  ASSERT_NE(g.get_entity(replacement.id), nullptr);
  EXPECT_EQ(g.get_entity(replacement.id)->attributes.at("k"), json::Value("v"));

  Graph other;
  ASSERT_TRUE(other.add_entity(Entity("D", "default")));
  Entity b2("B", "default");
  b2.set_attribute("from", json::Value("other"));
  ASSERT_TRUE(other.add_entity(b2));
  other.add_governed_policy_id(concept_id("default", "p"));
  other.set_evaluation_mode(false);
  // B from other replaces B in place and D is appended. Governed policy ids are merged in, but
  // other's evaluation mode is not taken, as the check below shows.
  g.merge_unchecked(other);
  EXPECT_EQ(names_of(g.all_entities()), (std::vector<std::string>{"C", "A", "B", "D"}));
  ASSERT_NE(g.get_entity(b2.id), nullptr);
  EXPECT_EQ(g.get_entity(b2.id)->attributes.at("from"), json::Value("other"));
  EXPECT_EQ(g.governed_policy_ids().count(concept_id("default", "p")), 1u);
  EXPECT_TRUE(g.use_three_valued_logic());

  Graph people;
  ASSERT_TRUE(people.add_entity(Entity("Customer", "default")));
  for (const char* n : {"ann", "bea", "cid", "dot"})
    ASSERT_TRUE(people.add_entity_instance(Instance(n, "Customer", "default")));
  EXPECT_TRUE(people.remove_entity_instance(instance_concept_id("default", "Customer", "bea")));
  // A second removal of the same key finds nothing and returns false.
  EXPECT_FALSE(people.remove_entity_instance(instance_concept_id("default", "Customer", "bea")));
  std::vector<std::string> left;
  for (const Instance* i : people.all_entity_instances()) left.push_back(i->name);
  EXPECT_EQ(left, (std::vector<std::string>{"ann", "cid", "dot"}));
  // lookups by key still land on the right records after the shift
  const Instance* dot = people.get_entity_instance(instance_concept_id("default", "Customer", "dot"));
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->name, "dot");
  // The name freed by the removal can be used again, and the new record is appended at the end
  // rather than in its old slot.
  ASSERT_TRUE(people.add_entity_instance(Instance("bea", "Customer", "default")));
  ASSERT_FALSE(people.all_entity_instances().empty());
  EXPECT_EQ(people.all_entity_instances().back()->name, "bea");
}

TEST(Graph, NameLookupsTakeTheFirstInserted) {
  Graph g;
  Entity first("Depot", "north");
  Entity second("Depot", "south");
  ASSERT_TRUE(g.add_entity(first));
  ASSERT_TRUE(g.add_entity(second));
  // Two entities share the name, so the lookup by name alone returns the first one inserted.
  EXPECT_EQ(g.find_entity_by_name("Depot"), first.id);
  EXPECT_EQ(g.find_entity_in_namespace("Depot", "south"), second.id);
  // The name is matched case-sensitively.
  EXPECT_FALSE(g.find_entity_in_namespace("depot", "south"));
  // Role names are looked up separately, so an entity's name does not match a role.
  EXPECT_FALSE(g.find_role_by_name("Depot"));
}

TEST(Graph, NameLookupsFollowReplacementsAndRemovals) {
  Graph g;
  Entity first("Depot", "north");
  Entity second("Depot", "south");
  ASSERT_TRUE(g.add_entity(first));
  ASSERT_TRUE(g.add_entity(second));
  // The same key given a record with another name (only an unchecked merge
  // can do this): the name now resolves to the later entity.
  Entity renamed = first;
  renamed.name = "Store";
  g.insert_unchecked(renamed);
  // The name index follows the replacement: "Depot" now resolves to the south entity only.
  EXPECT_EQ(g.find_entity_by_name("Depot"), second.id);
  EXPECT_EQ(g.find_entity_by_name("Store"), first.id);
  EXPECT_FALSE(g.find_entity_in_namespace("Depot", "north"));
  EXPECT_EQ(g.find_entity_in_namespace("Store", "north"), first.id);
  // Name and namespace do not run together.
  ASSERT_TRUE(g.add_entity(Entity("ab", "c")));
  EXPECT_FALSE(g.find_entity_in_namespace("a", "bc"));

  ASSERT_TRUE(g.add_entity(Entity("Customer", "default")));
  Instance ann("ann", "Customer", "default");
  ASSERT_TRUE(g.add_entity_instance(ann));
  Instance other = ann;
  other.name = "anne";  // replaced in place under the same key
  g.insert_unchecked(other);
  // "ann" is free again because the name index follows the replaced instance. This insert is valid
  // because Store now exists in north.
  EXPECT_TRUE(g.add_entity_instance(Instance("ann", "Store", "north")));
  EXPECT_FALSE(g.add_entity_instance(Instance("anne", "Store", "north")));
  // Removal goes by key, so ann.id removes the record now named "anne", which frees that name.
  EXPECT_TRUE(g.remove_entity_instance(ann.id));
  EXPECT_TRUE(g.add_entity_instance(Instance("anne", "Store", "north")));
}

// Thousands of records span several storage chunks and several growths of
// the key tables: order, lookups, copies and removal must not notice.
TEST(Graph, LargeCollectionsKeepOrderAcrossGrowth) {
  constexpr int n = 5000;
  Graph g;
  Resource cash{"Cash", unit_for_symbol("USD"), "default"};
  ASSERT_TRUE(g.add_resource(cash));
  std::vector<Uuid> ids;
  for (int i = 0; i < n; ++i) {
    // Namespaces alternate by parity, so E10 and E1500 are in even, and E4999 is in odd.
    Entity e("E" + std::to_string(i), i % 2 ? "odd" : "even");
    ids.push_back(e.id);
    ASSERT_TRUE(g.add_entity(std::move(e)));
    ASSERT_TRUE(g.add_entity_instance(Instance("i" + std::to_string(i), "E" + std::to_string(i), i % 2 ? "odd" : "even")));
  }
  // E10 in "late" is added after the first E10, so lookups by name alone still return ids[10].
  ASSERT_TRUE(g.add_entity(Entity("E10", "late")));  // a later duplicate name
  // Chains E0 to E4999 with n - 1 flows, flow i going from Ei to Ei+1 with quantity i.
  for (int i = 0; i + 1 < n; ++i) ASSERT_TRUE(g.add_flow(Flow(cash.id, ids[i], ids[i + 1], Decimal::from_i64(i))));

  // The copy and the original are then changed in different ways, so each must keep only its own
  // change.
  Graph copy = g;
  ASSERT_TRUE(copy.add_entity(Entity("Extra", "default")));
  // The instance's id is derived from its name, entity and namespace, so building the same triple
  // again reaches the stored i1500.
  EXPECT_TRUE(g.remove_entity_instance(Instance("i1500", "E1500", "even").id));

  for (const Graph* x : {&g, &copy}) {
    int i = 0;
    for (const auto& [id, e] : x->entities()) {
      // Only the first n entities are compared with ids. The extra E10 and, in the copy, Extra
      // come after them.
      if (i < n) EXPECT_EQ(id, ids[i]) << i;
      ASSERT_NE(x->get_entity(id), nullptr);
      EXPECT_EQ(x->get_entity(id)->name, e.name);
      ++i;
    }
    // g holds n entities plus the late E10, and the copy also holds Extra.
    EXPECT_EQ(i, x == &g ? n + 1 : n + 2);
    EXPECT_EQ(x->find_entity_by_name("E10"), ids[10]);
    EXPECT_EQ(x->find_entity_in_namespace("E10", "late"), concept_id("late", "E10"));
    EXPECT_EQ(x->find_entity_by_name("E4999"), ids[4999]);
    // Flow 2500 goes from E2500 to E2501, so its quantity is 2500.
    EXPECT_EQ(x->flows().at(2500).second.quantity.to_f64(), 2500.0);
    // Every entity but the last starts exactly one flow of the chain.
    ASSERT_EQ(x->flows_from(ids[3000]).size(), 1u);
    EXPECT_EQ(x->flows_from(ids[3000])[0]->to_id, ids[3001]);
  }
  EXPECT_FALSE(g.find_entity_by_name("Extra"));
  EXPECT_EQ(copy.entity_instances().size(), static_cast<size_t>(n));
  ASSERT_EQ(g.entity_instances().size(), static_cast<size_t>(n - 1));
  EXPECT_FALSE(g.has_entity_instance_named("i1500"));
  std::vector<std::string> names;
  for (const auto& [_, inst] : g.entity_instances()) names.push_back(inst.name);
  // The removal closes the gap: i1499 stays at 1499, and i1501 moves up into slot 1500.
  EXPECT_EQ(names[1499], "i1499");
  EXPECT_EQ(names[1500], "i1501");
  EXPECT_EQ(names.back(), "i4999");
  EXPECT_TRUE(g.get_entity_instance(Instance("i4999", "E4999", "odd").id));
}

TEST(Graph, FlowsFromAndTo) {
  Fixture f;
  Flow ab(f.cash.id, f.a.id, f.b.id, dec("1"));
  Flow ba(f.cash.id, f.b.id, f.a.id, dec("2"));
  Flow ab2(f.cash.id, f.a.id, f.b.id, dec("3"));
  for (const Flow& fl : {ab, ba, ab2}) ASSERT_TRUE(f.g.add_flow(fl));
  auto from_a = f.g.flows_from(f.a.id);
  ASSERT_EQ(from_a.size(), 2u);
  // An entity's outgoing flows are listed in insertion order, so ab comes before ab2.
  EXPECT_EQ(from_a[0]->id, ab.id);
  EXPECT_EQ(from_a[1]->id, ab2.id);
  EXPECT_EQ(f.g.flows_to(f.a.id).size(), 1u);
  // An unknown id yields an empty list rather than an error.
  EXPECT_TRUE(f.g.flows_from(concept_id("default", "Ghost")).empty());
}

// The per-entity lists follow a replaced flow to its new ends and keep the
// collection's order, also across a merge.
TEST(Graph, FlowsFromAndToFollowReplacementsInCollectionOrder) {
  Fixture f;
  Entity c{"C", "default"};
  ASSERT_TRUE(f.g.add_entity(c));
  Flow f0(f.cash.id, f.a.id, f.b.id, dec("1"));
  Flow f1(f.cash.id, f.b.id, f.a.id, dec("2"));
  Flow f2(f.cash.id, f.a.id, c.id, dec("3"));
  Flow f3(f.cash.id, f.b.id, c.id, dec("4"));
  for (const Flow& fl : {f0, f1, f2, f3}) ASSERT_TRUE(f.g.add_flow(fl));
  auto ids = [](const std::vector<const Flow*>& flows) {
    std::vector<Uuid> out;
    for (const Flow* fl : flows) out.push_back(fl->id);
    return out;
  };
  Flow moved = f2;
  moved.from_id = f.b.id;  // now between f1 and f3 among B's flows
  moved.to_id = f.a.id;
  f.g.insert_unchecked(moved);
  // f2 is placed by its collection position, between f1 and f3, rather than appended to B's list.
  EXPECT_EQ(ids(f.g.flows_from(f.b.id)), (std::vector<Uuid>{f1.id, f2.id, f3.id}));
  EXPECT_EQ(ids(f.g.flows_from(f.a.id)), (std::vector<Uuid>{f0.id}));
  // The incoming list of A also follows collection order: f1 at slot 1, then f2 at slot 2.
  EXPECT_EQ(ids(f.g.flows_to(f.a.id)), (std::vector<Uuid>{f1.id, f2.id}));
  EXPECT_EQ(ids(f.g.flows_to(c.id)), (std::vector<Uuid>{f3.id}));
  Flow first = f0;
  first.from_id = c.id;
  f.g.insert_unchecked(first);
  // f0 was A's last outgoing flow, so moving its source to C leaves A with none.
  EXPECT_TRUE(f.g.flows_from(f.a.id).empty());
  EXPECT_EQ(ids(f.g.flows_from(c.id)), (std::vector<Uuid>{f0.id}));

  Graph other;
  ASSERT_TRUE(other.add_entity(f.a));
  ASSERT_TRUE(other.add_entity(f.b));
  ASSERT_TRUE(other.add_resource(f.cash));
  // back keeps f3's id, so the merge replaces f3 in its slot with ends A to B. fresh has a new id
  // and is appended.
  Flow back = f3;
  back.from_id = f.a.id;
  back.to_id = f.b.id;
  Flow fresh(f.cash.id, f.a.id, f.b.id, dec("5"));
  ASSERT_TRUE(other.add_flow(back));
  ASSERT_TRUE(other.add_flow(fresh));
  f.g.merge_unchecked(other);
  // A's outgoing list is f3 (slot 3) followed by the appended fresh; f0 and f2 had already left A.
  EXPECT_EQ(ids(f.g.flows_from(f.a.id)), (std::vector<Uuid>{f3.id, fresh.id}));
  EXPECT_EQ(ids(f.g.flows_from(f.b.id)), (std::vector<Uuid>{f1.id, f2.id}));
  std::vector<Uuid> scanned;
  // Scans the whole collection in order, so the per-entity list must match a plain filter.
  for (const auto& [_, fl] : f.g.flows())
    if (fl.from_id == f.a.id) scanned.push_back(fl.id);
  EXPECT_EQ(ids(f.g.flows_from(f.a.id)), scanned);
}

// A flow inserted unchecked before its source exists is listed under that
// id at once, and in collection order with later flows once the entity is
// added; a replacement moves it between an absent and a present entity.
TEST(Graph, FlowsOfAnEntityAddedAfterItsFlows) {
  Fixture f;
  Entity late{"Late", "default"};
  const Uuid ghost = concept_id("default", "Ghost");
  auto ids = [](const std::vector<const Flow*>& flows) {
    std::vector<Uuid> out;
    for (const Flow* fl : flows) out.push_back(fl->id);
    return out;
  };
  Flow early(f.cash.id, late.id, f.a.id, dec("1"));
  // Inserted before Late exists, so the source is not checked.
  f.g.insert_unchecked(early);
  EXPECT_EQ(ids(f.g.flows_from(late.id)), (std::vector<Uuid>{early.id}));
  ASSERT_TRUE(f.g.add_entity(late));
  Flow after(f.cash.id, late.id, f.b.id, dec("2"));
  ASSERT_TRUE(f.g.add_flow(after));
  // The flow added later is listed after the early one, in collection order.
  EXPECT_EQ(ids(f.g.flows_from(late.id)), (std::vector<Uuid>{early.id, after.id}));

  Flow away = early;
  away.from_id = ghost;
  f.g.insert_unchecked(away);
  EXPECT_EQ(ids(f.g.flows_from(late.id)), (std::vector<Uuid>{after.id}));
  // Replacing early with a ghost source moves it from Late's list to ghost's.
  EXPECT_EQ(ids(f.g.flows_from(ghost)), (std::vector<Uuid>{early.id}));
  Flow back = early;
  f.g.insert_unchecked(back);
  EXPECT_EQ(ids(f.g.flows_from(late.id)), (std::vector<Uuid>{early.id, after.id}));
  EXPECT_TRUE(f.g.flows_from(ghost).empty());
  // Only early ends at A, because after goes to B.
  EXPECT_EQ(ids(f.g.flows_to(f.a.id)), (std::vector<Uuid>{early.id}));
}

// The quantity column policy tests read stays each flow's quantity, in the
// collection's order, through replacement and merge.
TEST(Graph, FlowQuantitiesFollowReplacementsAndMerges) {
  Fixture f;
  Flow f0(f.cash.id, f.a.id, f.b.id, dec("1"));
  Flow f1(f.cash.id, f.b.id, f.a.id, dec("0.1"));
  for (const Flow& fl : {f0, f1}) ASSERT_TRUE(f.g.add_flow(fl));
  Flow changed = f0;
  changed.quantity = dec("-2.5");
  // f0 keeps its slot, and its quantity becomes -2.5.
  f.g.insert_unchecked(changed);
  Graph other;
  ASSERT_TRUE(other.add_entity(f.a));
  ASSERT_TRUE(other.add_entity(f.b));
  ASSERT_TRUE(other.add_resource(f.cash));
  Flow again = f1;
  again.quantity = dec("7");
  // again has f1's id, so the merge replaces f1's quantity with 7. The next flow is new and is
  // appended as 0.30, read as 0.3.
  ASSERT_TRUE(other.add_flow(again));
  ASSERT_TRUE(other.add_flow(Flow(f.cash.id, f.a.id, f.b.id, dec("0.30"))));
  f.g.merge_unchecked(other);
  std::vector<double> expected;
  for (const auto& [_, fl] : f.g.flows()) expected.push_back(fl.quantity.to_f64());
  ASSERT_NE(f.g.flow_quantities(), nullptr);
  // flow_quantities points at flow_count doubles in collection order, so the span is compared with
  // a scan of flows().
  EXPECT_EQ(std::vector<double>(f.g.flow_quantities(), f.g.flow_quantities() + f.g.flow_count()), expected);
  EXPECT_EQ(expected, (std::vector<double>{-2.5, 7, 0.3}));
}

TEST(Graph, RoleBindingsKeepOrderWithoutRepeats) {
  Graph g;
  Entity e("Shop", "default");
  Role seller("Seller", "default"), buyer("Buyer", "default");
  ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_role(seller));
  ASSERT_TRUE(g.add_role(buyer));
  // Before any binding the id list is null, not empty, and the name list is empty.
  EXPECT_EQ(g.role_ids_for_entity(e.id), nullptr);
  EXPECT_TRUE(g.role_names_for_entity(e.id).empty());
  ASSERT_TRUE(g.bind_role(e.id, seller.id));
  ASSERT_TRUE(g.bind_role(e.id, buyer.id));
  // Binding Seller a second time adds no repeat, so Seller stays first.
  ASSERT_TRUE(g.bind_role(e.id, seller.id));
  EXPECT_EQ(g.role_names_for_entity(e.id), (std::vector<std::string>{"Seller", "Buyer"}));
  Uuid stray = concept_id("default", "Stray");
  // Replaces the list whole and takes an id that names no role.
  g.set_role_bindings_unchecked(e.id, {stray, buyer.id});
  // Names skip ids with no role, while the id list still holds both entries.
  EXPECT_EQ(g.role_names_for_entity(e.id), (std::vector<std::string>{"Buyer"}));
  ASSERT_NE(g.role_ids_for_entity(e.id), nullptr);
  EXPECT_EQ(g.role_ids_for_entity(e.id)->size(), 2u);
  ASSERT_NE(g.get_role(buyer.id), nullptr);
  EXPECT_EQ(g.get_role(buyer.id)->name, "Buyer");
}

TEST(Graph, AssociationsAppendToAnArray) {
  Fixture f;
  ASSERT_TRUE(f.g.add_association(f.a.id, f.b.id, "owns"));
  // The same link added twice is kept twice; the array allows repeats.
  ASSERT_TRUE(f.g.add_association(f.a.id, f.b.id, "owns"));
  std::string link = R"({"target":")" + f.b.id.to_string() + R"(","type":"owns"})";
  ASSERT_NE(f.g.get_entity(f.a.id), nullptr);
  EXPECT_EQ(json::to_compact(f.g.get_entity(f.a.id)->attributes.at("associations")), "[" + link + "," + link + "]");

  Entity c("C", "default");
  // A non-array "associations" value is replaced by a new array that holds only the new link.
  c.set_attribute("associations", json::Value("legacy"));
  ASSERT_TRUE(f.g.add_entity(c));
  ASSERT_TRUE(f.g.add_association(c.id, f.b.id, "owns"));
  ASSERT_NE(f.g.get_entity(c.id), nullptr);
  EXPECT_EQ(json::to_compact(f.g.get_entity(c.id)->attributes.at("associations")), "[" + link + "]");
}

TEST(Graph, ContractsAreStoredAndReplacedWhole) {
  Graph g;
  EntityContract c1{"A", "id", {}, concept_id("default", "A")};
  EntityContract c2{"B", "id", {}, concept_id("default", "B")};
  g.insert_unchecked(c1);
  ASSERT_NE(g.entity_contract(c1.concept_id), nullptr);
  EXPECT_EQ(g.entity_contract(c1.concept_id)->name, "A");
  // Replacing drops every earlier contract, so c1 is no longer found.
  g.replace_entity_contracts({c2});
  EXPECT_EQ(g.entity_contract(c1.concept_id), nullptr);
  EXPECT_EQ(g.entity_contracts().size(), 1u);
  g.replace_enum_contracts({EnumContract{"shop.enum.Color", "Color", {{"Red", "red"}}}});
  // Enum contracts are found by their id string, not by their name.
  const EnumContract* color = g.enum_contract("shop.enum.Color");
  ASSERT_NE(color, nullptr);
  ASSERT_EQ(color->members.size(), 1u);
  EXPECT_EQ(color->members[0].wire, "red");
}

TEST(Graph, RefusalsCarryTheirKindAndNames) {
  Fixture f;
  Uuid ghost = concept_id("default", "Ghost");
  auto dup = f.g.add_entity(Entity("A", "default"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, GraphError::Kind::AlreadyExists);
  EXPECT_EQ(dup.error().subject, "Entity");
  EXPECT_EQ(dup.error().name, f.a.id.to_string());
  // Flow(resource, source, target): source A exists, so the refusal names the target.
  auto absent = f.g.add_flow(Flow(ghost, f.a.id, ghost, dec("1")));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind, GraphError::Kind::ReferenceMissing);
  EXPECT_EQ(absent.error().subject, "Target entity");
  auto unbound = f.g.bind_role(ghost, ghost);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().kind, GraphError::Kind::IdNotFound);
  Instance stray("x", "Nobody", "shop");
  auto outside = f.g.add_entity_instance(stray);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, GraphError::Kind::EntityNotInNamespace);
  // The refusal carries the namespace that was searched, in its own field.
  EXPECT_EQ(outside.error().ns, "shop");
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

// Columns readers build stay only until the graph changes: every method
// that changes it drops them, so the next reader builds afresh.
TEST(Graph, EveryChangeDropsTheAttributeColumns) {
  using Change = void (*)(Fixture&);
  // Each change runs on a fresh Fixture. The list includes calls that are refused or add nothing,
  // such as the failed add_entity, bind_role with an entity id as the role, merging an empty graph
  // and removing an entity id as an instance, and these must drop the columns too.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"reserve", [](Fixture& f) { f.g.reserve({}); }},
      {"add_entity", [](Fixture& f) { (void)f.g.add_entity(Entity("C", "default")); }},
      {"failed add_entity", [](Fixture& f) { (void)f.g.add_entity(f.a); }},
      {"add_role", [](Fixture& f) { (void)f.g.add_role(Role("R", "default")); }},
      {"add_resource", [](Fixture& f) { (void)f.g.add_resource(Resource{"Sand", unit_for_symbol("USD"), "default"}); }},
      {"add_flow", [](Fixture& f) { (void)f.g.add_flow(Flow(f.cash.id, f.a.id, f.b.id, dec("1"))); }},
      {"add_relation", [](Fixture& f) { (void)f.g.add_relation(Relation("r", "default", f.a.id, "p", f.b.id)); }},
      {"add_instance", [](Fixture& f) { (void)f.g.add_instance(ResourceInstance(f.cash.id, f.a.id, "default")); }},
      {"add_entity_instance", [](Fixture& f) { (void)f.g.add_entity_instance(Instance("i", "A", "default")); }},
      {"bind_role", [](Fixture& f) { (void)f.g.bind_role(f.a.id, f.b.id); }},
      {"add_association", [](Fixture& f) { (void)f.g.add_association(f.a.id, f.b.id, "owns"); }},
      {"insert_unchecked", [](Fixture& f) { f.g.insert_unchecked(Entity("A", "default")); }},
      {"set_role_bindings_unchecked", [](Fixture& f) { f.g.set_role_bindings_unchecked(f.a.id, {}); }},
      {"merge_unchecked", [](Fixture& f) { f.g.merge_unchecked(Graph()); }},
      {"replace_entity_contracts", [](Fixture& f) { f.g.replace_entity_contracts({}); }},
      {"replace_enum_contracts", [](Fixture& f) { f.g.replace_enum_contracts({}); }},
      {"add_governed_policy_id", [](Fixture& f) { f.g.add_governed_policy_id(f.a.id); }},
      {"remove_entity_instance", [](Fixture& f) { (void)f.g.remove_entity_instance(f.a.id); }},
      {"set_evaluation_mode", [](Fixture& f) { f.g.set_evaluation_mode(false); }},
      {"assignment", [](Fixture& f) { f.g = Graph(f.g); }},
      {"moved from", [](Fixture& f) { Graph taken(std::move(f.g)); }},
      {"moved from by assignment", [](Fixture& f) {
         Graph taken;
         taken = std::move(f.g);
       }},
  };
  for (const auto& [name, change] : changes) {
    Fixture f;
    int builds = 0, text_builds = 0;
    auto column = [&] {
      // The builder runs only when no cached column matches, so counting its calls shows whether
      // the cache was used.
      return f.g.attribute_columns().column<NumberColumn>(0, "level", [&] {
        ++builds;
        return NumberColumn{{1.0}, {1}};  // a value shown: kept though no record holds "level"
      });
    };
    auto texts = [&] {
      return f.g.attribute_columns().column<TextColumn>(0, "name", [&] {
        ++text_builds;
        TextColumn names;
        names.values = {TextColumn::Text("A")};
        return names;
      });
    };
    column();
    // The second read reuses the cached column, so the builder count stays at one.
    column();
    texts();
    texts();
    EXPECT_EQ(builds, 1) << name;
    EXPECT_EQ(text_builds, 1) << name;
    // The generation before the change, compared below to show that the change dropped the cache.
    const uint64_t generation = f.g.attribute_columns().generation();
    change(f);
    EXPECT_NE(f.g.attribute_columns().generation(), generation) << name;
    // After the change each reader builds once more, so the counts reach two.
    column();
    texts();
    EXPECT_EQ(builds, 2) << name;
    EXPECT_EQ(text_builds, 2) << name;
  }
}

}  // namespace
}  // namespace mq
