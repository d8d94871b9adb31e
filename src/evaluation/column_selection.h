// The records of a graph collection that a window and a filter keep,
// decided from the graph's columns a block at a time: the window from the
// instants column, the filter by its column filter. Records the columns
// leave undecided are tested one by one in their place in the walk, so the
// records kept, their order and the first error are those of testing every
// record in turn (the window first, then the filter).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "graph/graph.h"
#include "evaluation/block_selector.h"
#include "evaluation/column_filter.h"
#include "evaluation/compiled_condition.h"
#include "policy/policy_error.h"
#include "evaluation/records.h"
#include "evaluation/window_column.h"
#include "support/time.h"

namespace mq {

// Calls keep(record) for each kept record in collection order while it
// returns true. `filter->column_filter()` must not be null; `instants` is
// read only when `cutoff` is set. The filter's first error ends the walk.
template <class Keep>
PolicyStatus each_selected_record(const Graph& graph, const RecordCollection& collection,
                                  const InstantColumn* instants, const std::optional<DateTime>& cutoff,
                                  CompiledCondition::Walker& filter, Keep&& keep) {
  const BlockSelector selector(graph, collection, &filter);
  std::optional<PolicyError> error;
  auto inside = [&](size_t position) { return !cutoff || instants->inside(static_cast<uint32_t>(position), *cutoff); };
  filter.column_filter()->each_block([&](size_t start, size_t len, const uint8_t* answers) {
    auto walked = selector.each_kept(start, len, answers, inside, [&](size_t, size_t position) {
      return keep(record_at(graph, collection.kind, position));
    });
    if (!walked) error = std::move(walked).error();
    return walked && *walked;
  });
  if (error) return unexpected(std::move(*error));
  return {};
}

}  // namespace mq
