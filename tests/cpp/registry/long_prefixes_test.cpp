// A registry of many patterns with long literal prefixes over a small tree:
// loading it and resolving the tree build one automaton per pattern and
// reading, naming the namespace of each file none, and the automata the
// registry keeps cost about their patterns' text.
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
struct Cost {
  SearchWork work;
  size_t pattern_bytes = 0;
  size_t automata_bytes = 0;
};

Cost work_over_long_prefixes(size_t n) {
  TempTree tree;
  std::string text = "version = 1\n";
  for (size_t i = 0; i < n; ++i)
    text += "[[namespaces]]\nnamespace = \"ns" + std::to_string(i) + "\"\npatterns = [\"" + prefix_of(i) + "/**\"]\n";
  const auto file = tree.write(".qel-registry.toml", text);
  const std::string below = prefix_of(0) + "/m.qel";
  tree.write(below, "");
  for (int k = 0; k < 9; ++k) tree.write("f" + std::to_string(k) + ".qel", "");

  Cost cost;
  WorkTally::Tally tally(cost.work);
  auto registry = load_registry(file.native());
  EXPECT_TRUE(registry) << registry.error().message();
  if (!registry) return cost;
  for (const CompiledNamespace& entry : registry->namespaces) {
    for (const std::string& pattern : entry.patterns) cost.pattern_bytes += pattern.size();
    cost.automata_bytes += entry.patterns.compiled_bytes();
  }
  auto bindings = resolve_files(*registry, true);
  EXPECT_TRUE(bindings && bindings->size() == 1 && bindings->front().namespace_name == "ns0");
  EXPECT_EQ(namespace_outcome(namespace_for(*registry, below, true)), "ns0");
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(namespace_outcome(namespace_for(*registry, "f" + std::to_string(k) + ".qel", true)), "default");
  return cost;
}

TEST(LongPrefixes, AutomataBuiltOncePerPatternCostTheirText) {
  for (size_t n : {200u, 800u}) {
    const Cost cost = work_over_long_prefixes(n);
    // One when the registry loads and one for the walk, per pattern.
    EXPECT_EQ(cost.work.built, 2 * n);
    // A literal run is read in the pattern's own text; what is kept is a
    // few steps and the automaton's own record. (A step per character took
    // six times the text, a copy of the literal text once more.)
    EXPECT_LE(cost.automata_bytes, cost.pattern_bytes) << n;
  }
}

}  // namespace
}  // namespace mq::registry
