// A grouping's items walked where they are: the items its filter keeps,
// grouped by their key's text in order of first appearance. Every item is
// filtered before any key is read, so a filter's error comes before a
// key's. Keys and filters are compiled parts bound to the enclosing
// variables' values; a key that is a member every record holds as an
// identifier, a text or (an attribute) a number, a bool or null is read
// from the graph's column of key numbers, and with a folder the groups'
// aggregations fold as the walk meets the items (decided from the graph's
// columns a block at a time where they can be).
#pragma once

#include <cstddef>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/group_folds.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"

namespace mq {

// A grouping's groups, in order of first appearance.
struct Groups {
  size_t count = 0;
  // Each group's items; empty when a folder keeps the groups' folds
  // instead, and no group keeps its items.
  std::vector<Group> groups;
};

// The groups of `g` over `source`, whose items they point into. `keeps`
// walks the filter (null without one), `keys` the key; with `folder` the
// groups keep no items, the folder their aggregations.
PolicyExpected<Groups> group_in_place(const expr::GroupBy& g, const Source& source,
                                                  CompiledCondition::Walker* keeps, CompiledCondition::Walker& keys,
                                                  GroupFolder* folder, const RecordReader& reader);

}  // namespace mq
