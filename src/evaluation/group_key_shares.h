// A grouping's aggregations whose filter is a key test `item.key = value`,
// the value read from the names bound around the grouping: each key's
// share of each group folded once per grouping, so that under any binding
// of those names a group's aggregation is the share of the value's key
// (or no records, when the group holds none of that key) and only the
// groups holding the key are looked at one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/group_folds.h"
#include "evaluation/key_index.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class GroupKeyShares {
 public:
  // One aggregation's key: the index of the walked collection by the
  // member the test reads of each item; none for an aggregation without
  // a filter, over each group's every record. `unequal`: the test is
  // `!=`, keeping each group's records of a key other than the value's.
  struct Keyed {
    const expr::Aggregation* aggregation = nullptr;
    const KeyIndex* index = nullptr;
    bool unequal = false;
  };
  // A group's key when its records whose key is not null all hold one;
  // kMixed when they hold several, KeyIndex::kNull when none.
  static constexpr uint32_t kMixed = UINT32_MAX - 1;
  // A key's records in one group, folded for one aggregation.
  struct Share {
    uint32_t group = 0;
    AggregationFold fold;
  };

  // The folds of the groups' records (each in walk order, every one a
  // record of the collection the indexes hold) for each aggregation.
  static GroupKeyShares build(const std::vector<Group>& groups, std::vector<Keyed> keyed,
                              const RecordReader& reader);

  size_t groups() const { return groups_; }
  const KeyIndex& index(size_t k) const { return *keyed_[k].index; }
  // The groups holding key `key` (a key number of aggregation k's index),
  // in group order, with the key's fold in each; none for a value no
  // record's key equals or a null one.
  std::vector<Share>& shares(size_t k, const KeyValue& key);
  // What aggregation k gives over a group's records no key test keeps.
  PolicyExpected<json::Value> none_kept(size_t k) const;
  // Whether aggregation k has no filter, and its fold over group `group`.
  bool whole(size_t k) const { return keyed_[k].index == nullptr; }
  AggregationFold& whole_fold(size_t k, size_t group) { return wholes_[k][group]; }
  // For an aggregation whose test is `!=`: the fold of the group's records
  // whose key is not null (what it keeps of a group holding none of the
  // value's key), and the group's key (kMixed, kNull).
  AggregationFold& rest_fold(size_t k, size_t group) { return wholes_[k][group]; }
  uint32_t group_key(size_t k, size_t group) const { return group_keys_[k][group]; }
  // The key number of the record at `position` among its kind's records,
  // by aggregation k's index (KeyIndex::kNull when null or absent).
  uint32_t key_at(size_t k, uint32_t position) const {
    return position < key_at_[k].size() ? key_at_[k][position] : KeyIndex::kNull;
  }

 private:
  size_t groups_ = 0;
  std::vector<Keyed> keyed_;
  std::vector<std::vector<std::vector<Share>>> shares_;  // by aggregation, by key
  std::vector<Share> no_shares_;
  // By aggregation without a filter (or with `!=`: the records of a key),
  // by group.
  std::vector<std::vector<AggregationFold>> wholes_;
  std::vector<std::vector<uint32_t>> group_keys_;  // by aggregation with `!=`, by group
  std::vector<std::vector<uint32_t>> key_at_;       // by aggregation with `!=`, by position
};

}  // namespace mq
