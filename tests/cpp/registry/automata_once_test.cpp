// A pattern's automaton is built once and asked of every path: the
// automata a call of namespace_for or resolve_files builds do not follow
// the number of paths it tests. (Built where each path was tested, the
// registry's own patterns were rebuilt for every file namespace_for named
// and every entry resolve_files walked: a star-heavy pattern over a tree of
// long paths took seconds.)
#include "registry/namespace_for.h"
#include "registry/namespace_registry.h"
#include "registry/resolve_files.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/search_work.h"

namespace mq::registry {
namespace {

using testing::TempTree;

struct Builds {
  uint64_t resolving = 0;  // in one resolve_files call
  uint64_t naming = 0;     // in namespace_for over every file
};

// Everyday patterns and a star-heavy one over `files` files in four folders,
// each file name holding "a" many times, so that every pattern meets paths
// its literal text does not refuse.
Builds builds_over(size_t files) {
  TempTree tree;
  const std::vector<std::string> patterns = {"**/d1/**/*.qel", "d2/**/*f1*.qel", "**/{d0,d3}/*.qel",
                                             "*/d[0-9]/**",    "d0/**",          "*a*a*a*a*a*a*a*a*b.qel"};
  std::string text = "version = 1\n";
  for (size_t i = 0; i < patterns.size(); ++i)
    text += "[[namespaces]]\nnamespace = \"ns" + std::to_string(i) + "\"\npatterns = [\"" + patterns[i] + "\"]\n";
  const auto file = tree.write(".qel-registry.toml", text);
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) {
    paths.push_back("d" + std::to_string(i % 4) + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) +
                    "aaaaaaaaaab.qel");
    tree.write(paths.back(), "");
  }
  auto registry = load_registry(file.native());
  EXPECT_TRUE(registry) << registry.error().message();
  Builds builds;
  if (!registry) return builds;
  {
    SearchWork work;
    WorkTally::Tally tally(work);
    auto bindings = resolve_files(*registry, false);
    EXPECT_TRUE(bindings && !bindings->empty());
    builds.resolving = work.built;
  }
  SearchWork work;
  WorkTally::Tally tally(work);
  size_t named = 0;
  for (const std::string& path : paths) {
    auto name = namespace_for(*registry, path, false);
    named += name && *name != "default";
  }
  EXPECT_GT(named, files / 2);
  builds.naming = work.built;
  return builds;
}

TEST(AutomataOnce, BuildsDoNotFollowThePathsTested) {
  const Builds small = builds_over(40), large = builds_over(160);
  // At most one per pattern for the walk; none for naming, whose automata
  // were built when the registry loaded.
  EXPECT_LE(large.resolving, 6u);
  EXPECT_EQ(large.resolving, small.resolving);
  EXPECT_EQ(large.naming, small.naming) << small.naming << " -> " << large.naming;
  EXPECT_EQ(large.naming, 0u);
}

}  // namespace
}  // namespace mq::registry
