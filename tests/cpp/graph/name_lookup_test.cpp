// Entities, roles, resources and patterns found by name answer as a walk over the
// records in insertion order does (the first of a name wins, a replaced
// record keeps its place), whatever mix of additions, replacements under
// another name and merges built the graph; and a lookup reads a few slots
// however many records there are.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/name_work.h"
#include "support/table_probes.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

// The reference: the first record of the name in the collection's order.
template <class V>
std::optional<Uuid> walked(const OrderedMap<Uuid, V>& records, std::string_view name) {
  for (const auto& [id, v] : records)
    if (v.name == name) return id;
  return std::nullopt;
}

std::optional<Uuid> walked_entity_in(const Graph& g, std::string_view name, std::string_view ns) {
  for (const auto& [id, e] : g.entities())
    if (e.name == name && e.ns == ns) return id;
  return std::nullopt;
}

const Pattern* walked_pattern(const Graph& g, std::string_view name, std::string_view ns) {
  const Pattern* any = nullptr;
  for (const auto& [_, p] : g.patterns()) {
    if (p.name() != name) continue;
    if (p.ns() == ns) return &p;
    if (!any) any = &p;
  }
  return any;
}

Pattern pattern(std::string name, std::string ns) { return *Pattern::create(std::move(name), std::move(ns), "^a$"); }

// Few names and namespaces, so that duplicates abound.
std::string name_of(std::mt19937& rng) { return "N" + std::to_string(rng() % 5); }
std::string ns_of(std::mt19937& rng) { return "ns" + std::to_string(rng() % 3); }

void expect_as_walked(const Graph& g) {
  for (int n = 0; n < 6; ++n) {
    const std::string name = "N" + std::to_string(n);
    EXPECT_EQ(g.find_role_by_name(name), walked(g.roles(), name)) << name;
    EXPECT_EQ(g.find_resource_by_name(name), walked(g.resources(), name)) << name;
    EXPECT_EQ(g.find_entity_by_name(name), walked(g.entities(), name)) << name;
    for (int s = 0; s < 4; ++s) {
      const std::string ns = "ns" + std::to_string(s);
      EXPECT_EQ(g.find_entity_in_namespace(name, ns), walked_entity_in(g, name, ns)) << name << " " << ns;
      EXPECT_EQ(g.find_pattern(name, ns), walked_pattern(g, name, ns)) << name << " " << ns;
    }
  }
}

// A record under a fresh or an existing identifier, under any of a few names.
template <class V>
V renamed(V v, std::mt19937& rng, const std::vector<Uuid>& ids) {
  if (!ids.empty() && rng() % 2) v.id = ids[rng() % ids.size()];
  return v;
}

TEST(NameLookup, AnswersAsTheWalkInInsertionOrderWhateverBuiltTheGraph) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    std::mt19937 rng(seed);
    Graph g;
    std::vector<Uuid> role_ids, resource_ids, entity_ids;
    std::vector<Pattern> patterns;
    for (int step = 0; step < 60; ++step) {
      switch (rng() % 9) {
        case 0: {  // guarded: a taken identifier is refused
          Role r(name_of(rng), ns_of(rng));
          if (g.add_role(r)) role_ids.push_back(r.id);
          break;
        }
        case 1: {  // unchecked: a present identifier is replaced in place, perhaps renamed
          Role r = renamed(Role(name_of(rng), ns_of(rng)), rng, role_ids);
          role_ids.push_back(r.id);
          g.insert_unchecked(r);
          break;
        }
        case 2: {
          Resource r(name_of(rng), unit_for_symbol("kg"), ns_of(rng));
          if (g.add_resource(r)) resource_ids.push_back(r.id);
          break;
        }
        case 3: {
          Resource r = renamed(Resource(name_of(rng), unit_for_symbol("kg"), ns_of(rng)), rng, resource_ids);
          resource_ids.push_back(r.id);
          g.insert_unchecked(r);
          break;
        }
        case 4: {  // a taken name in its namespace is refused, as before
          Pattern p = pattern(name_of(rng), ns_of(rng));
          const bool taken = walked_pattern(g, p.name(), p.ns()) && walked_pattern(g, p.name(), p.ns())->ns() == p.ns();
          const bool present = g.get_pattern(p.id()) != nullptr;
          EXPECT_EQ(bool(g.add_pattern(p)), !taken && !present);
          patterns.push_back(p);
          break;
        }
        case 5: {  // unchecked duplicates of one name in one namespace
          g.insert_unchecked(pattern(name_of(rng), ns_of(rng)));
          break;
        }
        case 6: {  // a taken identifier (the same name in the same namespace) is refused
          Entity e(name_of(rng), ns_of(rng));
          if (g.add_entity(e)) entity_ids.push_back(e.id);
          break;
        }
        case 7: {
          Entity e = renamed(Entity(name_of(rng), ns_of(rng)), rng, entity_ids);
          entity_ids.push_back(e.id);
          g.insert_unchecked(e);
          break;
        }
        default: {  // a merge replaces and appends as unchecked insertion does
          Graph other;
          other.insert_unchecked(renamed(Entity(name_of(rng), ns_of(rng)), rng, entity_ids));
          other.insert_unchecked(renamed(Role(name_of(rng), ns_of(rng)), rng, role_ids));
          other.insert_unchecked(
              renamed(Resource(name_of(rng), unit_for_symbol("kg"), ns_of(rng)), rng, resource_ids));
          other.insert_unchecked(pattern(name_of(rng), ns_of(rng)));
          g.merge_unchecked(other);
          break;
        }
      }
      expect_as_walked(g);
    }
    // A copy answers from its own records.
    Graph copy = g;
    expect_as_walked(copy);
  }
}

// The lookups by name and the names they compared.
uint64_t work_of(const std::function<void()>& run) {
  NameWork work;
  NameWork::Tally tally(work);
  run();
  return work.lookups + work.compared;
}

// n records of each kind, then n lookups of the last name of each: they
// compare at most 4.5 times the names for 4 times the records, where a
// walk compares every record before the one it finds (16 times).
TEST(NameLookup, LookupsReadAFewSlotsWhateverTheRecords) {
  auto work = [](int n) {
    Graph g;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(g.add_role(Role("R" + std::to_string(i), "default")));
      EXPECT_TRUE(g.add_resource(Resource("R" + std::to_string(i), unit_for_symbol("kg"), "default")));
      EXPECT_TRUE(g.add_pattern(pattern("P" + std::to_string(i), "default")));
      EXPECT_TRUE(g.add_entity(Entity("E" + std::to_string(i), "default")));
    }
    const std::string last = std::to_string(n - 1);
    return work_of([&] {
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(g.find_role_by_name("R" + last));
        EXPECT_TRUE(g.find_resource_by_name("R" + last));
        EXPECT_TRUE(g.find_pattern("P" + last, "other"));
        EXPECT_FALSE(g.find_role_by_name("absent"));
        EXPECT_TRUE(g.find_entity_by_name("E" + last));
        EXPECT_TRUE(g.find_entity_in_namespace("E" + last, "default"));
        EXPECT_FALSE(g.find_entity_in_namespace("E" + last, "other"));
      }
    });
  };
  const uint64_t small = work(500), large = work(2000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, 4.5 * small) << small << " " << large;
}

// Adding n patterns checks each name in its namespace against those there.
TEST(NameLookup, AddingPatternsReadsAFewSlotsEach) {
  auto work = [](int n) {
    return work_of([&] {
      Graph g;
      for (int i = 0; i < n; ++i) EXPECT_TRUE(g.add_pattern(pattern("P" + std::to_string(i), "default")));
    });
  };
  const uint64_t small = work(500), large = work(2000);
  EXPECT_LE(large, 4.5 * small) << small << " " << large;
}

// An entity's bound roles are gathered once: a test per record of one
// entity with n roles compares one name, not n.
TEST(NameLookup, AnEntitysRolesAreGatheredOnce) {
  auto work = [](int n) {
    Graph g;
    Entity e("E", "default");
    EXPECT_TRUE(g.add_entity(e));
    for (int i = 0; i < n; ++i) {
      Role r("Role" + std::to_string(i), "default");
      EXPECT_TRUE(g.add_role(r));
      EXPECT_TRUE(g.bind_role(e.id, r.id));
    }
    return work_of([&] {
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(g.entity_has_role(e.id, "ROLE" + std::to_string(n - 1)));
        EXPECT_FALSE(g.entity_has_role(e.id, "Role" + std::to_string(n)));
      }
    });
  };
  const uint64_t small = work(500), large = work(2000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, 4.5 * small) << small << " " << large;
}

// Role names compared as has_role compares them (A-Z as a-z, nothing
// else folded), against the names a walk of the bindings gives; a change
// to the graph is seen by the next test.
TEST(NameLookup, EntityHasRoleAsTheBoundNamesCompare) {
  Graph g;
  Entity e("E", "default"), other("F", "default");
  ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_entity(other));
  Role clerk("Clerk", "default"), accent("\xc3\x89tude", "default");
  ASSERT_TRUE(g.add_role(clerk));
  ASSERT_TRUE(g.add_role(accent));
  EXPECT_FALSE(g.entity_has_role(e.id, "clerk"));  // no binding yet
  ASSERT_TRUE(g.bind_role(e.id, clerk.id));
  EXPECT_TRUE(g.entity_has_role(e.id, "cLERK"));
  EXPECT_FALSE(g.entity_has_role(e.id, "clerk "));
  EXPECT_FALSE(g.entity_has_role(other.id, "clerk"));
  EXPECT_FALSE(g.entity_has_role(e.id, "\xc3\xa9tude"));
  ASSERT_TRUE(g.bind_role(e.id, accent.id));
  EXPECT_TRUE(g.entity_has_role(e.id, "\xc3\x89TUDE"));
  EXPECT_FALSE(g.entity_has_role(e.id, "\xc3\xa9tude"));  // only A-Z fold
  // A role renamed in place under its identifier: the old name is gone.
  Role renamed("Manager", "default");
  renamed.id = clerk.id;
  g.insert_unchecked(renamed);
  EXPECT_FALSE(g.entity_has_role(e.id, "clerk"));
  EXPECT_TRUE(g.entity_has_role(e.id, "MANAGER"));
  // Bindings to identifiers that name no role are skipped.
  g.set_role_bindings_unchecked(other.id, {Uuid{}, accent.id});
  EXPECT_TRUE(g.entity_has_role(other.id, "\xc3\x89tude"));
}

// Binding n roles to one entity, each once and then each again: the
// pairs already bound are found in a slot, not by a walk of the list.
TEST(RoleBindings, BindingAnEntitysRolesReadsAFewSlotsEach) {
  auto work = [](int n) {
    Graph g;
    Entity e("E", "default");
    EXPECT_TRUE(g.add_entity(e));
    std::vector<Uuid> roles;
    for (int i = 0; i < n; ++i) {
      Role r("Role" + std::to_string(i), "default");
      EXPECT_TRUE(g.add_role(r));
      roles.push_back(r.id);
    }
    TableProbes probes;
    TableProbes::Tally tally(probes);
    for (int round = 0; round < 2; ++round)
      for (const Uuid& r : roles) EXPECT_TRUE(g.bind_role(e.id, r));
    const std::vector<Uuid>* bound = g.role_ids_for_entity(e.id);
    EXPECT_EQ(bound ? bound->size() : 0, size_t(n));
    return probes.probes;
  };
  const uint64_t small = work(500), large = work(2000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, 4.5 * small) << small << " " << large;
}

// Binding appends a role not yet in the entity's list, whatever replaced
// the list before (an unchecked list may hold a role twice) or a merge
// brought: the lists answer as appending to a list after a walk of it does.
TEST(RoleBindings, BindAppendsWhatTheListDoesNotHold) {
  for (unsigned seed = 0; seed < 30; ++seed) {
    std::mt19937 rng(seed);
    Graph g;
    std::vector<Uuid> entities, roles;
    for (int i = 0; i < 3; ++i) {
      Entity e("E" + std::to_string(i), "default");
      ASSERT_TRUE(g.add_entity(e));
      entities.push_back(e.id);
    }
    for (int i = 0; i < 4; ++i) {
      Role r("R" + std::to_string(i), "default");
      ASSERT_TRUE(g.add_role(r));
      roles.push_back(r.id);
    }
    OrderedMap<Uuid, std::vector<Uuid>> expected;
    auto pick = [&](const std::vector<Uuid>& from) { return from[rng() % from.size()]; };
    for (int step = 0; step < 40; ++step) {
      const Uuid entity = pick(entities);
      if (rng() % 4 == 0) {
        std::vector<Uuid> list;
        for (unsigned k = rng() % 4; k > 0; --k) list.push_back(pick(roles));
        if (rng() % 2) {
          g.set_role_bindings_unchecked(entity, list);
        } else {
          Graph other;
          other.set_role_bindings_unchecked(entity, list);
          g.merge_unchecked(other);
        }
        expected.insert_or_assign(entity, list);
      } else {
        const Uuid role = pick(roles);
        ASSERT_TRUE(g.bind_role(entity, role));
        const std::vector<Uuid>* list = expected.find(entity);
        if (!list) {
          expected.insert_or_assign(entity, std::vector<Uuid>{role});
        } else if (std::find(list->begin(), list->end(), role) == list->end()) {
          expected.edit(*expected.position(entity)).push_back(role);
        }
      }
      ASSERT_EQ(g.role_bindings().size(), expected.size());
      for (const auto& [id, list] : expected) {
        ASSERT_NE(g.role_ids_for_entity(id), nullptr) << seed;
        ASSERT_EQ(*g.role_ids_for_entity(id), list) << seed;
      }
    }
  }
}

}  // namespace
}  // namespace mq
