// The records of one block of a graph collection with the answers a column
// filter gives for the block: a decided answer is taken as it is, an
// undecided record is handed over one by one in its place, so the outcome,
// its order and the first error are those of testing every record in turn.
// each_answered walks a block that way; BlockSelector keeps the records a
// filter keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "evaluation/column_filter.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/records.h"
#include "graph/graph.h"
#include "policy/policy_error.h"

namespace mq {

// Calls decided(i, position, answer) for each record of the block
// [start, start + len) whose answer in `answers` the columns decided, and
// undecided(i, record) for each other, i its index in the block, in order
// while they return true; false when one stopped the walk. A record first
// passes admit(position) (a window, say) and the collection's entity type.
template <class Admit, class Decided, class Undecided>
bool each_answered(const Graph& graph, const RecordCollection& collection, size_t start, size_t len,
                   const uint8_t* answers, Admit&& admit, Decided&& decided, Undecided&& undecided) {
  for (size_t i = 0; i < len; ++i) {
    const uint8_t answer = answers[i];
    const size_t position = start + i;
    if (!admit(position)) continue;
    const bool settled = answer != ColumnFilter::kUndecided;
    if (settled && !collection.entity_type) {
      if (!decided(i, position, answer)) return false;
      continue;
    }
    const RecordRef record = record_at(graph, collection.kind, position);
    if (!collection.contains(record)) continue;
    if (!(settled ? decided(i, position, answer) : undecided(i, record))) return false;
  }
  return true;
}

// An admit() that admits every record.
inline bool every_position(size_t) { return true; }

class BlockSelector {
 public:
  // `filter` null keeps every record; otherwise its column_filter() must
  // not be null.
  BlockSelector(const Graph& graph, const RecordCollection& collection, CompiledCondition::Walker* filter)
      : graph_(graph), collection_(collection), filter_(filter),
        // A filter that expands to no literal holds for no record it decides.
        decided_holds_(filter && !filter->literal() ? 0 : 1) {}

  // The filter's answers for the block [start, start + len), len at most
  // ColumnFilter::kBlock; null without a filter.
  const uint8_t* decide(size_t start, size_t len) const {
    if (filter_) return filter_->column_filter()->decide(start, len);
    EvaluationWork::walk(len);  // every record kept, read from the walk's columns
    return nullptr;
  }
  // Whether a decided answer keeps its record.
  bool decided_keeps(uint8_t answer) const { return answer & decided_holds_; }

  // Whether the filter keeps the record at `position`, whose answer in
  // `answers` (from decide) is at `i`: a decided answer as it is, an
  // undecided record tested; the test's error. The record is taken to be
  // in the collection.
  PolicyExpected<bool> keeps(const uint8_t* answers, size_t i, size_t position) const {
    const uint8_t answer = answers ? answers[i] : 1;
    if (answer != ColumnFilter::kUndecided) return decided_keeps(answer);
    return filter_->holds(record_at(graph_, collection_.kind, position));
  }

  // Calls keep(i, position) for each record of the block kept, i its index in
  // the block, in order while it returns true; false when keep stopped the
  // walk. `answers` come from decide(start, len). A record first passes
  // admit(position) (a window, say), then the collection's entity type, and
  // only then is an undecided one tested; the test's first error ends the
  // walk.
  template <class Admit, class Keep>
  PolicyExpected<bool> each_kept(size_t start, size_t len, const uint8_t* answers, Admit&& admit, Keep&& keep) const {
    std::optional<PolicyError> error;
    auto decided = [&](size_t i, size_t position, uint8_t answer) { return !decided_keeps(answer) || keep(i, position); };
    auto undecided = [&](size_t i, const RecordRef& record) {
      auto holds = filter_->holds(record);
      if (!holds) {
        error = std::move(holds).error();
        return false;
      }
      return !*holds || keep(i, static_cast<size_t>(record.position));
    };
    // Without a filter every record is decided as kept.
    static const std::array<uint8_t, ColumnFilter::kBlock> kept = [] {
      std::array<uint8_t, ColumnFilter::kBlock> all;
      all.fill(1);
      return all;
    }();
    const bool walked =
        each_answered(graph_, collection_, start, len, answers ? answers : kept.data(), admit, decided, undecided);
    if (error) return unexpected(std::move(*error));
    return walked;
  }

 private:
  const Graph& graph_;
  const RecordCollection& collection_;
  CompiledCondition::Walker* filter_;
  const uint8_t decided_holds_;
};

}  // namespace mq
