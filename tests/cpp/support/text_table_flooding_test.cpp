#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/crafted_keys.h"
#include "support/hash_tables.h"
#include "support/table_probes.h"

namespace mq {
namespace {

TEST(CraftedKeys, ShareOneStandardHash) {
  const auto texts = testing::colliding_texts(64);
  for (const auto& t : texts) EXPECT_EQ(std::hash<std::string>{}(t), std::hash<std::string>{}(texts[0])) << t;
}

// Filling a text table with n, then 4n, keys that share one standard hash,
// and looking each up: the probes grow with the keys, not with their square.
template <class Fill>
void expect_linear_probes(Fill fill) {
  const auto texts = testing::colliding_texts(4000);
  auto probes_for = [&](size_t n) {
    TableProbes probes;
    TableProbes::Tally tally(probes);
    fill(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(n)));
    return probes.probes;
  };
  const uint64_t small = probes_for(1000), large = probes_for(4000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large * 2, small * 9) << small << " then " << large;
}

TEST(TextTables, CraftedKeysDoNotChainInAnOwningMap) {
  expect_linear_probes([](const std::vector<std::string>& keys) {
    TextMap<size_t> map;
    for (size_t i = 0; i < keys.size(); ++i) map.try_emplace(keys[i], i);
    for (const auto& k : keys) ASSERT_NE(map.find(std::string_view(k)), map.end());
  });
}

TEST(TextTables, CraftedKeysDoNotChainInAViewSet) {
  expect_linear_probes([](const std::vector<std::string>& keys) {
    TextViewSet set;
    for (const auto& k : keys) set.insert(k);
    for (const auto& k : keys) ASSERT_EQ(set.count(k), 1u);
  });
}

}  // namespace
}  // namespace mq
