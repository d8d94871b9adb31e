// A grouping by key decided from a value's candidates (the records
// holding one of its keys): each other record's filter meets the value as
// it meets a value of no record's key, so a group's aggregation is what it
// keeps there less what its candidates kept there, plus what they keep
// under the value. A count and an exact sum (key_folds.h) subtract; a
// least or greatest folds the candidates alone where the group's other
// records keep none, and walks the group otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "evaluation/compiled_condition.h"
#include "evaluation/key_folds.h"
#include "evaluation/key_index.h"
#include "support/hash_tables.h"

namespace mq {

struct KeyGroupParts {
  // What one aggregation keeps of the records where they hold none of the
  // values' keys, for one reading of the names around.
  struct Kept {
    std::vector<uint8_t> at;        // by position: the record is kept
    std::vector<uint32_t> kept;     // by group: the records kept
    std::vector<uint32_t> counted;  // by group: the values they add (sums only)
    std::vector<__int128> sums;     // by group: their sum at the values' common scale
    // A least or greatest's: the ordinals of the records kept holding a
    // value, each group's best first (of equal values the first walked),
    // group g's at order[order_start[g] .. order_start[g + 1]); made on
    // first need.
    std::vector<uint32_t> order_start;
    std::vector<uint32_t> order;
  };
  // By aggregation, for each reading of the names around. Kept by what
  // the filters read but the keys (KeyGroups' `read`), and the primary
  // dimension with the keys found of it (KeyGroups' `decided_for`).
  TextMap<std::vector<Kept>> situations;

  // A value's candidate: its group, its ordinal in walk order, its position.
  using Candidate = std::tuple<uint32_t, uint32_t, uint32_t>;
  // By dimension, each key's records in some group as candidates, in
  // order (group, then walk order), made on first need: a value of one
  // key takes them as they are.
  struct ByKey {
    std::vector<uint32_t> start;  // by key, into candidates, one past the last
    std::vector<Candidate> candidates;
  };
  std::vector<std::optional<ByKey>> by_key;
  // By aggregation: the values a sum, average, least or greatest adds,
  // read once (none where a sum is not exact in any order, or it reads no
  // values), and
  // each position's ordinal in its keyed records' index.
  std::vector<std::optional<KeyFoldValues>> values;
  std::vector<std::vector<uint32_t>> ordinal_at;
  // By aggregation: each ordinal's value ranked among those held (equal
  // values one rank), made on first need, so that ordering the records kept
  // under each reading compares numbers, not decimals.
  std::vector<std::vector<uint32_t>> value_rank;
  bool measured = false;
  // Scratch of each decision: its candidates where several keys hold
  // them, and those of one group by position.
  std::vector<Candidate> candidates;
  std::vector<uint32_t> in_group;
  // By aggregation, its filter's walker, bound anew under each binding.
  std::vector<std::unique_ptr<CompiledCondition::Walker>> filters;
  // By aggregation, what its filter gave the candidates of one decision,
  // by their class (keyed_walk.h: records alike in every part the filter
  // reads of them) and the outcomes of its key tests on them: two such
  // candidates expand the filter alike, so the walker reads one of them.
  // A slot holds a result where its stamp is the decision's.
  struct Met {
    std::vector<uint32_t> stamp;
    std::vector<uint8_t> holds;
  };
  std::vector<Met> met;
  uint32_t decision = 0;
  // By aggregation: its key tests' place in a decision's list of them, and
  // how many slots of outcomes a class has (none: no memo).
  std::vector<std::pair<size_t, size_t>> tests_of;
  std::vector<size_t> slots_of;
  static constexpr size_t kMetOutcomes = 81;

  // The candidates of each key of `index` (dimension d), grouped by
  // `group_at` (by position; kApart for none), their ordinals those of
  // `walked`.
  const ByKey& of_dimension(size_t d, const KeyIndex& index, const std::vector<uint32_t>& group_at,
                            const KeyIndex& walked);
  // The ordinal at `position` in `index`, aggregation k's.
  uint32_t ordinal(size_t k, const KeyIndex& index, uint32_t position) {
    if (k >= ordinal_at.size() || ordinal_at[k].empty()) number(k, index);
    const std::vector<uint32_t>& at = ordinal_at[k];
    return position < at.size() ? at[position] : UINT32_MAX;
  }
  // Aggregation k's ordinals by position, made once.
  void number(size_t k, const KeyIndex& index);
  // Aggregation k's value ranks, from its values.
  const std::vector<uint32_t>& ranks(size_t k, const KeyFoldValues& values);
};

}  // namespace mq
