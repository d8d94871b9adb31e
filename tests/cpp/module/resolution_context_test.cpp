/*
 * Tests symbol lookup across a module closure. A three-file source map is resolved from main.qel,
 * and a resolution context is built from it. Each lookup takes a module index, an optional import
 * alias and a name, and is checked against the qualified id of the site it returns. The cases
 * cover named-import aliases, wildcard aliases that reach only exported declarations, unknown
 * aliases, local lookups, concept ids from dotted reference text, and split_reference.
 */
#include "module/resolution_context.h"

#include <gtest/gtest.h>

#include "identity/concept_id.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

using testing::closure_of;

// Turns a lookup into the hit's qualified id, or "-" when resolve_symbol_reference finds nothing,
// so each expectation compares one string.
std::string found(const ResolutionContext& ctx, size_t module, std::optional<std::string> qualifier,
                  const std::string& name) {
  auto hit = resolve_symbol_reference(ctx, module, qualifier, name);
  return hit ? hit->site->qualified_id : "-";
}

TEST(ResolutionContext, NamedImportsAliasesAndVisibility) {
  auto closure = closure_of({
      {"main.qel",
       "@namespace \"shop\"\n"
       "import { Order as Purchase } from \"./sales.qel\"\n"
       "import * as s from \"./sales.qel\"\n"
       "Entity \"Local\"\n"
       "Record Twin { a: string }\n"
       "Entity \"Twin\"\n"},
      {"sales.qel",
       "@namespace \"sales\"\n"
       "export Record Order { id: string }\n"
       "Entity \"Secret\"\n"
       "export Policy Approved as: true\n"},
      {"more.qel", "@namespace \"shop\"\nEntity \"Hidden\"\n"},
  });
  // more.qel is not imported, so it is outside the closure.
  ASSERT_EQ(closure.modules.size(), 2u);
  auto ctx = build_resolution_context(closure);
  size_t main = closure.module_index("main.qel");
  EXPECT_EQ(module_namespace(ctx, main), "shop");
  EXPECT_EQ(found(ctx, main, std::nullopt, "Purchase"), "sales.record.Order");
  // A named import with an alias binds only the alias, so the bare Order is not in scope in main.
  EXPECT_EQ(found(ctx, main, std::nullopt, "Order"), "-");
  EXPECT_EQ(found(ctx, main, "s", "Order"), "sales.record.Order");
  EXPECT_EQ(found(ctx, main, "s", "Secret"), "-");  // not exported
  EXPECT_EQ(found(ctx, main, "t", "Order"), "-");   // unknown alias
  EXPECT_EQ(found(ctx, main, std::nullopt, "Local"), "shop.entity.Local");
  EXPECT_EQ(found(ctx, main, std::nullopt, "Twin"), "shop.record.Twin");  // records first
  size_t sales = closure.module_index("sales.qel");
  // The unexported Secret resolves from inside its own module, so the export rule applies only to
  // lookups through an import.
  EXPECT_EQ(found(ctx, sales, std::nullopt, "Secret"), "sales.entity.Secret");

  // The reference text is split at its alias: s.Approved reaches sales' policy, while the bare
  // Approved is not in main's scope and gives nullopt.
  EXPECT_EQ(resolve_reference_concept_id(ctx, main, "s.Approved", "policy"), concept_id("sales", "Approved"));
  EXPECT_EQ(resolve_reference_concept_id(ctx, main, "Approved", "policy"), std::nullopt);
  EXPECT_EQ(resolve_reference_concept_id(ctx, main, "Twin", "entity"), concept_id("shop", "Twin"));
  // The split is at the last dot, so "a.b.C" keeps "a.b" as qualifier; with nothing before the
  // dot, ".C" stays whole as the name.
  EXPECT_EQ(split_reference("a.b.C").first, "a.b");
  EXPECT_EQ(split_reference(".C").second, ".C");
}

}  // namespace
}  // namespace mq::modules
