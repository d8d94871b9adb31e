/*
 * Tests the built-in std modules: which import specifiers count as std, and the text and parsed
 * declarations behind each known module. It checks that "std" and "std:core" share one parse, that
 * wildcard imports of std modules resolve in a closure with equal hashes for the two core
 * specifiers, and that lookups from several threads get the same parse.
 */
#include "module/std_modules.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "module/declaration_names.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

TEST(StdModules, KnownSourcesAndTheirDeclarations) {
  EXPECT_TRUE(is_std_import("std"));
  EXPECT_TRUE(is_std_import("std:anything"));
  // Only "std" itself or a "std:" prefix counts. "std:fs" has the prefix but names no known
  // module, so std_module gives nothing.
  EXPECT_FALSE(is_std_import("stdlib"));
  EXPECT_FALSE(std_module("std:fs"));

  auto core = std_module("std");
  auto core2 = std_module("std:core");
  ASSERT_TRUE(core && core2);
  EXPECT_EQ(core->text.size(), 103u);
  // This compares parse pointers, so the two specifiers share one object.
  EXPECT_EQ(core->ast, core2->ast);  // one parse serves both sources
  EXPECT_EQ(exported_declaration_names(*core->ast), (std::set<std::string, std::less<>>{"Service", "System", "User"}));
  auto aws = std_module("std:aws");
  ASSERT_TRUE(aws);
  EXPECT_EQ(aws->text.size(), 115u);
  EXPECT_TRUE(exported_declaration_names(*aws->ast).empty());
  auto http = std_module("std:http");
  ASSERT_TRUE(http);
  EXPECT_TRUE(exported_declaration_names(*http->ast).empty());
  std::vector<std::string> names;
  for (const auto& d : http->ast->declarations) names.push_back(declaration_name(d.node).value_or("(none)"));
  EXPECT_EQ(names, (std::vector<std::string>{"HTTP Service", "HTTP Request", "HTTP Response"}));
  EXPECT_EQ(http->ast->metadata.namespace_, "std");
}

TEST(StdModules, WildcardImportsOfUnexportedModulesResolveWithEqualHashesForCoreTwins) {
  auto c = testing::closure_of({{"main.qel", "import * as h from \"std:http\"\nimport * as a from \"std:aws\"\n"}});
  ASSERT_EQ(c.modules.size(), 3u);
  // The std modules follow main in sorted order, not import order: aws comes before http.
  EXPECT_EQ(c.modules[1].logical_id, "std:aws");
  EXPECT_EQ(c.modules[2].logical_id, "std:http");
  // Neither module exports anything, yet their declarations are in the closure under namespace
  // std.
  EXPECT_NE(c.declarations.find("std.entity.AWS S3 Bucket"), nullptr);
  EXPECT_NE(c.declarations.find("std.resource.HTTP Response"), nullptr);

  auto one = testing::closure_of({{"main.qel", "import * as h from \"std\"\n"}});
  auto two = testing::closure_of({{"main.qel", "import * as h from \"std:core\"\n"}});
  ASSERT_EQ(one.modules.size(), 2u);
  ASSERT_EQ(two.modules.size(), 2u);
  EXPECT_EQ(one.modules[1].content_hash, two.modules[1].content_hash);
}

TEST(StdModules, ManyThreadsShareOneParse) {
  std::vector<const ast::Ast*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // Even-numbered threads ask for std:aws, odd-numbered ones for std:http.
      if (auto m = std_module(i % 2 ? "std:http" : "std:aws")) seen[i] = m->ast;  // else stays null
    });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  ASSERT_NE(seen[1], nullptr);
  // Every thread sees the same pointer as thread 0 or thread 1 of the same parity.
  for (size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 2]);
  EXPECT_EQ(seen[1]->declarations.size(), 3u);
}

}  // namespace
}  // namespace mq::modules
