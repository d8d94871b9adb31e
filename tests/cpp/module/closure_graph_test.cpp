/*
 * Tests the typed declaration checks and the step that builds a graph from a resolved module
 * closure. `typed_diagnostics` runs one source through `closure_of`, `build_resolution_context`
 * and `check_typed_declarations`, which fills both `TypedContracts` and `Diagnostics`. The graph
 * tests call `build_graph_from_closure` and compare the entities, instances, contracts and
 * governed policy ids it exposes. When the build fails, they compare the diagnostics it returns
 * instead.
 */
#include "module/closure_graph.h"

#include <gtest/gtest.h>

#include "identity/concept_id.h"
#include "module/typed_checks.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

using testing::closure_of;
using testing::messages_of;

// The contracts are moved into `out` only when a pointer is given, so callers that check only the
// diagnostics pass nothing.
Diagnostics typed_diagnostics(const std::string& source, CheckMode mode, TypedContracts* out = nullptr) {
  auto closure = closure_of({{"main.qel", source}});
  auto ctx = build_resolution_context(closure);
  TypedContracts contracts;
  Diagnostics ds;
  check_typed_declarations(ctx, mode, contracts, ds);
  if (out) *out = std::move(contracts);
  return ds;
}

// The key-field rules are tested: exactly one key, typed uuid or string, neither optional nor
// defaulted. The mode matters: a record with a default and a duplicate field gives no diagnostic
// under `CheckMode::Graph`, but gives two under `CheckMode::Contract`.
TEST(TypedChecks, EnumsEntitiesAndRecords) {
  struct Case {
    const char* source;
    CheckMode mode;
    std::vector<std::string> messages;
  } cases[] = {
      {"Enum E { A = \"x\", B = \"x\" }", CheckMode::Graph, {"duplicate enum wire value \"x\" in 'E'"}},
      {"Enum E { A = \"x\", A = \"x\" }", CheckMode::Graph,
       {"duplicate enum member 'A' in 'E'", "duplicate enum wire value \"x\" in 'E'"}},
      {"Entity \"T\" { a: string }", CheckMode::Graph, {"entity 'T' has no key field"}},
      {"Entity \"T\" { key a: string\n key b: string\n key c: uuid }", CheckMode::Graph,
       {"entity 'T' has 3 key fields; exactly one is required"}},
      {"Entity \"T\" { key a: int optional default 1 }", CheckMode::Graph,
       {"key field 'a' of entity 'T' must be uuid or string", "key field 'a' of entity 'T' must not be optional",
        "key field 'a' of entity 'T' must not have a default",
        "optional field 'a' declares a default; defaults are required-field-only"}},
      {"Entity \"T\" { key id: string\n a: int\n a: Nope }", CheckMode::Graph,
       {"duplicate field 'a' in 'T'", "named type 'Nope' on field 'a' does not resolve in the symbol table"}},
      {"Entity \"T\"\nRecord R { a: int default 1\n a: string }", CheckMode::Graph, {}},
      {"Record R { a: int default 1\n a: string }", CheckMode::Contract,
       {"duplicate field 'a' in 'R'", "field 'a' in record 'R' declares a default; defaults are entity-only"}},
  };
  // The whole message vector is compared, so both the count and the order of the diagnostics are
  // part of what is checked.
  for (const auto& c : cases) EXPECT_EQ(messages_of(typed_diagnostics(c.source, c.mode)), c.messages) << c.source;

  TypedContracts out;
  // The source mixes a keyed entity, a bodyless entity, an enum with a non-ASCII member name and a
  // record, all in namespace "n" under Contract mode.
  auto ds = typed_diagnostics("@namespace \"n\"\n\nEntity \"T\" { key id: string\n a: int }\nEntity \"Plain\"\n"
                              "Enum E { Caf\xC3\xA9 = \"w\" }\nRecord R { x: int }\n",
                              CheckMode::Contract, &out);
  EXPECT_TRUE(ds.empty());
  ASSERT_EQ(out.entities.size(), 1u);  // the bodyless entity gets none
  // The entity contract is keyed by the concept id built from the namespace and the entity name.
  EXPECT_EQ(out.entities[0].concept_id, concept_id("n", "T"));
  EXPECT_EQ(out.entities[0].key_field, "id");
  ASSERT_EQ(out.enums.size(), 1u);
  // Enum and record ids take the form namespace.enum.Name and namespace.record.Name.
  EXPECT_EQ(out.enums[0].id, "n.enum.E");
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0].id, "n.record.R");

  // Diagnostics carry the declaration's location.
  auto located = typed_diagnostics("@namespace \"n\"\n\nEntity \"T\" { a: int }", CheckMode::Graph);
  ASSERT_EQ(located.size(), 1u);
  EXPECT_EQ(located[0].logical_module_id, "main.qel");
  EXPECT_EQ(located[0].line, 3u);
  EXPECT_EQ(located[0].column, 1u);
  EXPECT_EQ(located[0].code(), "APP005");
}

// One closure holds two modules in namespace "app" plus the imported std module. The operation
// names both a declared policy (Adults) and an undeclared one (Missing).
TEST(GraphFromClosure, GroupsMergeWithContractsAndGoverningPolicies) {
  auto closure = closure_of({
      {"main.qel",
       "@namespace \"app\"\n"
       "import * as core from \"std\"\n"
       "import * as b from \"./b.qel\"\n"
       "Entity \"Customer\" { key id: string\n tier: Tier\n age: int (min 0) default 18 }\n"
       "Enum Tier { Gold = \"gold\", Basic = \"basic\" }\n"
       "Instance alice of \"Customer\" { id: \"c1\", tier: \"gold\", age: 30 }\n"
       "Policy Adults as: true\n"
       "Operation Register {\n access policy_governed by Adults at precondition fails with TOO_YOUNG, Missing at "
       "precondition fails with GONE\n}\n"},
      {"b.qel", "@namespace \"app\"\nEntity \"Supplier\"\n"},
  });
  auto g = build_graph_from_closure(closure);
  // On failure, all the messages are joined into the assertion output.
  ASSERT_TRUE(g) << join_messages(g.error());
  std::vector<std::string> names;
  // Each entity is rendered as ns::name so that the order across namespaces can be compared.
  for (const auto* e : g->all_entities()) names.push_back(e->ns + "::" + e->name);
  // The "app" group (b.qel, main.qel) comes before the "std" group.
  EXPECT_EQ(names, (std::vector<std::string>{"app::Supplier", "app::Customer", "std::System", "std::User",
                                             "std::Service"}));
  // Taking a copy of the closure apart builds the same graph.
  auto taken = build_graph_from_closure(ResolvedClosure(closure));
  ASSERT_TRUE(taken) << join_messages(taken.error());
  std::vector<std::string> taken_names;
  for (const auto* e : taken->all_entities()) taken_names.push_back(e->ns + "::" + e->name);
  EXPECT_EQ(taken_names, names);
  ASSERT_EQ(g->all_entity_instances().size(), 1u);
  ASSERT_EQ(taken->all_entity_instances().size(), 1u);
  // The instance field maps must match exactly between the two builds.
  EXPECT_EQ(taken->all_entity_instances()[0]->fields, g->all_entity_instances()[0]->fields);
  EXPECT_EQ(taken->governed_policy_ids(), g->governed_policy_ids());
  EXPECT_EQ(taken->entity_contracts().size(), g->entity_contracts().size());
  const EntityContract* contract = g->entity_contract(concept_id("app", "Customer"));
  ASSERT_NE(contract, nullptr);
  // The fields appear in declaration order. The enum-typed field refers to the symbol
  // app.enum.Tier, the min constraint's value is written as a string, and only `age` carries a
  // default.
  EXPECT_EQ(write_entity_contract_json(*contract),
            R"({"concept_id":")" + concept_id("app", "Customer").to_string() +
                R"(","name":"Customer","key_field":"id","fields":[)"
                R"({"name":"id","field_type":{"kind":"scalar","data":{"scalar":"string"}},"optional":false,"constraints":[]},)"
                R"({"name":"tier","field_type":{"kind":"enum","data":{"symbol":"app.enum.Tier"}},"optional":false,"constraints":[]},)"
                R"({"name":"age","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":false,"constraints":[{"kind":"min","data":{"value":"0"}}],"default":{"kind":"int","data":18}}]})");
  ASSERT_NE(g->enum_contract("app.enum.Tier"), nullptr);
  EXPECT_EQ(g->enum_contract("app.enum.Tier")->members.size(), 2u);
  // Missing names no declared policy, yet the build succeeds and the set holds only Adults' id.
  EXPECT_EQ(g->governed_policy_ids(), (std::set<Uuid>{concept_id("app", "Adults")}));
}

// Each case must fail with exactly the listed number of diagnostics, but the code is checked only
// on the first one. A duplicate enum member is APP013. An unknown instance field and an undefined
// flow endpoint are both APP015.
TEST(GraphFromClosure, FailuresStopTheBuild) {
  struct Case {
    const char* source;
    std::vector<std::string> messages;
    const char* code;
  } cases[] = {
      {"Entity \"C\" { key id: string }\nInstance a of \"C\" { id: \"1\", extra: 2 }",
       {"Entity instance 'a' has unknown field 'extra' for typed entity 'C'"}, "APP015"},
      {"Enum E { A = \"a\", A = \"b\" }\nEntity \"C\" { key id: string }", {"duplicate enum member 'A' in 'E'"},
       "APP013"},
      {"Entity \"C\" { key id: string }\nFlow \"Cash\" from \"C\" to \"Nobody\"",
       {"resolved closure failed graph construction: Undefined entity: Nobody"}, "APP015"},
  };
  for (const auto& c : cases) {
    auto g = build_graph_from_closure(closure_of({{"main.qel", c.source}}));
    ASSERT_FALSE(g) << c.source;
    ASSERT_EQ(g.error().size(), c.messages.size()) << c.source;
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(g.error()[i].message.substr(0, c.messages[i].size()), c.messages[i]) << c.source;
    EXPECT_EQ(g.error()[0].code(), c.code) << c.source;
  }
}

}  // namespace
}  // namespace mq::modules
