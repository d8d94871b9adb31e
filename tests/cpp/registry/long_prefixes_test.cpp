// A registry of many patterns with long literal prefixes over a small tree:
// loading it, resolving the tree and naming the namespace of each file
// build automata for the paths a pattern could match, never one per
// pattern of the registry.
#include "registry/namespace_for.h"
#include "registry/namespace_registry.h"
#include "registry/resolve_files.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "support/search_work.h"

namespace mq::registry {
namespace {

using testing::TempTree;

std::string namespace_outcome(const Expected<std::string, RegistryError>& r) {
  return r ? *r : "error: " + r.error().message();
}

std::string prefix_of(size_t i) { return std::to_string(1000000 + i) + std::string(193, 'p'); }

// n namespaces, each one pattern with a 200-byte literal prefix of its own,
// over ten files: one below the first prefix, nine at the top.
SearchWork work_over_long_prefixes(size_t n) {
  TempTree tree;
  std::string text = "version = 1\n";
  for (size_t i = 0; i < n; ++i)
    text += "[[namespaces]]\nnamespace = \"ns" + std::to_string(i) + "\"\npatterns = [\"" + prefix_of(i) + "/**\"]\n";
  const auto file = tree.write(".qel-registry.toml", text);
  const std::string below = prefix_of(0) + "/m.qel";
  tree.write(below, "");
  for (int k = 0; k < 9; ++k) tree.write("f" + std::to_string(k) + ".qel", "");

  SearchWork work;
  WorkTally::Tally tally(work);
  auto registry = load_registry(file.native());
  EXPECT_TRUE(registry) << registry.error().message();
  if (!registry) return work;
  auto bindings = resolve_files(*registry, true);
  EXPECT_TRUE(bindings && bindings->size() == 1 && bindings->front().namespace_name == "ns0");
  EXPECT_EQ(namespace_outcome(namespace_for(*registry, below, true)), "ns0");
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(namespace_outcome(namespace_for(*registry, "f" + std::to_string(k) + ".qel", true)), "default");
  return work;
}

TEST(LongPrefixes, AutomataFollowTheTreeNotTheRegistry) {
  const SearchWork small = work_over_long_prefixes(200), large = work_over_long_prefixes(800);
  // One for the file below the first prefix in each operation: an
  // automaton per pattern, or per pattern and path, would count hundreds.
  EXPECT_EQ(small.built, 2u);
  EXPECT_EQ(large.built, small.built);
}

}  // namespace
}  // namespace mq::registry
