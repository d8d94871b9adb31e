// Every graph error kind's text, with its fields in place.
#include "graph/graph_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mq {
namespace {

using K = GraphError::Kind;

// Each case builds an error from its kind and up to three strings. An empty brace leaves the
// subject empty where the text uses only the later fields.
TEST(GraphError, EveryKindsText) {
  const struct {
    GraphError error;
    std::string text;
  } cases[] = {
      {GraphError(K::AlreadyExists, "Entity", "e-1"), "Entity with ID e-1 already exists"},
      {GraphError(K::ReferenceMissing, "Source entity"), "Source entity not found"},
      {GraphError(K::IdNotFound, "Role", "r-1"), "Role with ID r-1 not found"},
      {GraphError(K::PatternNameTaken, {}, "Sku", "shop"), "Pattern 'Sku' already declared in namespace 'shop'"},
      {GraphError(K::InstanceNameTaken, {}, "order1"), "Entity instance 'order1' already exists"},
      {GraphError(K::EntityNotInNamespace, {}, "Order", "shop"), "Entity 'Order' not found in namespace 'shop'"},
      {GraphError(K::MetricBlankUnit, {}, "m"), "Metric 'm': `unit` must not be empty or whitespace-only."},
      {GraphError(K::MetricSeverityWithoutThreshold, {}, "m"),
       "Metric 'm': `severity` requires a `threshold` to compare against."},
      {GraphError(K::MetricNegativeRefreshInterval, {}, "m"), "Metric 'm': refresh_interval must not be negative."},
      {GraphError(K::MetricNegativeWindow, {}, "m"), "Metric 'm': window must not be negative."},
  };
  std::set<K> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    seen.insert(c.error.kind);
  }
  // The set counts distinct kinds, so the ten cases must cover ten different kinds and kKindCount
  // must be ten. A case that repeats a kind, or a new kind with no case here, fails this check.
  EXPECT_EQ(seen.size(), GraphError::kKindCount);
}

}  // namespace
}  // namespace mq
