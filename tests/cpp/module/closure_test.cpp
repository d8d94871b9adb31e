/*
 * Tests `resolve_module_closure`, which starts from an entry path in a source map and follows its
 * imports: relative paths, "std" modules, and bare namespace names that match one module's
 * @namespace. On success it returns the reached modules, the import edges, the wildcard bindings
 * and a declaration index. On failure it returns diagnostics that each carry a reason. The tests
 * compare whole ordered vectors, so the sort order of every list is part of what is tested.
 */
#include "module/closure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_sources.h"

namespace mq::modules {
namespace {

using testing::messages_of;

// This is a thin wrapper that keeps the case tables short.
SourceMap map_of(const std::vector<std::pair<std::string, std::string>>& members) {
  return testing::source_map(members);
}

// The qualified ids are listed in index order, which the tests compare directly.
std::vector<std::string> qualified_ids(const ResolvedClosure& c) {
  std::vector<std::string> out;
  for (const auto& s : c.declarations.sites()) out.push_back(s.qualified_id);
  return out;
}

TEST(ModuleClosure, RelativeStdAndNamespaceImports) {
  // main.qel reaches billing relatively, std by name, and stock.qel through the namespace
  // "inventory". unused.qel is never imported and must not appear among the modules.
  auto sources = map_of({
      {"main.qel",
       "@namespace \"shop\"\n"
       "import { Invoice as Bill } from \"./lib/billing.qel\"\n"
       "import * as core from \"std\"\n"
       "import * as inv from \"inventory\"\n"
       "Entity \"Customer\"\n"
       "Flow \"Money\" from \"Customer\" to \"Customer\"\n"},
      {"lib/billing.qel",
       "@namespace \"billing\"\n"
       "import * as inv from \"../stock.qel\"\n"
       "export Entity \"Invoice\"\n"
       "Entity \"Ledger\"\n"},
      {"stock.qel", "@namespace \"inventory\"\nexport Resource \"Widget\" units\n"},
      {"unused.qel", "Entity \"Orphan\"\n"},
  });
  // The leading "./" of the entry is dropped, so the module's logical id is "main.qel".
  auto c = resolve_module_closure(sources, "./main.qel");
  ASSERT_TRUE(c) << ::testing::PrintToString(messages_of(c.error()));

  std::vector<std::string> ids;
  for (const auto& m : c->modules) ids.push_back(m.logical_id);
  // The modules are listed sorted by logical id, not in visit order, which puts std at index 2.
  EXPECT_EQ(ids, (std::vector<std::string>{"lib/billing.qel", "main.qel", "std", "stock.qel"}));
  ASSERT_EQ(c->modules.size(), 4u);
  // The hash is "sha256:" plus 64 characters, the length of a hex SHA-256 digest, for 71 in all.
  EXPECT_EQ(c->modules[2].content_hash.substr(0, 7), "sha256:");
  EXPECT_EQ(c->modules[2].content_hash.size(), 71u);

  std::vector<std::pair<std::string, std::string>> edges;
  for (const auto& e : c->import_graph) edges.emplace_back(e.importer, e.imported);
  // The edges are sorted by importer, then by imported. The namespace import "inventory" is
  // recorded as an edge to stock.qel itself.
  EXPECT_EQ(edges, (std::vector<std::pair<std::string, std::string>>{
                       {"lib/billing.qel", "stock.qel"}, {"main.qel", "lib/billing.qel"}, {"main.qel", "std"},
                       {"main.qel", "stock.qel"}}));
  // Only `* as` imports make wildcard bindings. The named import of Invoice makes none, so three
  // bindings remain, each holding the importer, the alias and the target.
  ASSERT_EQ(c->wildcard_bindings.size(), 3u);
  EXPECT_EQ(c->wildcard_bindings[0], (WildcardBinding{"lib/billing.qel", "inv", "stock.qel"}));
  EXPECT_EQ(c->wildcard_bindings[1], (WildcardBinding{"main.qel", "core", "std"}));
  EXPECT_EQ(c->wildcard_bindings[2], (WildcardBinding{"main.qel", "inv", "stock.qel"}));

  // Flows are not indexed; std's entities are, under the namespace "std".
  EXPECT_EQ(qualified_ids(*c),
            (std::vector<std::string>{"billing.entity.Invoice", "billing.entity.Ledger", "shop.entity.Customer",
                                      "std.entity.System", "std.entity.User", "std.entity.Service",
                                      "inventory.resource.Widget"}));
  const DeclarationSite* invoice = c->declarations.find("billing.entity.Invoice");
  ASSERT_NE(invoice, nullptr);
  EXPECT_TRUE(invoice->exported);
  EXPECT_EQ(invoice->line, 3u);
  EXPECT_EQ(invoice->module_index, 0u);
  const DeclarationSite* ledger = c->declarations.find("billing.entity.Ledger");
  ASSERT_NE(ledger, nullptr);
  EXPECT_FALSE(ledger->exported);
  // These are the import targets of main.qel (index 1): its targets resolved to logical ids and
  // sorted.
  EXPECT_EQ(c->modules[1].import_targets, (std::vector<std::string>{"lib/billing.qel", "std", "stock.qel"}));
}

TEST(ModuleClosure, ModulesWithoutNamespaceUseTheirLogicalId) {
  auto c = resolve_module_closure(map_of({{"a/main.qel", "Entity \"Customer\"\nRecord Order { id: string }\n"}}),
                                  "a/main.qel");
  ASSERT_TRUE(c);
  // With no @namespace, the logical id itself, slash included, becomes the prefix.
  EXPECT_EQ(qualified_ids(*c), (std::vector<std::string>{"a/main.qel.entity.Customer", "a/main.qel.record.Order"}));
  ASSERT_EQ(c->declarations.sites().size(), 2u);
  EXPECT_EQ(c->declarations.sites()[1].application_kind, ApplicationDeclKind::Record);
}

TEST(ModuleClosure, FailuresGiveSortedDiagnostics) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sources;
    std::string entry;
    std::vector<std::string> messages;
    std::vector<std::string> reasons;
  } cases[] = {
      {"cycle",
       {{"main.qel", "import * as a from \"./a.qel\"\n"},
        {"a.qel", "import * as b from \"./b.qel\"\n"},
        {"b.qel", "import * as a from \"./a.qel\"\n"}},
       "main.qel",
       {"import cycle: main.qel -> a.qel -> b.qel -> a.qel"},
       {"import_cycle"}},
      {"self import", {{"main.qel", "import * as m from \"./main.qel\"\n"}}, "main.qel",
       {"import cycle: main.qel -> main.qel"}, {"import_cycle"}},
      {"named imports",
       {{"main.qel", "import { Hidden, Missing, Shown } from \"./lib.qel\"\n"},
        {"lib.qel", "Entity \"Hidden\"\nexport Entity \"Shown\"\n"}},
       "main.qel",
       {"'Hidden' exists in 'lib.qel' but is not exported", "named import 'Missing' in 'main.qel' binds no declaration in 'lib.qel'"},
       {"not_exported", "unresolved_alias"}},
      {"std and std:core",
       {{"main.qel", "import * as a from \"std\"\nimport * as b from \"std:core\"\n"}},
       "main.qel",
       {"distinct declarations share qualified ID 'std.entity.System' ('std' line 4 and 'std:core' line 4)",
        "distinct declarations share qualified ID 'std.entity.User' ('std' line 5 and 'std:core' line 5)",
        "distinct declarations share qualified ID 'std.entity.Service' ('std' line 6 and 'std:core' line 6)"},
       {"symbol_collision", "symbol_collision", "symbol_collision"}},
      {"std not exported",
       {{"main.qel", "import { System } from \"std\"\nimport { Foo } from \"std:http\"\n"}},
       "main.qel",
       {"named import 'Foo' in 'main.qel' binds no declaration in 'std:http'"},
       {"unresolved_alias"}},
      {"bad specifiers",
       {{"main.qel",
         "import * as a from \"../x.qel\"\nimport * as b from \"./nope.qel\"\nimport * as c from \"std:fs\"\n"
         "import * as d from \"stdlib\"\nimport * as e from \"twice\"\n"},
        {"t1.qel", "@namespace \"twice\"\n"},
        {"t2.qel", "@namespace \"twice\"\n"}},
       "main.qel",
       {"import '../x.qel' in 'main.qel' is invalid: path escapes the source-map root",
        "import './nope.qel' in 'main.qel' resolves to 'nope.qel', which is not in sources_json",
        "unknown std module 'std:fs' imported by 'main.qel'",
        "namespace import 'stdlib' in 'main.qel' matches no source-map module",
        "namespace import 'twice' in 'main.qel' matches more than one source-map module"},
       {"unresolved_specifier", "unresolved_specifier", "unresolved_specifier", "unresolved_specifier",
        "unresolved_specifier"}},
      {"same entity twice in one namespace",
       {{"main.qel", "@namespace \"n\"\nimport * as o from \"./other.qel\"\nEntity \"A\"\n"
                     "Flow \"R\" from \"A\" to \"A\"\nFlow \"R\" from \"A\" to \"A\"\n"},
        {"other.qel", "@namespace \"n\"\n\nEntity \"A\"\n"}},
       "main.qel",
       {"distinct declarations share qualified ID 'n.entity.A' ('main.qel' line 3 and 'other.qel' line 3)"},
       {"symbol_collision"}},
      // Record, enum and operation names are indexed after NFC, so the Kelvin
      // sign (U+212A) meets the ASCII letter; entity names are indexed as
      // written and stay apart.
      {"names equal after NFC",
       {{"main.qel", "@namespace \"n\"\nimport * as o from \"./other.qel\"\nEntity \"Kelvin\"\n"
                     "Record Kelvin { a: string }\nEnum Kelvin { A = \"a\" }\noperation Kelvin { }\n"},
        {"other.qel", "@namespace \"n\"\nEntity \"\xE2\x84\xAA" "elvin\"\nRecord \xE2\x84\xAA" "elvin { a: string }\n"
                      "Enum \xE2\x84\xAA" "elvin { A = \"a\" }\noperation \xE2\x84\xAA" "elvin { }\n"}},
       "main.qel",
       {"distinct declarations share qualified ID 'n.record.Kelvin' ('main.qel' line 4 and 'other.qel' line 3)",
        "distinct declarations share qualified ID 'n.enum.Kelvin' ('main.qel' line 5 and 'other.qel' line 4)",
        "distinct declarations share qualified ID 'n.operation.Kelvin' ('main.qel' line 6 and 'other.qel' line 5)"},
       {"symbol_collision", "symbol_collision", "symbol_collision"}},
      {"entry missing", {{"main.qel", ""}}, "./other.qel", {"entry 'other.qel' is not present in sources_json"},
       {"unresolved_specifier"}},
      {"entry invalid", {{"main.qel", ""}}, "/main.qel",
       {"invalid entry logical path '/main.qel': absolute paths are not allowed"}, {"unresolved_specifier"}},
  };
  for (const auto& c : cases) {
    auto r = resolve_module_closure(map_of(c.sources), c.entry);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(messages_of(r.error()), c.messages) << c.name;
    std::vector<std::string> reasons;
    // A diagnostic without a reason shows as "-", so a missing reason is a visible mismatch
    // instead of being skipped.
    for (const auto& d : r.error()) reasons.push_back(d.reason.value_or("-"));
    EXPECT_EQ(reasons, c.reasons) << c.name;
  }
}

TEST(ModuleClosure, UnreachableModuleThatFailsToParseFailsTheResolution) {
  // broken.qel is never imported, yet it is still parsed, and its parse error fails the whole
  // resolution.
  auto r = resolve_module_closure(map_of({{"main.qel", "Entity \"A\"\n"}, {"broken.qel", "Entity {{{\n"}}), "main.qel");
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u);
  // The column in the syntax error is left unchecked, because only the prefix up to "1:" is
  // compared.
  EXPECT_EQ(r.error()[0].message.rfind("module 'broken.qel' failed to parse: Syntax error at 1:", 0), 0u)
      << r.error()[0].message;
  EXPECT_EQ(r.error()[0].code(), "APP015");
  EXPECT_EQ(r.error()[0].logical_module_id, "broken.qel");
  EXPECT_EQ(r.error()[0].document_kind, "authored_source");
}

// a.qel and b.qel both import shared.qel, and main.qel imports a.qel twice under two aliases.
TEST(ModuleClosure, SharedImportIsVisitedOnceAndDeepChainsDoNotCrash) {
  auto c = resolve_module_closure(map_of({{"main.qel", "import * as a from \"./a.qel\"\nimport * as b from \"./b.qel\"\n"
                                                       "import * as a2 from \"./a.qel\"\n"},
                                          {"a.qel", "import * as s from \"./shared.qel\"\n"},
                                          {"b.qel", "import * as s from \"./shared.qel\"\n"},
                                          {"shared.qel", "Entity \"S\"\n"}}),
                                  "main.qel");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->modules.size(), 4u);
  // The four edges are main->a, main->b, a->shared and b->shared, because the repeated import of
  // a.qel adds no second edge.
  EXPECT_EQ(c->import_graph.size(), 4u);  // main->a once

  // A chain far deeper than any call stack would take, closed into a cycle.
  const int n = 20000;
  std::vector<std::pair<std::string, std::string>> chain;
  // Module i imports module (i + 1) % n, so m19999 imports m0 again. The cycle spans all 20000
  // modules and yields one diagnostic.
  for (int i = 0; i < n; ++i)
    chain.emplace_back("m" + std::to_string(i) + ".qel",
                       "import * as x from \"./m" + std::to_string((i + 1) % n) + ".qel\"\n");
  auto deep = resolve_module_closure(map_of(chain), "m0.qel");
  ASSERT_FALSE(deep);
  ASSERT_EQ(deep.error().size(), 1u);
  EXPECT_EQ(deep.error()[0].reason, "import_cycle");
  EXPECT_TRUE(deep.error()[0].message.ends_with("m19999.qel -> m0.qel"));
}

}  // namespace
}  // namespace mq::modules
