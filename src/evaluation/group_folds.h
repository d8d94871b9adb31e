// A grouping whose condition uses its variable only as the collection of
// simple aggregations: the grouping's walk folds each of them per group as
// it meets the items, so no group keeps its items, and the condition takes
// each folded result where it would have walked the group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "evaluation/compiled_condition.h"
#include "evaluation/decimal_fold.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "evaluation/records.h"
#include "evaluation/value_column.h"
#include "support/json_value.h"

namespace mq {

class BlockSelector;

struct GroupFoldPlan {
  // The aggregations over the variable, in the order first met; each is
  // reached only as an operand of a test whose other operand is a literal,
  // another of them, or a use of a variable bound around the grouping.
  // `bound_operands` lists each use the condition's tests read, also in
  // tests of the names around alone: all a decision kept across bindings
  // reads of them. A use is listed once, where first met, however often it
  // is written (the same variable, or the same member of it), so that a
  // decision keyed by their values holds each value once. Each must name a
  // binding when the grouping runs: an unbound one would substitute the
  // group's items.
  std::vector<const expr::Aggregation*> aggregations;
  std::vector<const Expression*> bound_operands;

  // The index of `a` among the aggregations, or none.
  std::optional<size_t> index_of(const expr::Aggregation& a) const;
};

// The plan for a grouping, or none when its variable has any other use in
// the condition (a quantifier or comprehension over it, a member of it, a
// use inside a filter or a cast, …).
std::optional<GroupFoldPlan> plan_group_folds(const expr::GroupBy& g);

// One aggregation folded over one group's items.
struct AggregationFold {
  explicit AggregationFold(AggregateFunction function) : fold(function) {}

  DecimalFold fold;
  size_t kept = 0;
  // The filter's first error over the group's items, reported when the
  // condition reaches the aggregation.
  std::unique_ptr<PolicyError> error;

  // What the aggregation over the group's items gives.
  PolicyExpected<json::Value> result(const expr::Aggregation& a);
};

// A plan's aggregations folded over each group's items as one walk meets
// them, every aggregation's filter and field read once per item. Each
// group holds a small fixed state per aggregation (the items it kept and,
// while they are integers a column holds, their sum, least or greatest) so
// that a walk over many groups stays in the caches and making, reading and
// dropping a group costs next to nothing; a group whose items bring
// anything else (a filter's error, a value no column holds as an integer,
// a sum past 64 bits) moves that aggregation to a whole AggregationFold.
class GroupFolder {
 public:
  // `filters[k]`: aggregation k's filter, over items named as a value's
  // (null when it has none). `kind`: the records walked, if any.
  GroupFolder(const GroupFoldPlan& plan, std::vector<std::unique_ptr<CompiledCondition::Walker>> filters,
              const RecordReader& reader, std::optional<RecordKind> kind);

  const GroupFoldPlan& plan() const { return plan_; }
  // One more group, holding nothing yet.
  void add_group() {
    if (groups_ == room_) reserve(groups_ < 8 ? 16 : groups_ * 2);
    ++groups_;
  }
  // `n` more groups at once.
  void add_groups(size_t n) {
    reserve(groups_ + n);
    groups_ += n;
  }
  void add(size_t group, const ItemRef& item);
  // add() of the records of the block at positions [start, start + len)
  // whose offsets in the block are index[0..kept), record index[j] of group
  // groups[j]: each filter decided from the columns where they can.
  void add_block(size_t start, size_t len, const uint16_t* index, const uint32_t* groups, size_t kept);
  // What aggregation k gives over the group's items.
  PolicyExpected<json::Value> result(size_t group, size_t k);
  // That result as ordering tests compare it, when it is a number; false
  // when it is an error or no number.
  bool number(size_t group, size_t k, double& out);
  // number() of aggregation k over the groups [first, first + count), into
  // out[i] and is_number[i].
  void numbers(size_t first, size_t count, size_t k, double* out, uint8_t* is_number);
  // Whether adding a record reads its attributes (a walk then fetches them
  // ahead).
  bool reads_records() const { return reads_records_; }
  // Whether every filter is decided from the graph's columns (but for the
  // records they leave undecided).
  bool filters_by_columns() const;

 private:
  // Room for the folds of `groups` groups.
  void reserve(size_t groups);
  // One aggregation over one group: the items kept, and while `whole` is 0
  // and the aggregation reads values, their integers' sum (Sum, Avg) or
  // least or greatest (Min, Max) in `value`; `whole` is otherwise the
  // index + 1 of the group's AggregationFold in whole_.
  struct Lane {
    int64_t value = 0;
    uint32_t kept = 0;
    uint32_t whole = 0;
  };
  // The aggregation over the group as a whole fold, which the lane's state
  // moves to on first use.
  AggregationFold& whole_fold(size_t group, size_t k);
  // The fold the lane's state gives, for its result.
  DecimalFold lane_fold(size_t k, const Lane& lane) const;
  // A block as add_block takes it.
  struct Block {
    size_t start;
    const uint16_t* index;
    const uint32_t* groups;
    size_t kept;
  };
  // Aggregation k, of `function` (Sum standing for Avg and Count), over the
  // block, its filter's answers from `selector` (null: every record kept).
  template <AggregateFunction function>
  void add_block_to(size_t k, const Block& block, const BlockSelector& selector, const uint8_t* answers);
  // The record at `at`, index i in its block, of `group`, into aggregation
  // k where add_block_to's common case does not take it.
  void add_record_to(size_t k, uint32_t group, size_t i, size_t at, const BlockSelector& selector,
                     const uint8_t* answers);

  const GroupFoldPlan& plan_;
  const RecordReader& reader_;
  std::optional<RecordKind> kind_;
  std::vector<std::unique_ptr<CompiledCondition::Walker>> filters_;
  std::vector<std::optional<ValueColumn>> values_;  // per aggregation that reads a field of records
  // Per aggregation, per group; empty for an aggregation that only counts
  // the group's items (no filter, no field read), whose count is the
  // group's size.
  std::vector<std::vector<Lane>> lanes_;
  std::vector<AggregationFold> whole_;
  // The groups, and how many the lanes and sizes have room for.
  size_t groups_ = 0;
  size_t room_ = 0;
  // Per aggregation: whether it only counts the group's items.
  std::vector<bool> counted_;
  // Per group, the items the grouping gave it, when some aggregation only
  // counts them.
  bool counts_ = false;
  std::vector<uint32_t> sizes_;
  bool reads_records_ = false;
};

}  // namespace mq
