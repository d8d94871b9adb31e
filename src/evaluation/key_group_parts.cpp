// A grouping by key decided per value from its candidates (key_group_parts.h).
#include "evaluation/key_group_parts.h"

#include <algorithm>
#include <tuple>

#include "evaluation/bound_evaluator.h"
#include "support/decimal.h"

namespace mq {

// Builds once per dimension d, and caches in by_key[d], each key's candidates: the records of
// `index` holding that key whose position maps to a group. Each candidate is a (group, walk-order
// ordinal in `walked`, position) tuple. Key `key` owns candidates[start[key] .. start[key + 1]),
// sorted by group and then walk ordinal, so decide_by_candidates can take one key's slice as it
// stands.
const KeyGroupParts::ByKey& KeyGroupParts::of_dimension(size_t d, const KeyIndex& index,
                                                         const std::vector<uint32_t>& group_at,
                                                         const KeyIndex& walked) {
  // Grows the cache so that d indexes it; slots for dimensions not yet asked for stay empty
  // optionals.
  if (by_key.size() <= d) by_key.resize(d + 1);
  if (by_key[d]) return *by_key[d];
  ByKey& made = by_key[d].emplace();
  EvaluationWork::walk(index.size());
  const KeyIndex::ByKey grouped = index.by_key();
  // start holds one more entry than there are keys, so an empty start means no keys and no
  // candidate slices.
  const size_t keys = grouped.start.empty() ? 0 : grouped.start.size() - 1;
  made.start.assign(keys + 1, 0);
  made.candidates.reserve(grouped.ordinals.size());
  for (size_t key = 0; key < keys; ++key) {
    const size_t begin = made.candidates.size();
    for (uint32_t i = grouped.start[key]; i < grouped.start[key + 1]; ++i) {
      const uint32_t position = index.record(grouped.ordinals[i]).position;
      // A position past group_at, or marked kApart, belongs to no group, so that record is never a
      // candidate.
      if (position >= group_at.size() || group_at[position] == KeyedRecords::kApart) continue;
      // The walk ordinal comes from aggregation 0's position-to-ordinal table over `walked`; a
      // position `walked` lacks gives UINT32_MAX.
      made.candidates.emplace_back(group_at[position], ordinal(0, walked, position), position);
    }
    const auto from = made.candidates.begin() + static_cast<std::ptrdiff_t>(begin);
    // Tuples compare by group, then walk ordinal, then position; for example (2,5,9),(1,7,3)
    // becomes (1,7,3),(2,5,9). Already sorted runs skip the sort.
    if (!std::is_sorted(from, made.candidates.end())) std::sort(from, made.candidates.end());
    // Closes this key's slice; start[0] stays 0, so key 0's slice begins at the front.
    made.start[key + 1] = static_cast<uint32_t>(made.candidates.size());
  }
  return made;
}

// Fills ordinal_at[k] with each record's ordinal, indexed by position; positions no record holds
// get UINT32_MAX. For example, records at positions 4 and 1 (ordinals 0 and 1) give
// [MAX,1,MAX,MAX,0]. An empty index leaves the table empty, so ordinal() returns UINT32_MAX.
void KeyGroupParts::number(size_t k, const KeyIndex& index) {
  if (ordinal_at.size() <= k) ordinal_at.resize(k + 1);
  std::vector<uint32_t>& at = ordinal_at[k];
  if (!at.empty() || index.size() == 0) return;
  EvaluationWork::walk(index.size());
  uint32_t last = 0;
  // The largest position sets the table's size.
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) last = std::max(last, index.record(ordinal).position);
  at.assign(static_cast<size_t>(last) + 1, UINT32_MAX);
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal)
    at[index.record(ordinal).position] = static_cast<uint32_t>(ordinal);
}

// Gives each held value of aggregation k a dense rank, made once and cached in value_rank[k];
// unheld ordinals are left at rank 0. For example, held values 3, 1, 3 rank 1, 0, 1.
const std::vector<uint32_t>& KeyGroupParts::ranks(size_t k, const KeyFoldValues& values) {
  if (value_rank.size() <= k) value_rank.resize(k + 1);
  std::vector<uint32_t>& rank = value_rank[k];
  if (!rank.empty() || values.size() == 0) return rank;
  std::vector<uint32_t> held;
  EvaluationWork::walk(values.size());
  for (size_t ordinal = 0; ordinal < values.size(); ++ordinal)
    if (values.held(ordinal)) held.push_back(static_cast<uint32_t>(ordinal));
  // Values of one common scale compare as their scaled integers.
  const bool scaled = values.exact_sums();
  auto less = [&](uint32_t x, uint32_t y) {
    return scaled ? values.scaled(x) < values.scaled(y) : values.value(x) < values.value(y);
  };
  std::sort(held.begin(), held.end(), less);
  rank.assign(values.size(), 0);
  uint32_t next = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    // Rank advances only on a strictly greater value, so equal values share one rank.
    if (i > 0 && less(held[i - 1], held[i])) ++next;
    rank[held[i]] = next;
  }
  return rank;
}

namespace bound_walk {
namespace {

// Kept's order for a least (Min) or greatest, made on first need.
const std::vector<uint32_t>& ordered_by(AggregateFunction function, KeyGroupParts::Kept& kept,
                                        const KeyFoldValues& values, const std::vector<uint32_t>& rank,
                                        const std::vector<uint32_t>& group_at, size_t groups,
                                        const KeyIndex& index) {
  // A non-empty order_start means this kept set's order was already built; the result is reused
  // for the rest of its life.
  if (!kept.order_start.empty()) return kept.order;
  kept.order_start.assign(groups + 1, 0);
  std::vector<std::pair<uint32_t, uint32_t>> by_group;  // (group, ordinal)
  EvaluationWork::walk(index.size());
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
    const uint32_t position = index.record(ordinal).position;
    // Only records kept under the absent-key decision that also hold a value take part in a least
    // or greatest.
    if (position >= kept.at.size() || !kept.at[position] || !values.held(ordinal)) continue;
    by_group.emplace_back(group_at[position], static_cast<uint32_t>(ordinal));
  }
  const bool least = function == AggregateFunction::Min;
  // Sorts by group, then by rank ascending for Min and descending otherwise, then by lower
  // ordinal, so each group's best value comes first.
  std::sort(by_group.begin(), by_group.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    const uint32_t a = rank[x.second], b = rank[y.second];
    if (a != b) return least ? a < b : a > b;
    return x.second < y.second;
  });
  for (const auto& [group, ordinal] : by_group) {
    // Counts each group's records at slot group + 1; the prefix sum below turns the counts into
    // starts. For example, counts [0,2,0,1] become [0,2,2,3].
    ++kept.order_start[group + 1];
    kept.order.push_back(ordinal);
  }
  for (size_t group = 0; group < groups; ++group) kept.order_start[group + 1] += kept.order_start[group];
  return kept.order;
}

}  // namespace

// On the first call, reads each Sum or Avg field's values and stores them only where neither
// walks() nor plain() holds. It then reports whether every Sum or Avg over a field has stored
// values; Count, Min and Max never block folding by candidates.
bool BoundEvaluator::candidates_fold(const expr::GroupBy& g, KeyGroups& made) {
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  KeyGroupParts& parts = made.parts;
  if (!parts.measured) {
    parts.measured = true;
    parts.values.resize(folds.aggregations.size());
    for (size_t k = 0; k < folds.aggregations.size(); ++k) {
      const expr::Aggregation& a = *folds.aggregations[k];
      // A least or greatest reads its values where a group's other
      // records take part (best_values).
      if (a.function != AggregateFunction::Sum && a.function != AggregateFunction::Avg) continue;
      if (!a.field) continue;
      KeyFoldValues values = KeyFoldValues::of_member(made.keyed[k]->index(), reader_, *a.field);
      // Sums that may round or leave the range in some order: the walk.
      if (!values.walks(a.function) && !values.plain()) parts.values[k] = std::move(values);
    }
  }
  for (size_t k = 0; k < folds.aggregations.size(); ++k) {
    const expr::Aggregation& a = *folds.aggregations[k];
    const bool sums = a.function == AggregateFunction::Sum || a.function == AggregateFunction::Avg;
    if (sums && a.field && !parts.values[k]) return false;
  }
  return true;
}

// Decides the grouping from the tested keys' candidates, group by group in ascending order. Each
// aggregation starts from what its absent-key decision kept in the group, less the candidates'
// share, then re-filters the candidates under this binding. Unsettled groups (those stored as
// false or error) are interleaved by group number, and the first failure in order is returned.
PolicyExpected<bool> BoundEvaluator::decide_by_candidates(
    const expr::GroupBy& g, KeyGroups& made, const PartitionedGroups& groups,
    std::vector<KeyGroupParts::Kept>& absent, const std::vector<std::pair<size_t, KeyValue>>& tested,
    size_t apart, const std::vector<std::pair<uint32_t, PolicyExpected<bool>>>& unsettled, const GroupCondition& condition,
    std::vector<std::unique_ptr<CompiledCondition::Walker>>& filters) {
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  const size_t n = folds.aggregations.size();
  KeyGroupParts& parts = made.parts;
  const KeyIndex& walked_index = made.keyed.front()->index();
  // Each candidate once: (group, ordinal in walk order, position); one
  // key's as they were ordered for the evaluation, several keys' merged.
  using Candidate = KeyGroupParts::Candidate;
  const Candidate* candidates = nullptr;
  size_t candidate_count = 0;
  size_t keys_held = 0;
  for (const auto& [d, key] : tested) {
    // Null keys, keys no record holds, and the dimension already decided with the absent groups
    // (`apart`) contribute no candidates.
    if (key.null || key.key >= KeyValue::kNoKey || d == apart) continue;
    const KeyGroupParts::ByKey& of = parts.of_dimension(d, *made.dimensions[d].index, groups.group_at, walked_index);
    EvaluationWork::walk(of.start[key.key + 1] - of.start[key.key]);
    // A single key's slice is used in place, with no copy.
    if (keys_held++ == 0) {
      candidates = of.candidates.data() + of.start[key.key];
      candidate_count = of.start[key.key + 1] - of.start[key.key];
      continue;
    }
    // At the second key, the first slice is copied into scratch so the keys' candidates can be
    // merged.
    if (keys_held == 2) parts.candidates.assign(candidates, candidates + candidate_count);
    parts.candidates.insert(parts.candidates.end(), of.candidates.begin() + of.start[key.key],
                            of.candidates.begin() + of.start[key.key + 1]);
  }
  if (keys_held > 1) {
    std::vector<Candidate>& merged = parts.candidates;
    std::sort(merged.begin(), merged.end());
    // A record holding several tested keys appears once per key as an identical tuple, so unique
    // leaves one copy.
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    candidates = merged.data();
    candidate_count = merged.size();
  }

  // Each aggregation's key tests (dimension, the value's key), as
  // `tested` lists them: its key's, then its parts' on both that are key
  // tests; and where few enough outcomes of them tell its candidates
  // apart, the candidates of one class met alike.
  if (++parts.decision == 0) {
    // On counter wraparound, every stamp is cleared so an old stamp cannot match, and decisions
    // restart at 1.
    for (KeyGroupParts::Met& m : parts.met) std::fill(m.stamp.begin(), m.stamp.end(), 0);
    parts.decision = 1;
  }
  std::vector<std::pair<size_t, size_t>>& tests_of = parts.tests_of;  // [begin, end) into `tested`
  std::vector<size_t>& slots_of = parts.slots_of;  // by aggregation: the outcomes told apart, none for no memo
  // The per-aggregation test layout depends only on the plan, so it is built once per aggregation
  // count. It assumes `tested` lists, for each aggregation, its key test first and then its part
  // key tests.
  if (parts.met.size() != n) {
    // Alike under every binding: made once.
    parts.met.resize(n);
    tests_of.assign(n, {0, 0});
    slots_of.assign(n, 0);
    for (size_t k = 0, at = 0; k < n; ++k) {
      size_t end = at + 1;
      for (const size_t d : made.part_dimensions[k])
        if (d != SIZE_MAX) ++end;
      tests_of[k] = {at, end};
      size_t outcomes = 1;
      // Each test has 3 outcomes, so slots grow as 3^tests. Four tests give 81 and keep a memo;
      // five go past 81 and get none (slots_of stays 0).
      for (size_t t = at; t < end && outcomes <= KeyGroupParts::kMetOutcomes; ++t) outcomes *= 3;
      at = end;
      if (outcomes > KeyGroupParts::kMetOutcomes) continue;
      slots_of[k] = outcomes;
      KeyGroupParts::Met& met = parts.met[k];
      // One slot exists per class and outcome combination.
      met.stamp.assign(made.keyed[k]->classes() * outcomes, 0);
      met.holds.assign(met.stamp.size(), 0);
    }
  }
  auto key_at = [&](size_t d, uint32_t position) {
    const std::vector<uint32_t>& keys = made.dimensions[d].key_at;
    return position < keys.size() ? keys[position] : KeyIndex::kNull;
  };

  std::vector<AggregationFold> folded;
  std::vector<uint32_t>& in_group = parts.in_group;
  size_t first = 0;  // the first unsettled group not yet passed
  // Candidates of one group are contiguous; [i, end) is the current group's run.
  for (size_t i = 0; i < candidate_count;) {
    const uint32_t group = std::get<0>(candidates[i]);
    size_t end = i;
    while (end < candidate_count && std::get<0>(candidates[end]) == group) ++end;
    // An unsettled group numbered before this one holds no tested key, so its stored false or
    // error is the answer.
    if (first < unsettled.size() && unsettled[first].first < group) return unsettled[first].second;
    // This unsettled group holds candidates, so it is decided anew below and not from its stored
    // result.
    if (first < unsettled.size() && unsettled[first].first == group) ++first;
    folded.clear();
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds.aggregations[k];
      KeyGroupParts::Kept& kept = absent[k];
      AggregationFold& fold = folded.emplace_back(a.function);
      const bool reads = a.function != AggregateFunction::Count && a.field;
      const bool sums = reads && (a.function == AggregateFunction::Sum || a.function == AggregateFunction::Avg);
      const KeyFoldValues* values = sums ? &*parts.values[k] : nullptr;
      uint32_t best = UINT32_MAX;  // the best of the others', by ordinal
      const KeyIndex& index = made.keyed[k]->index();
      // The group's records kept but its candidates, and their values.
      size_t others = kept.kept[group];
      size_t counted = sums ? kept.counted[group] : 0;
      __int128 sum = sums ? kept.sums[group] : 0;
      EvaluationWork::walk(end - i);
      for (size_t c = i; c < end; ++c) {
        const uint32_t position = std::get<2>(candidates[c]);
        if (position >= kept.at.size() || !kept.at[position]) continue;
        --others;
        if (!values) continue;
        const uint32_t ordinal = parts.ordinal(k, index, position);
        if (values->held(ordinal)) {
          --counted;
          sum -= values->scaled(ordinal);
        }
      }
      // For a least or greatest with other kept records, the best of those other records must sit
      // in the fold beside the candidates.
      if (reads && !sums && others > 0) {
        // A least or greatest the group's other records take part in: the
        // best of them (the first walked of equal ones) beside the
        // candidates the value keeps, in walk order, give the walk's.
        if (!parts.values[k]) parts.values[k] = KeyFoldValues::of_member(index, reader_, *a.field);
        const KeyFoldValues& best_of = *parts.values[k];
        const std::vector<uint32_t>& order =
            ordered_by(a.function, kept, best_of, parts.ranks(k, best_of), groups.group_at, groups.groups, index);
        in_group.clear();
        for (size_t c = i; c < end; ++c) in_group.push_back(std::get<2>(candidates[c]));
        std::sort(in_group.begin(), in_group.end());
        // Scans the group's records best first, skipping candidates; the first non-candidate is
        // the best of the others.
        for (uint32_t at = kept.order_start[group]; at < kept.order_start[group + 1]; ++at) {
          EvaluationWork::walk(1);
          const uint32_t position = index.record(order[at]).position;
          if (std::binary_search(in_group.begin(), in_group.end(), position)) continue;
          best = order[at];
          break;
        }
      }
      // The candidates under the value, in walk order: the other records
      // read no error, so the first error of the group is theirs.
      fold.kept = others;
      EvaluationWork::walk(end - i);
      for (size_t c = i; c < end; ++c) {
        const RecordRef& r = walked_index.record(std::get<1>(candidates[c]));
        // The best of the others is added just before the first candidate walked after it, so
        // field adds follow walk order.
        if (best != UINT32_MAX &&
            parts.ordinal(0, walked_index, index.record(best).position) < std::get<1>(candidates[c])) {
          // The best of the others where the walk meets it.
          const RecordRef& b = index.record(best);
          add_record_field(fold.fold, reader_, b, record_field(b.kind, *a.field), *a.field);
          best = UINT32_MAX;
        }
        // Its slot among those met: its class, then each test's outcome.
        size_t slot = SIZE_MAX;
        // The slot packs class and outcomes in base 3: class 2 with outcomes 1 then 0 gives
        // ((2*3)+1)*3+0 = 21.
        if (slots_of[k] > 0) {
          const uint32_t position = std::get<2>(candidates[c]);
          // Aggregation 0's index is the walked index, so its walk ordinal is already the ordinal
          // needed.
          const uint32_t ordinal = k == 0 ? std::get<1>(candidates[c]) : parts.ordinal(k, index, position);
          slot = made.keyed[k]->class_of(ordinal);
          for (size_t t = tests_of[k].first; t < tests_of[k].second; ++t)
            slot = 3 * slot + static_cast<size_t>(KeyIndex::outcome(key_at(tested[t].first, position), tested[t].second));
        }
        KeyGroupParts::Met& met = parts.met[k];
        const bool known = slot != SIZE_MAX && met.stamp[slot] == parts.decision;
        PolicyExpected<bool> holds = known ? PolicyExpected<bool>(met.holds[slot] != 0) : filters[k]->holds(ItemRef(r));
        // Only successful filter results are stored, so an error is re-evaluated on each
        // candidate.
        if (holds && slot != SIZE_MAX) {
          met.stamp[slot] = parts.decision;
          met.holds[slot] = *holds ? 1 : 0;
        }
        // The first filter error ends this aggregation's candidates; later ones are not read.
        if (!holds) {
          fold.error = std::make_unique<PolicyError>(std::move(holds).error());
          break;
        }
        if (!*holds) continue;
        ++fold.kept;
        if (values) {
          const uint32_t ordinal = parts.ordinal(k, index, r.position);
          if (values->held(ordinal)) {
            ++counted;
            sum += values->scaled(ordinal);
          }
        } else if (reads) {
          add_record_field(fold.fold, reader_, r, record_field(r.kind, *a.field), *a.field);
        }
      }
      // A best of the others walked after every candidate is added last.
      if (best != UINT32_MAX && !fold.error) {
        const RecordRef& b = index.record(best);
        add_record_field(fold.fold, reader_, b, record_field(b.kind, *a.field), *a.field);
      }
      // The exact sum is passed as a magnitude and sign at the values' scale; for example, -1234
      // gives magnitude 1234 with negative set. With no counted values the fold is left unstarted.
      if (values && !fold.error && counted > 0) {
        // Every sum of these values is exact at their common scale.
        const bool negative = sum < 0;
        const auto magnitude = static_cast<unsigned __int128>(negative ? -sum : sum);
        fold.fold.start_with_decimals(*Decimal::from_parts(magnitude, values->scale(), negative), Decimal(),
                                      Decimal(), counted);
      }
    }
    EvaluationWork::walk(1);
    auto h = condition.expand([&](size_t k) { return folded[k].result(*folds.aggregations[k]); });
    if (!h) return unexpected(std::move(h).error());
    // Anything but a boolean true, including an empty result, fails the grouping.
    if (!(*h && (*h)->is_bool() && (*h)->as_bool())) return false;
    i = end;
  }
  // Unsettled groups numbered past the last candidate group still decide, the first of them giving
  // the answer.
  if (first < unsettled.size()) return unsettled[first].second;
  return true;
}

}  // namespace bound_walk
}  // namespace mq
