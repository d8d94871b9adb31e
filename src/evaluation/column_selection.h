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
  ColumnFilter& columns = *filter.column_filter();
  // A filter that expands to no literal holds for no record it decides.
  const uint8_t decided_holds = filter.literal() ? 1 : 0;
  std::optional<PolicyError> error;
  columns.each_block([&](size_t start, size_t len, const uint8_t* answers) {
    for (size_t i = 0; i < len; ++i) {
      const uint8_t answer = answers[i];
      if (answer != ColumnFilter::kUndecided && !(answer & decided_holds)) continue;
      const auto position = static_cast<uint32_t>(start + i);
      if (cutoff && !instants->inside(position, *cutoff)) continue;
      const RecordRef record = record_at(graph, collection.kind, position);
      if (collection.entity_type && !collection.contains(record)) continue;
      if (answer == ColumnFilter::kUndecided) {
        auto holds = filter.holds(record);
        if (!holds) {
          error = std::move(holds).error();
          return false;
        }
        if (!*holds) continue;
      }
      if (!keep(record)) return false;
    }
    return true;
  });
  if (error) return unexpected(std::move(*error));
  return {};
}

}  // namespace mq
