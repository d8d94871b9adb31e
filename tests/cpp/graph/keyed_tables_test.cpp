// The graph's tables keyed by identifiers: identifiers crafted to share one
// value of the fixed mix they used cost what any identifiers cost.
#include <gtest/gtest.h>

#include "graph/ordered_map.h"
#include "support/crafted_keys.h"
#include "support/table_probes.h"

namespace mq {
namespace {

template <class Run>
uint64_t probes_of(Run run) {
  TableProbes probes;
  TableProbes::Tally tally(probes);
  run();
  return probes.probes;
}

TEST(KeyedTables, CraftedIdentifiersDoNotCrowdAnOrderedMap) {
  const auto ids = testing::colliding_ids(4000);
  auto fill = [&](size_t n) {
    return probes_of([&] {
      OrderedMap<Uuid, size_t> map;
      for (size_t i = 0; i < n; ++i) map.insert_or_assign(ids[i], i);
      for (size_t i = 0; i < n; ++i) {
        const size_t* found = map.find(ids[i]);
        ASSERT_NE(found, nullptr) << i;
        ASSERT_EQ(*found, i);
      }
    });
  };
  const uint64_t small = fill(1000), large = fill(4000);
  EXPECT_LE(large * 2, small * 9) << small << " then " << large;
}

}  // namespace
}  // namespace mq
