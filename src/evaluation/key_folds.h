// One member of a keyed walk's records (keyed_walk.h) folded for an
// aggregation whose filter, or a comprehension whose predicate, holds a key
// test: the values of each class of records, and of each key's share of a
// class, summed, counted and their least and greatest kept, so that the
// records a decision keeps are folded from their parts rather than walked.
// A part where the test holds is the key's share; where it fails, the
// class's values but the share's (the sum and count less the share's, the
// least and greatest from the best key of the class other than the
// value's); where it meets null, the whole class. The same of each group,
// for a part that is a whole group, and of each tier; a part taken out of
// one (of sums and counts only) is subtracted. A group kept less some of
// its classes takes its least and greatest from the runs of classes
// between them: the first and last from each class's running best two
// keys, the others from a tree over the group's classes. A key's share of
// a group kept less some classes takes them from a tree over the key's
// shares of the group's classes.
//
// The values are read once for the evaluation (KeyFoldValues), as the walk
// reads each: a decimal of any scale, a float through its shortest text, an
// integer past 2^53 through its double, a quantity in the target unit. A
// part's sum is exact and in any order the same where every value, at the
// largest scale among them, sums in magnitude below 2^96: then no running
// sum of the walk, in any order, rounds or leaves the decimal's range, and
// the sum of the parts is the walk's. The least and greatest of decimals
// are the same in any order (equal values of two scales read back as one
// double). Where item order can change the result (a sum that may round or
// overflow, a value that fails to read, plain numbers read in the unit of
// the first quantity kept), the values say why, and the plan walks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/decimal_fold.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

class KeyFoldValues {
 public:
  // What a comprehension's projection gives for a record: a literal, none
  // (it reduced to no literal), or its failure.
  using Projected = PolicyExpected<std::optional<json::Value>>;
  using Project = std::function<Projected(const RecordRef&)>;

  // A simple aggregation's member `field` of each of the index's records,
  // as the aggregation reads it (a value that does not read is skipped).
  static KeyFoldValues of_member(const KeyIndex& index, const RecordReader& reader, std::string_view field);
  // A comprehension's contribution of each record, as its fold reads it,
  // brought into `target_unit` when given.
  static KeyFoldValues of_projection(const KeyIndex& index, const Project& project, const std::string* target_unit);

  // Why the records a decision keeps must be walked in order for
  // `function`; null when their parts give the walk's result.
  const char* walks(AggregateFunction function) const;

  size_t size() const { return held_.size(); }
  bool held(size_t ordinal) const { return held_[ordinal] != 0; }
  const Decimal& value(size_t ordinal) const { return values_[ordinal]; }
  // The value at the common scale; with exact sums only.
  __int128 scaled(size_t ordinal) const { return scaled_[ordinal]; }
  uint32_t scale() const { return scale_; }
  bool exact_sums() const { return exact_sums_; }
  // Under a target unit with the quantities all of one unit beside plain
  // numbers: the plain numbers as they are (the quantities held by none),
  // which a part keeping no quantity folds; the values above are all in
  // the target, plain numbers read in the quantities' unit. Else null.
  const std::shared_ptr<const KeyFoldValues>& plain() const { return plain_; }

 private:
  // Sets the common scale and the scaled values, where the sums are exact.
  void measure();
  std::vector<Decimal> values_;  // by ordinal
  std::vector<uint8_t> held_;
  std::vector<__int128> scaled_;
  uint32_t scale_ = 0;
  bool exact_sums_ = true;
  bool fails_ = false;               // a projection fails: so does a count
  const char* unordered_ = nullptr;  // why order can change any fold's result
  std::shared_ptr<const KeyFoldValues> plain_;
};

class KeyFolds {
 public:
  // The folds of `values`, read of `records`' index.
  static KeyFolds build(const KeyedRecords& records, std::shared_ptr<const KeyFoldValues> values);
  // Those of a simple aggregation's member; none when its sums are not
  // exact in any order.
  static std::optional<KeyFolds> build(const KeyedRecords& records, const RecordReader& reader,
                                       std::string_view field);

  // The values of the records some parts keep: their sum (at the values'
  // common scale, kept where sums are exact), how many (none when 0), the
  // least and the greatest.
  struct Totals {
    __int128 sum = 0;
    uint64_t count = 0;
    Decimal least, greatest;
    // The same at the values' common scale, while only values are added
    // whose sums are exact.
    __int128 least_scaled = 0, greatest_scaled = 0;
    const KeyFoldValues* of = nullptr;  // the values folded, for the sum's scale
    // With `by_scaled`, ordered by the scaled value (every value of the
    // totals at one scale).
    void add(const Decimal& v, __int128 scaled, bool by_scaled);
    void add(const Totals& t, bool by_scaled);
  };
  // Those of the records `kept` keeps (the plain numbers as they are
  // where no quantity is kept).
  Totals total(const KeyedRecords& records, const KeptParts& kept);

  // The values of the records `kept` keeps into `fold`, which holds none
  // yet, as adding them in walk order gives.
  void fold(const KeyedRecords& records, const KeptParts& kept, DecimalFold& fold);
  // The same apart: the values of part i into folds[into[i]], each fold
  // that some part goes into holding none yet.
  void fold_apart(const KeyedRecords& records, const KeptParts& kept, const std::vector<uint32_t>& into,
                  std::vector<DecimalFold>& folds);
  // `t` into `fold`, which holds none yet.
  void start(const Totals& t, DecimalFold& fold) const;
  // The sum of `t` as a decimal.
  Decimal sum(const Totals& t) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Part i's values into into(i).
  template <class Into>
  void add_parts(const KeyedRecords& records, const KeptParts& kept, Into&& into);
  // The best two keys' best values of one direction, of a class's (or a
  // group's, a tier's) key shares or of a run of records: the best, and
  // the best of any other key (its own key kept). Of equal values the one
  // met first stays, as the walk keeps it.
  struct Top2 {
    uint32_t key1 = kNone, key2 = kNone;
    bool set1 = false, set2 = false;
    Decimal v1, v2;
    __int128 s1 = 0, s2 = 0;  // the same at the common scale, by_scaled_
    void offer(uint32_t key, const Decimal& v, __int128 scaled, bool least, bool by_scaled);
    // The best of any key but `key` (kNone: of any), and its scaled
    // value; false when none.
    bool but(uint32_t key, Decimal& out, __int128& out_scaled) const;
  };
  // Over each group's classes in their order: trees of Top2 (leaves a
  // class's, least and greatest), each group's at tree_start_[g] with
  // 2 * classes nodes, so that a group less some classes is a few runs.
  std::vector<uint32_t> tree_start_;
  std::vector<Top2> least_tree_, greatest_tree_;
  // By class: the Top2 of its group's classes up to it and from it, so
  // that the first and last runs cost one node each.
  std::vector<Top2> least_before_, greatest_before_, least_after_, greatest_after_;
  // Over each group share's shares of classes, in their order among the
  // key's: trees (leaves a share's least and greatest), each group share's
  // at share_tree_start_[s] with 2 * shares nodes, and each share's leaf
  // among them, so that a key's share of a group less some classes is a
  // few runs; made when a part first asks.
  std::vector<uint32_t> share_tree_start_;
  std::vector<uint32_t> share_rank_;  // by share
  std::vector<Top2> share_least_tree_, share_greatest_tree_;
  std::vector<uint32_t> ranks_;  // scratch: the ranks a part leaves out
  std::vector<Totals> apart_;    // scratch: fold_apart's totals by fold
  bool share_trees_built_ = false;
  void build_share_trees(const KeyedRecords& records);
  // The folds of groups, of tiers, and the trees over each group's
  // classes: each made of the classes' and shares' folds when a part
  // first asks, as most decisions keep classes only.
  bool groups_built_ = false, tiers_built_ = false, group_trees_built_ = false;
  void build_groups(const KeyedRecords& records);
  void build_tiers(const KeyedRecords& records);
  // How a layer of classes (groups, or tiers) is read off the records.
  struct LayerReads;
  void build_layer(const KeyedRecords& records, const LayerReads& reads, std::vector<Totals>& totals,
                   std::vector<Totals>& shares, std::vector<Top2>& least, std::vector<Top2>& greatest) const;
  void build_group_trees(const KeyedRecords& records);
  bool by_scaled_ = false;
  // The values of key `key`'s share `group_share` of a group but its
  // shares of the classes `excluded`, into `to`.
  void add_share_but(Totals& to, const KeyedRecords& records, uint32_t key, uint32_t group_share,
                     const uint32_t* excluded_begin, const uint32_t* excluded_end);
  // The values of group `g`'s classes but the sorted positions
  // `excluded`, met as `outcome` for key `key`, into `to`.
  void add_group_but(Totals& to, const KeyedRecords& records, uint32_t g, KeyOutcome outcome, uint32_t key,
                     uint32_t group_share, const uint32_t* excluded_begin, const uint32_t* excluded_end);
  std::shared_ptr<const KeyFoldValues> values_;
  // The folds of the plain numbers as they are, where values_ has them.
  std::unique_ptr<KeyFolds> plain_;
  std::vector<Totals> classes_;  // by class
  std::vector<Totals> shares_;   // by share
  std::vector<Top2> least_, greatest_;  // by class
  std::vector<Totals> group_shares_;  // by group share
  std::vector<Totals> groups_;        // by group
  std::vector<Top2> group_least_, group_greatest_;  // by group
  std::vector<Totals> tier_shares_;                 // by tier share
  std::vector<Totals> tiers_;                       // by tier
  std::vector<Top2> tier_least_, tier_greatest_;    // by tier
};

}  // namespace mq
