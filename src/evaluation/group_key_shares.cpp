/*
 * Folds, for each aggregation whose filter is a key test, every key's records in each group once,
 * so a later binding only looks up the value's key; an aggregation without a filter gets one whole
 * fold per group instead. `build` first maps each record's position to its key number from the
 * index. It then walks the groups in order, adding a Share to a key's list only when the group
 * changes. For a `!=` test it also keeps each group's rest fold, its single key or kMixed, and the
 * position map.
 */
#include "evaluation/group_key_shares.h"

#include <algorithm>
#include <utility>

#include "evaluation/evaluation_work.h"

namespace mq {

GroupKeyShares GroupKeyShares::build(const std::vector<Group>& groups, std::vector<Keyed> keyed,
                                     const RecordReader& reader) {
  GroupKeyShares out;
  out.groups_ = groups.size();
  out.keyed_ = std::move(keyed);
  out.shares_.resize(out.keyed_.size());
  out.wholes_.resize(out.keyed_.size());
  out.group_keys_.resize(out.keyed_.size());
  out.key_at_.resize(out.keyed_.size());
  for (size_t k = 0; k < out.keyed_.size(); ++k) {
    const expr::Aggregation& a = *out.keyed_[k].aggregation;
    // Count only needs how many records are kept, so values are read only for other functions that
    // name a field.
    const bool reads_values = a.function != AggregateFunction::Count && a.field;
    if (out.whole(k)) {
      for (const Group& group : groups) {
        EvaluationWork::walk(group.records.size());
        AggregationFold& fold = out.wholes_[k].emplace_back(a.function);
        fold.kept = group.records.size();
        if (reads_values)
          for (const RecordRef& r : group.records)
            add_record_field(fold.fold, reader, r, record_field(r.kind, *a.field), *a.field);
      }
      continue;
    }
    const KeyIndex& index = *out.keyed_[k].index;
    // Each record's key, by its position among its kind's records.
    std::vector<uint32_t> key_at;
    for (size_t i = 0; i < index.size(); ++i) {
      const uint32_t position = index.record(i).position;
      // The map grows to the largest position seen, and gaps stay kNull: positions 0 and 5 give
      // six slots, with 1 to 4 null.
      if (position >= key_at.size()) key_at.resize(position + 1, KeyIndex::kNull);
      key_at[position] = index.key_of(i);
    }
    std::vector<std::vector<Share>>& by_key = out.shares_[k];
    by_key.resize(index.distinct());
    const bool unequal = out.keyed_[k].unequal;
    for (size_t g = 0; g < groups.size(); ++g) {
      EvaluationWork::walk(groups[g].records.size());
      AggregationFold* rest = unequal ? &out.wholes_[k].emplace_back(a.function) : nullptr;
      if (unequal) out.group_keys_[k].push_back(KeyIndex::kNull);
      for (const RecordRef& r : groups[g].records) {
        // A record whose key is null or absent meets null: the filter
        // keeps it under no value.
        const uint32_t key = r.position < key_at.size() ? key_at[r.position] : KeyIndex::kNull;
        if (key == KeyIndex::kNull) continue;
        if (rest) {
          uint32_t& group_key = out.group_keys_[k].back();
          // Keys 3, 3 leave 3; keys 3 then 7 leave kMixed.
          group_key = group_key == KeyIndex::kNull || group_key == key ? key : kMixed;
          ++rest->kept;
          if (reads_values) add_record_field(rest->fold, reader, r, record_field(r.kind, *a.field), *a.field);
        }
        std::vector<Share>& shares = by_key[key];
        // Groups are walked in order, so a group's share of a key, if it has one, is the last
        // entry in that key's list.
        if (shares.empty() || shares.back().group != g)
          shares.push_back(Share{static_cast<uint32_t>(g), AggregationFold(a.function)});
        AggregationFold& fold = shares.back().fold;
        ++fold.kept;
        if (reads_values) add_record_field(fold.fold, reader, r, record_field(r.kind, *a.field), *a.field);
      }
    }
    // Other aggregations keep an empty map, so `key_at` gives kNull for them.
    if (unequal) out.key_at_[k] = std::move(key_at);
  }
  return out;
}

std::vector<GroupKeyShares::Share>& GroupKeyShares::shares(size_t k, const KeyValue& key) {
  // Several cases share one empty list: a null key, a key past the index, or an aggregation with
  // no filter.
  if (whole(k) || key.null || key.key >= shares_[k].size()) return no_shares_;
  return shares_[k][key.key];
}

PolicyExpected<json::Value> GroupKeyShares::none_kept(size_t k) const {
  const expr::Aggregation& a = *keyed_[k].aggregation;
  // An empty fold gives the function's result over no records.
  AggregationFold fold(a.function);
  return fold.result(a);
}

}  // namespace mq
