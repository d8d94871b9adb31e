// The bound walk's groupings, their filters, keys and conditions.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "evaluation/decision_key.h"
#include "evaluation/grouping_steps.h"
#include "evaluation/operator_truth.h"
#include "support/json_write.h"

namespace mq::bound_walk {
namespace {

// The groups holding the values' keys (`lists`, one per aggregation, each
// in group order) decided one by one, `at_group(next, k)` giving what
// aggregation k keeps of group `next` (one holding some value's key); each
// group holding none of them decided by `unsettled`, found once, which
// lists those of them whose condition is not the literal true, met where
// they stand among the others.
PolicyExpected<bool> merge_groups(
    const std::vector<std::vector<GroupKeyShares::Share>*>& lists, const Unsettled& unsettled,
    const GroupCondition& condition,
    const std::function<PolicyExpected<json::Value>(uint32_t, size_t, GroupKeyShares::Share*)>& at_group) {
  std::vector<size_t> at(lists.size(), 0);
  size_t first = 0;  // the first unsettled group not yet passed
  for (;;) {
    uint32_t next = UINT32_MAX;
    for (size_t k = 0; k < lists.size(); ++k)
      if (at[k] < lists[k]->size()) next = std::min(next, (*lists[k])[at[k]].group);
    if (next == UINT32_MAX) break;
    if (first < unsettled.size() && unsettled[first].first < next) return unsettled[first].second;
    if (first < unsettled.size() && unsettled[first].first == next) ++first;
    EvaluationWork::walk(1);
    auto h = holds(condition, [&](size_t k) -> PolicyExpected<json::Value> {
      std::vector<GroupKeyShares::Share>& list = *lists[k];
      const bool in = at[k] < list.size() && list[at[k]].group == next;
      return at_group(next, k, in ? &list[at[k]] : nullptr);
    });
    if (!h || !*h) return h;
    for (size_t k = 0; k < lists.size(); ++k)
      if (at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next) ++at[k];
  }
  if (first < unsettled.size()) return unsettled[first].second;
  return true;
}

// How many of the index's records hold the key test's value, under the
// bindings `env`.
size_t key_records(const KeyIndex& index, const KeyTest& test, const std::vector<Binding>& env) {
  return index.outcomes(find_tallied(index, value_of(env, test.value)))[0];
}

// Parts as made anew, their room kept: a decision may return leaving them
// untouched.
void reset(KeptParts& parts) {
  parts.value = KeyValue();
  parts.parts.clear();
  parts.excluded.clear();
  parts.by_group = false;
  parts.sums_only = false;
}

}  // namespace

PolicyExpected<bool> BoundEvaluator::condition_holds(const expr::GroupBy& g, const Group& group) {
  NestingGuard guard;
  if (!guard) return unexpected(NestingGuard::error());
  env_.emplace_back(g.variable, &group, reader_);
  auto condition = expand(*g.condition);
  env_.pop_back();
  if (!condition) return unexpected(std::move(condition).error());
  return condition->is_literal() && condition->value.is_bool() && condition->value.as_bool();
}

GroupCondition BoundEvaluator::with_bound_values(const expr::GroupBy& g, const GroupCondition& condition,
                                                const Group& group) {
  env_.emplace_back(g.variable, &group, reader_);
  GroupCondition out = condition.with_values([this](const Expression& e) { return *bound_value(e); });
  env_.pop_back();
  return out;
}

std::optional<GroupFolder> BoundEvaluator::group_folder(const expr::GroupBy& g, const Source& source) {
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  if (!folds) return std::nullopt;
  const GroupFoldPlan& plan = *folds;
  for (const Expression* operand : plan.bound_operands)
    if (!bound_value(*operand)) return std::nullopt;
  // The group's items are its variable's value, whose items are named as
  // those of any value; a binding of that name would take the filters' uses.
  if (g.variable == kValueItemName) return std::nullopt;
  for (const Binding& b : env_)
    if (b.name() == kValueItemName) return std::nullopt;
  std::vector<std::unique_ptr<CompiledCondition::Walker>> filters;
  for (const expr::Aggregation* a : plan.aggregations) {
    filters.emplace_back();
    if (!a->filter) continue;
    const CompiledCondition* filter = compiled_for(*a->filter, kValueItemName);
    if (!filter) return std::nullopt;
    filters.back() = std::make_unique<CompiledCondition::Walker>(*filter, policy_, graph_, outer_values(*filter),
                                                                 source.record_kind());
  }
  // The records walked: a graph collection's, or an enclosing group's.
  return std::optional<GroupFolder>(std::in_place, plan, std::move(filters), reader_, source.record_kind());
}

BoundEvaluator::Grouped BoundEvaluator::group_by_key_shares(const expr::GroupBy& g,
                                                            const EvaluationPlan::GroupingChoice& choice,
                                                            const Source& source, GroupingKept& kept) {
  using Result = std::optional<bool>;
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  const std::vector<std::optional<KeyTest>>& tests = choice.key_tests;
  auto unequal = [&](size_t k) { return tests[k] && tests[k]->negations == 0 && !tests[k]->equal; };
  if (!kept.key_shares) {
    KeyedGroups made{*source.records, {}, std::nullopt, {}, {}, {}, {}, {}};
    for (const auto& test : tests) made.members.push_back(test ? test->inner_key : std::string());
    std::optional<CompiledCondition::Walker> keeps;
    if (choice.filter) keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // A grouping that fails to group fails alike under every binding: the
    // walk finds its error each time.
    auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_);
    if (grouped) {
      std::vector<GroupKeyShares::Keyed> keyed;
      for (size_t k = 0; k < tests.size(); ++k)
        keyed.push_back({folds.aggregations[k],
                         tests[k] ? &plan_.key_index(*source.records, tests[k]->inner_key) : nullptr, unequal(k)});
      made.shares = GroupKeyShares::build(grouped->groups, std::move(keyed), reader_);
      made.groups = std::move(grouped->groups);
      made.records.resize(tests.size());
      made.folds.resize(tests.size());
      made.class_of_group.resize(tests.size());
    }
    kept.key_shares = std::move(made);
  }
  KeyedGroups& keyed = *kept.key_shares;
  if (!keyed.shares) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  GroupKeyShares& shares = *keyed.shares;
  plan_.ran(g, choice.row);
  if (shares.groups() == 0) return Result(true);
  EvaluationWork* work = EvaluationWork::tallied();
  std::vector<std::vector<GroupKeyShares::Share>*> lists;
  std::vector<uint32_t> value_keys(tests.size(), KeyValue::kNoKey);
  uint64_t compared = 0;
  // Bit k: `!=` aggregation k meets a null value, keeping nothing.
  uint64_t nulls = 0;
  bool per_group = false;
  for (size_t k = 0; k < tests.size(); ++k) {
    // A test under a NOT keeps no record under any value (a NOT is never
    // folded, so the filter is never the literal true).
    if (!tests[k] || tests[k]->negations > 0) {
      per_group = per_group || !tests[k];
      lists.push_back(&shares.shares(k, KeyValue{true}));
      continue;
    }
    const KeyTest& test = *tests[k];
    const json::Value value = value_of(env_, test.value);
    const KeyValue found = shares.index(k).find(value, compared);
    if (work) ++work->looked_up;
    lists.push_back(&shares.shares(k, found));
    value_keys[k] = found.null ? KeyIndex::kNull : found.key;
    if (unequal(k)) {
      per_group = true;
      if (found.null && k < 64) nulls |= uint64_t{1} << k;
    }
  }
  if (work) work->compared += compared;

  // The answer is the same for every value of the same keys (and the
  // same bound operands): kept for them.
  DecisionKey answer_of;
  for (const uint32_t key : value_keys) add_key(answer_of, KeyValue{key == KeyIndex::kNull, key});
  bool kept_answer = true;
  for (const Expression* operand : folds.bound_operands) {
    const std::optional<json::Value> v = bound_value(*operand);
    if (!v) {
      kept_answer = false;
      break;
    }
    answer_of.value(*v);
  }
  if (kept_answer)
    if (auto known = keyed.answers.find(answer_of.bytes()); known != keyed.answers.end()) return known->second;
  Grouped answer = [&]() -> Grouped {
    const GroupCondition condition = with_bound_values(g, *choice.condition, Group());
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    if (!per_group) {
      // A group holding none of the values' keys keeps no records in any
      // aggregation: every such group's condition is one, decided once,
      // where the first of them stands among the groups.
      const GroupCondition::FoldResult none = [&](size_t k) { return shares.none_kept(k); };
      std::vector<size_t> at(lists.size(), 0);
      size_t expected = 0;
      bool none_decided = false;
      for (;;) {
        uint32_t next = UINT32_MAX;
        for (size_t k = 0; k < lists.size(); ++k)
          if (at[k] < lists[k]->size()) next = std::min(next, (*lists[k])[at[k]].group);
        if (next == UINT32_MAX) break;
        if (next > expected && !none_decided) {
          none_decided = true;
          auto h = holds(condition, none);
          if (!h) return unexpected(std::move(h).error());
          if (!*h) return Result(false);
        }
        EvaluationWork::walk(1);
        auto h = holds(condition, [&](size_t k) -> PolicyExpected<json::Value> {
          std::vector<GroupKeyShares::Share>& list = *lists[k];
          if (at[k] < list.size() && list[at[k]].group == next) return list[at[k]].fold.result(*folds.aggregations[k]);
          return shares.none_kept(k);
        });
        if (!h) return unexpected(std::move(h).error());
        if (!*h) return Result(false);
        for (size_t k = 0; k < lists.size(); ++k)
          if (at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next) ++at[k];
        expected = next + 1;
      }
      if (expected < shares.groups() && !none_decided) {
        auto h = holds(condition, none);
        if (!h) return unexpected(std::move(h).error());
        return Result(*h);
      }
      return Result(true);
    }
    // Some aggregation is decided by each group's own records where the
    // group holds none of the values' keys (one without a filter, or `!=`):
    // those groups' conditions are the same under every binding (the plan
    // took no bound operand beside them), found once for each set of `!=`
    // aggregations meeting a null value.
    auto own = [&](size_t k, uint32_t group) -> PolicyExpected<json::Value> {
      if (shares.whole(k)) return shares.whole_fold(k, group).result(*folds.aggregations[k]);
      if (unequal(k) && !(k < 64 && (nulls >> k) & 1)) return shares.rest_fold(k, group).result(*folds.aggregations[k]);
      return shares.none_kept(k);
    };
    auto [found, made] = keyed.unsettled.try_emplace(nulls);
    Unsettled& unsettled = found->second;
    if (made)
      for (uint32_t group = 0; group < shares.groups(); ++group) {
        EvaluationWork::walk(1);
        auto h = holds(condition, [&](size_t k) { return own(k, group); });
        if (!h || !*h) unsettled.emplace_back(group, std::move(h));
      }
    auto decided = merge_groups(lists, unsettled, condition,
                                [&](uint32_t group, size_t k, GroupKeyShares::Share* share) -> PolicyExpected<json::Value> {
                                  if (!share) return own(k, group);
                                  if (!unequal(k)) return share->fold.result(*folds.aggregations[k]);
                                  return fold_but_key(g, keyed, shares, k, group, value_keys[k]).result(*folds.aggregations[k]);
                                });
    if (!decided) return unexpected(std::move(decided).error());
    return Result(*decided);

  }();
  if (kept_answer) keyed.answers.emplace(answer_of.bytes(), answer);
  return answer;
}

AggregationFold BoundEvaluator::fold_but_key(const expr::GroupBy& g, KeyedGroups& keyed, GroupKeyShares& shares,
                                             size_t k, uint32_t group, uint32_t key) {
  const expr::Aggregation& a = *plan_.group_folds(g)->aggregations[k];
  AggregationFold out(a.function);
  // A group whose records of a key all hold the value's keeps none.
  if (shares.group_key(k, group) == key) return out;
  const std::vector<GroupKeyShares::Share>& list = shares.shares(k, KeyValue{false, key});
  const auto share = std::lower_bound(list.begin(), list.end(), group,
                                      [](const GroupKeyShares::Share& s, uint32_t gr) { return s.group < gr; });
  const size_t share_kept = share != list.end() && share->group == group ? share->fold.kept : 0;
  out.kept = shares.rest_fold(k, group).kept - share_kept;
  if (a.function == AggregateFunction::Count || !a.field) return out;
  // The group's values but the key's from the key folds, each group a
  // partition of the records: made on first need.
  if (!keyed.records[k]) {
    const KeyIndex& index = shares.index(k);
    const EvaluationPlan::GroupingChoice& choice = plan_.grouping(g, env_);
    const std::optional<KeyedShape>& shape = choice.aggregation_keys[k].shape;
    std::vector<uint32_t> group_at;
    for (uint32_t i = 0; i < keyed.groups.size(); ++i)
      for (const RecordRef& r : keyed.groups[i].records) {
        if (r.position >= group_at.size()) group_at.resize(r.position + 1, KeyedRecords::kApart);
        group_at[r.position] = i;
      }
    if (shape && shape->inner.empty() && shape->both.empty()) {
      keyed.records[k] = std::make_unique<KeyedRecords>(KeyedRecords::build(
          index, *shape, [](const RecordRef&, std::vector<Conjunct>&, KeyedRecords::BothReads&) {}, {},
          [&](const RecordRef& r) {
            return r.position < group_at.size() ? group_at[r.position] : KeyedRecords::kApart;
          }));
      keyed.folds[k] = KeyFolds::build(*keyed.records[k], reader_, *a.field);
      std::vector<uint32_t>& classes = keyed.class_of_group[k];
      classes.assign(keyed.groups.size(), KeyedRecords::kApart);
      for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
        const uint32_t at = keyed.records[k]->class_of(ordinal);
        const uint32_t part = keyed.records[k]->partition(at);
        if (index.key_of(ordinal) != KeyIndex::kNull && part != KeyedRecords::kApart) classes[part] = at;
      }
    } else {
      keyed.records[k] = std::make_unique<KeyedRecords>();
    }
  }
  if (keyed.folds[k]) {
    KeptParts parts{KeyValue{false, key}, {KeptParts::Part{keyed.class_of_group[k][group], KeyOutcome::Fails, 0, 0}}};
    keyed.folds[k]->fold(*keyed.records[k], parts, out.fold);
    return out;
  }
  // Values no key fold takes: the group's records walked.
  const std::vector<RecordRef>& records = keyed.groups[group].records;
  EvaluationWork::walk(records.size());
  for (const RecordRef& r : records) {
    const uint32_t at = shares.key_at(k, r.position);
    if (at == KeyIndex::kNull || at == key) continue;
    add_record_field(out.fold, reader_, r, record_field(r.kind, *a.field), *a.field);
  }
  return out;
}

BoundEvaluator::Grouped BoundEvaluator::keyed_parts_by_value(const expr::GroupBy& g,
                                                             const EvaluationPlan::GroupingChoice& choice,
                                                             const Source& source, PartitionedGroups& groups,
                                                             RanRow row, const std::string* reading,
                                                             KeyGroups* noted_in) {
  using Result = std::optional<bool>;
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  const std::vector<EvaluationPlan::GroupingChoice::AggregationKey>& keys = choice.aggregation_keys;
  const size_t n = folds->aggregations.size();
  std::vector<uint32_t> touched;
  std::vector<std::vector<AggregationFold>> folded(n);
  auto slot = [&](uint32_t group) {
    return static_cast<uint32_t>(std::lower_bound(touched.begin(), touched.end(), group) - touched.begin());
  };
  // Deciding by group reads every group for each value: past the square
  // root of the records, where every filter keeps only its value's key's
  // records and the keys hold fewer than the groups, those records are
  // folded by group instead.
  bool by_records = true;
  size_t candidates = 0;
  for (size_t k = 0; k < n && by_records; ++k) {
    const KeyedShape& shape = *keys[k].shape;
    const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
    by_records = keys[k].keeps_only_key && groups.groups * groups.groups >= index.size();
    if (!by_records) break;
    candidates += key_records(index, shape.key, env_);
  }
  by_records = by_records && candidates < groups.groups;
  if (by_records) {
    row = Route::KeptByKeyAggregations;
    std::vector<std::vector<RecordRef>> kept(n);
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds->aggregations[k];
      // Decided apart from the groups: the records kept, in walk order.
      auto outcome = decide_keyed(&a, kValueItemName, *keys[k].shape, Quantifier::ExistsUnique, &kept[k]);
      if (!outcome || outcome->expansion_error)
        return walk_instead(g, choice, source, Route::WalkOnRecordFilterError);
      for (const RecordRef& r : kept[k])
        if (r.position < groups.group_at.size() && groups.group_at[r.position] != KeyedRecords::kApart)
          touched.push_back(groups.group_at[r.position]);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds->aggregations[k];
      for (size_t i = 0; i < touched.size(); ++i) folded[k].emplace_back(a.function);
      EvaluationWork::walk(kept[k].size());
      for (const RecordRef& r : kept[k]) {
        if (r.position >= groups.group_at.size() || groups.group_at[r.position] == KeyedRecords::kApart) continue;
        AggregationFold& fold = folded[k][slot(groups.group_at[r.position])];
        ++fold.kept;
        if (a.function != AggregateFunction::Count && a.field)
          add_record_field(fold.fold, reader_, r, record_field(r.kind, *a.field), *a.field);
      }
    }
  } else {
    std::vector<KeptParts> kept(n);
    std::vector<KeyedRecords*> by(n, nullptr);
    // The note of this reading, where there is room for it.
    std::vector<KeyedRecords::Reading>* noted = nullptr;
    if (reading) {
      TextMap<std::vector<KeyedRecords::Reading>>& readings = noted_in->readings;
      if (auto it = readings.find(*reading); it != readings.end()) noted = &it->second;
      else if (readings.size() < kReadingsNoted) noted = &readings.try_emplace(*reading).first->second;
      if (noted) noted->resize(n);
    }
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds->aggregations[k];
      auto outcome = decide_keyed(&a.filter, kValueItemName, *keys[k].shape, Quantifier::ExistsUnique, nullptr,
                                  &kept[k], &by[k], &groups.group_at, noted ? &(*noted)[k] : nullptr);
      if (!outcome || outcome->expansion_error)
        return walk_instead(g, choice, source, Route::WalkOnRecordFilterError);
      if (!by[k]) continue;
      for (const KeptParts::Part& part : kept[k].parts)
        if (const uint32_t group = by[k]->partition(part.at); group != KeyedRecords::kApart) touched.push_back(group);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds->aggregations[k];
      for (size_t i = 0; i < touched.size(); ++i) folded[k].emplace_back(a.function);
      if (!by[k]) continue;
      KeptParts grouped{kept[k].value, {}};
      std::vector<uint32_t> into;
      for (const KeptParts::Part& part : kept[k].parts) {
        const uint32_t group = by[k]->partition(part.at);
        if (group == KeyedRecords::kApart) continue;
        folded[k][slot(group)].kept += part.count;
        grouped.parts.push_back(part);
        into.push_back(slot(group));
      }
      if (a.function == AggregateFunction::Count || !a.field) continue;
      std::optional<KeyFolds>& by_member = key_folds(*by[k], *a.field);
      if (!by_member) return walk_instead(g, choice, source, Route::WalkGivenWayNoKeyFold);
      std::vector<DecimalFold> values;
      for (size_t i = 0; i < touched.size(); ++i) values.emplace_back(a.function);
      by_member->fold_apart(*by[k], grouped, into, values);
      for (size_t i = 0; i < touched.size(); ++i) folded[k][i].fold = std::move(values[i]);
    }
  }
  plan_.ran(g, row);
  const GroupCondition condition = with_bound_values(g, *choice.condition, Group());
  NestingGuard guard;
  if (!guard) return unexpected(NestingGuard::error());
  const GroupCondition::FoldResult none = [&](size_t k) {
    return AggregationFold(folds->aggregations[k]->function).result(*folds->aggregations[k]);
  };
  uint32_t expected = 0;
  bool none_decided = false;
  for (size_t i = 0; i <= touched.size(); ++i) {
    const uint32_t next = i < touched.size() ? touched[i] : static_cast<uint32_t>(groups.groups);
    if (next > expected && !none_decided) {
      none_decided = true;
      auto h = holds(condition, none);
      if (!h) return unexpected(std::move(h).error());
      if (!*h) return Result(false);
    }
    if (i == touched.size()) break;
    EvaluationWork::walk(1);
    auto h = holds(condition, [&](size_t k) { return folded[k][i].result(*folds->aggregations[k]); });
    if (!h) return unexpected(std::move(h).error());
    if (!*h) return Result(false);
    expected = next + 1;
  }
  return Result(true);
}

// A decision of keyed_parts_decided() under one binding where not every
// aggregation is keyed: the parts each key decision keeps folded by the
// groups they fall in, in the room kept across bindings, then each group's
// condition.
struct BoundEvaluator::KeyedPartsDecision {
  using Result = std::optional<bool>;

  BoundEvaluator& e;
  const expr::GroupBy& g;
  const EvaluationPlan::GroupingChoice& choice;
  const Source& source;
  PartitionedGroups& groups;
  PartitionedGroups::Room& room;
  const GroupFoldPlan& folds;
  // The grouping's own filter holds the key test. A filtered grouping's
  // aggregations take each group whole; the plan found each other one's
  // filter keyed, or reading no record.
  const bool filtered = choice.keyed.has_value();
  const std::vector<EvaluationPlan::GroupingChoice::AggregationKey>& keys = choice.aggregation_keys;
  const size_t n = folds.aggregations.size();

  // A new generation marks no group met, without clearing a list.
  void next_generation() {
    if (++room.generation == 0) {
      std::fill(room.seen.begin(), room.seen.end(), 0);
      room.generation = 1;
    }
  }
  // Slots by group sized for group `group`.
  void room_for(uint32_t group) {
    if (group < room.seen.size()) return;
    const size_t size = std::max<size_t>(group + 1, groups.groups);
    room.seen.resize(size, 0);
    room.first_of.resize(size, 0);
    room.slot_of.resize(size, 0);
  }
  // Each part's group in `room.slots` replaced by its group's slot.
  void to_slots() {
    for (uint32_t& at : room.slots)
      if (at != KeyedRecords::kApart) at = room.slot_of[at];
  }

  // The grouping's records grouped once for the evaluation, each record's
  // group by position; none where grouping fails (alike under every
  // binding: the walk finds its error). A filtered grouping's records are
  // grouped all: the filter then keeps some of each group under each
  // binding.
  static std::optional<PartitionedGroups>& partitioned(BoundEvaluator& e, const expr::GroupBy& g,
                                                       const EvaluationPlan::GroupingChoice& choice,
                                                       const Source& source, GroupingKept& kept,
                                                       const GroupFoldPlan& folds, bool all_keyed) {
    const bool filtered = choice.keyed.has_value();
    auto [entry, made] = first_use(kept.partitioned);
    if (!made) return *entry;
    std::optional<CompiledCondition::Walker> keeps;
    if (!filtered && choice.filter)
      keeps.emplace(*choice.filter, e.policy_, e.graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, e.policy_, e.graph_, std::vector<json::Value>(), source.record_kind());
    auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, e.reader_);
    if (!grouped) return *entry;
    PartitionedGroups groups;
    groups.groups = grouped->groups.size();
    for (size_t i = 0; i < grouped->groups.size(); ++i)
      for (const RecordRef& r : grouped->groups[i].records) {
        if (r.position >= groups.group_at.size()) groups.group_at.resize(r.position + 1, KeyedRecords::kApart);
        groups.group_at[r.position] = static_cast<uint32_t>(i);
      }
    // Every aggregation keyed reads no group whole.
    if (!filtered && !all_keyed) {
      std::vector<GroupKeyShares::Keyed> wholes;
      for (const expr::Aggregation* a : folds.aggregations) wholes.push_back({a, nullptr});
      groups.wholes = GroupKeyShares::build(grouped->groups, std::move(wholes), e.reader_);
    }
    *entry = std::move(groups);
    return *entry;
  }

  Grouped decide() {
    room.by_group.resize(n);
    // Per aggregation whose filter reads no record: whether it keeps them all.
    room.keeps_all.assign(n, 0);
    room.order.clear();
    room.reached.resize(n);
    for (std::vector<uint32_t>& r : room.reached) r.clear();
    if (std::optional<Grouped> given_way = filtered ? fold_filtered() : fold_aggregations())
      return std::move(*given_way);
    if (choice.route == GroupingRoute::ButKey) e.plan_.ran(g, Route::KeyedPartsSeveralKeys);
    else e.plan_.ran(g, choice.row);
    const GroupCondition& condition = bind_condition();
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    return decide_groups(condition);
  }

  // The filter's key decision folded by the groups its parts fall in, in
  // `room.order`; the route given way to where it is taken.
  std::optional<Grouped> fold_filtered() {
    // Deciding by group reads the parts kept and the groups they fall in. A
    // filter that keeps only the value's key's records whatever the value
    // (known by its shape, its kept count by the key's) has them grouped by
    // the walk where they are fewer than the groups, past the square root of
    // the records (below it, a few groups cost about as little); any other
    // is decided by group, once.
    const KeyedShape& shape = *choice.keyed;
    const KeyIndex& index = e.plan_.key_index(shape.collection, shape.key.inner_key);
    if (choice.keeps_only_key && groups.groups * groups.groups >= index.size() &&
        key_records(index, shape.key, e.env_) < groups.groups) {
      e.plan_.ran(g, Route::KeptByKeyFewer);
      return e.group_by_walk(g, choice, source);
    }
    KeptParts& parts = room.parts;
    reset(parts);
    KeyedRecords* records = nullptr;
    auto outcome = e.decide_keyed(&g.filter, g.variable, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts,
                                  &records, &groups.group_at);
    if (!outcome || outcome->expansion_error) return e.walk_instead(g, choice, source, Route::WalkOnRecordFilterError);
    // A group is there when the filter keeps any of its records, and stands
    // where the first of them does. Only the groups the parts fall in are
    // read, each once; only they are sorted, by first position, each part's
    // slot its group's place in `order`.
    meet_groups(parts, records);
    std::vector<std::pair<uint32_t, uint32_t>>& firsts = room.firsts;  // (first position, group)
    firsts.clear();
    for (const uint32_t group : room.met) firsts.emplace_back(room.first_of[group], group);
    std::sort(firsts.begin(), firsts.end());
    for (uint32_t s = 0; s < firsts.size(); ++s) {
      room.order.push_back(firsts[s].second);
      room.slot_of[firsts[s].second] = s;
    }
    to_slots();
    for (size_t k = 0; k < n; ++k)
      if (!fold_parts(*folds.aggregations[k], records, parts, room.order.size(), room.by_group[k]))
        return e.walk_instead(g, choice, source, Route::WalkGivenWayNoKeyFold);
    return std::nullopt;
  }

  // Each keyed aggregation's decision folded by the groups its parts fall
  // in, ascending in `room.reached` (any other keeps none of its records);
  // each one whose filter reads no record expanded once. The route given
  // way to where it is taken.
  std::optional<Grouped> fold_aggregations() {
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds.aggregations[k];
      if (keys[k].reads_no_record) {
        // Expanded as the filter of each record would be, one deeper: alike
        // for all. Too deep, it fails to expand as any filter does.
        NestingGuard guard;
        auto filter = guard ? e.expand(*a.filter) : PolicyExpected<bound_walk::Node>(unexpected(NestingGuard::error()));
        if (!filter) return e.walk_instead(g, choice, source, Route::WalkOnFilterError);
        room.keeps_all[k] = filter->is_literal() && filter->value.is_bool() && filter->value.as_bool();
        continue;
      }
      if (!keys[k].shape) continue;
      KeptParts& parts = room.parts;
      reset(parts);
      KeyedRecords* records = nullptr;
      auto outcome = e.decide_keyed(&a.filter, kValueItemName, *keys[k].shape, Quantifier::ExistsUnique, nullptr,
                                    &parts, &records, &groups.group_at);
      if (!outcome || outcome->expansion_error)
        return e.walk_instead(g, choice, source, Route::WalkOnRecordFilterError);
      // Only the groups met are sorted.
      std::vector<uint32_t>& reached = room.reached[k];
      meet_groups(parts, records);
      reached.assign(room.met.begin(), room.met.end());
      std::sort(reached.begin(), reached.end());
      for (uint32_t s = 0; s < reached.size(); ++s) room.slot_of[reached[s]] = s;
      to_slots();
      if (!fold_parts(a, records, parts, reached.size(), room.by_group[k]))
        return e.walk_instead(g, choice, source, Route::WalkGivenWayNoKeyFold);
    }
    return std::nullopt;
  }

  // What a decision keeps of the groups its parts fall in, folded for
  // aggregation `a`: `count` folds, part i's at room.slots[i] (kApart: none);
  // false when its values do not fold by key (the walk then takes them).
  bool fold_parts(const expr::Aggregation& a, KeyedRecords* records, const KeptParts& parts, size_t count,
                  std::vector<AggregationFold>& out) {
    out.clear();
    // Every fold made is counted, as any loop over groups.
    EvaluationWork::walk(count);
    for (size_t i = 0; i < count; ++i) out.emplace_back(a.function);
    if (!records) return true;
    KeptParts& grouped = room.grouped;
    reset(grouped);
    grouped.value = parts.value;
    std::vector<uint32_t>& into = room.into;
    into.clear();
    for (size_t p = 0; p < parts.parts.size(); ++p) {
      const KeptParts::Part& part = parts.parts[p];
      const uint32_t at = room.slots[p];
      if (at == KeyedRecords::kApart) continue;
      out[at].kept += part.count;
      grouped.parts.push_back(part);
      into.push_back(at);
    }
    if (a.function == AggregateFunction::Count || !a.field) return true;
    std::optional<KeyFolds>& by_member = e.key_folds(*records, *a.field);
    if (!by_member) return false;
    std::vector<DecimalFold>& values = room.values;
    values.clear();
    for (size_t i = 0; i < count; ++i) values.emplace_back(a.function);
    by_member->fold_apart(*records, grouped, into, values);
    for (size_t i = 0; i < count; ++i) out[i].fold = std::move(values[i]);
    return true;
  }

  // The parts' groups met, each once, in `room.met`; each part's group in
  // `room.slots` (kApart: none), the least first position of each group's
  // parts in `room.first_of`.
  void meet_groups(const KeptParts& parts, KeyedRecords* records) {
    next_generation();
    room.met.clear();
    room.slots.assign(parts.parts.size(), KeyedRecords::kApart);
    EvaluationWork::walk(parts.parts.size());
    for (uint32_t p = 0; p < parts.parts.size(); ++p) {
      const KeptParts::Part& part = parts.parts[p];
      const uint32_t group = records ? records->partition(part.at) : KeyedRecords::kApart;
      if (group == KeyedRecords::kApart) continue;
      room_for(group);
      room.slots[p] = group;
      if (room.seen[group] != room.generation) {
        room.seen[group] = room.generation;
        room.first_of[group] = part.first;
        room.met.push_back(group);
      } else {
        room.first_of[group] = std::min(room.first_of[group], part.first);
      }
    }
  }

  // The condition with the bound values taken in, kept in the room, its
  // nodes' room reused.
  const GroupCondition& bind_condition() {
    if (room.condition)
      *room.condition = *choice.condition;
    else
      room.condition.emplace(*choice.condition);
    const Group none;
    e.env_.emplace_back(g.variable, &none, e.reader_);
    room.condition->take_values([this](const Expression& x) { return *e.bound_value(x); });
    e.env_.pop_back();
    return *room.condition;
  }

  // A filtered grouping's groups are those `order` holds, their folds by
  // slot; any other's each group in turn, until one fails, each keyed fold
  // found by a cursor over the groups its parts reached.
  Grouped decide_groups(const GroupCondition& condition) {
    std::vector<size_t>& cursor = room.cursor;
    cursor.assign(n, 0);
    const std::vector<std::vector<uint32_t>>& reached = room.reached;
    const size_t decided = filtered ? room.order.size() : groups.groups;
    for (size_t s = 0; s < decided; ++s) {
      const uint32_t group = filtered ? room.order[s] : static_cast<uint32_t>(s);
      EvaluationWork::walk(1);
      if (!filtered)
        for (size_t k = 0; k < n; ++k)
          while (cursor[k] < reached[k].size() && reached[k][cursor[k]] < group) ++cursor[k];
      auto result = [&](size_t k) -> PolicyExpected<json::Value> {
        const expr::Aggregation& a = *folds.aggregations[k];
        if (filtered) return room.by_group[k][s].result(a);
        if (keys[k].reads_no_record && !room.keeps_all[k]) return groups.wholes->none_kept(k);
        if (!keys[k].shape) return groups.wholes->whole_fold(k, group).result(a);
        if (cursor[k] < reached[k].size() && reached[k][cursor[k]] == group)
          return room.by_group[k][cursor[k]].result(a);
        return AggregationFold(a.function).result(a);
      };
      // Passed by reference: a group's expansion allocates no function.
      auto h = holds(condition, std::ref(result));
      if (!h) return unexpected(std::move(h).error());
      if (!*h) return Result(false);
    }
    return Result(true);
  }
};

BoundEvaluator::Grouped BoundEvaluator::keyed_parts_decided(const expr::GroupBy& g,
                                                            const EvaluationPlan::GroupingChoice& choice,
                                                            const Source& source, GroupingKept& kept) {
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  bool all_keyed = !choice.keyed;
  for (size_t k = 0; k < folds.aggregations.size() && all_keyed; ++k)
    all_keyed = choice.aggregation_keys[k].shape.has_value();
  std::optional<PartitionedGroups>& entry =
      KeyedPartsDecision::partitioned(*this, g, choice, source, kept, folds, all_keyed);
  if (!entry) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  PartitionedGroups& groups = *entry;
  // Every aggregation keyed: a group none of whose records a decision
  // keeps keeps none in any, so that every such group's condition is one,
  // decided once where the first of them stands, and a binding costs the
  // groups its parts fall in.
  if (all_keyed)
    return choice.by_key_groups ? group_by_key_groups(g, choice, source, groups, kept.key_groups)
                                : keyed_parts_by_value(g, choice, source, groups, choice.row);
  PartitionedGroups::Room fresh;
  PartitionedGroups::Room& room = groups.room.held ? fresh : groups.room;
  struct Hold {
    PartitionedGroups::Room& room;
    explicit Hold(PartitionedGroups::Room& r) : room(r) { room.held = true; }
    ~Hold() { room.held = false; }
  } hold(room);
  KeyedPartsDecision decision{*this, g, choice, source, groups, room, folds};
  return decision.decide();
}

namespace {

// Whether a group's records, each aggregation (none filters) folded over
// them all, make the condition the literal true.
PolicyExpected<bool> holds_over(const GroupCondition& condition, const GroupFoldPlan& folds,
                                const std::vector<RecordRef>& records, const RecordReader& reader) {
  EvaluationWork::walk(records.size());
  std::vector<AggregationFold> folded;
  folded.reserve(folds.aggregations.size());
  for (const expr::Aggregation* a : folds.aggregations) {
    AggregationFold& fold = folded.emplace_back(a->function);
    fold.kept = records.size();
    if (a->function != AggregateFunction::Count && a->field)
      for (const RecordRef& r : records)
        add_record_field(fold.fold, reader, r, record_field(r.kind, *a->field), *a->field);
  }
  return holds(condition, [&](size_t k) { return folded[k].result(*folds.aggregations[k]); });
}

}  // namespace

BoundEvaluator::Grouped BoundEvaluator::group_by_but_key(const expr::GroupBy& g,
                                                         const EvaluationPlan::GroupingChoice& choice,
                                                         const Source& source, GroupingKept& kept) {
  using Result = std::optional<bool>;
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  auto [entry, made] = first_use(kept.but_key);
  if (made) {
    const KeyIndex& index = plan_.key_index(*source.records, choice.keyed->key.inner_key);
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Every record grouped: the filter then keeps of each group its
    // records of a key but the value's. A grouping failing on a record the
    // filter drops fails here alone: the walk then meets what it meets.
    auto grouped = group_in_place(g, source, nullptr, keys, nullptr, reader_);
    if (grouped) {
      ButKeyGroups out;
      out.index = &index;
      out.key_at = index.keys_by_position();
      out.ordinal_at.assign(out.key_at.size(), 0);
      for (uint32_t ordinal = 0; ordinal < index.size(); ++ordinal)
        out.ordinal_at[index.record(ordinal).position] = ordinal;
      auto key_of = [&](const RecordRef& r) {
        return r.position < out.key_at.size() ? out.key_at[r.position] : KeyIndex::kNull;
      };
      // Grouped by another member, a group of several keys would be walked
      // again for each of them: the key decision by group instead.
      bool several = false;
      out.key_start.assign(index.distinct() + 1, 0);
      std::vector<uint32_t> last(index.distinct(), UINT32_MAX);  // the last group counted for a key
      for (uint32_t group = 0; group < grouped->groups.size(); ++group) {
        const std::vector<RecordRef>& records = grouped->groups[group].records;
        EvaluationWork::walk(records.size());
        out.group_start.push_back(static_cast<uint32_t>(out.records.size()));
        uint32_t one = KeyIndex::kNull;
        for (const RecordRef& r : records) {
          out.records.push_back(r);
          const uint32_t key = key_of(r);
          if (key == KeyIndex::kNull) continue;
          several = several || (one != KeyIndex::kNull && one != key);
          one = key;
          if (last[key] != group) {
            last[key] = group;
            ++out.key_start[key + 1];
          }
        }
      }
      out.group_start.push_back(static_cast<uint32_t>(out.records.size()));
      if (choice.own_key || !several) {
        for (size_t key = 0; key < index.distinct(); ++key) out.key_start[key + 1] += out.key_start[key];
        out.key_groups.resize(out.key_start.back());
        std::vector<uint32_t> next(out.key_start.begin(), out.key_start.end() - 1);
        last.assign(index.distinct(), UINT32_MAX);
        for (uint32_t group = 0; group + 1 < out.group_start.size(); ++group)
          for (uint32_t i = out.group_start[group]; i < out.group_start[group + 1]; ++i)
            if (const uint32_t key = key_of(out.records[i]); key != KeyIndex::kNull && last[key] != group) {
              last[key] = group;
              out.key_groups[next[key]++] = group;
            }
        // Each group as a value of no record's key leaves it: its records
        // of a key, standing where the first of them does.
        out.condition.emplace(with_bound_values(g, *choice.condition, Group()));
        std::vector<RecordRef> kept;
        for (uint32_t group = 0; group + 1 < out.group_start.size(); ++group) {
          kept.clear();
          for (uint32_t i = out.group_start[group]; i < out.group_start[group + 1]; ++i)
            if (key_of(out.records[i]) != KeyIndex::kNull) kept.push_back(out.records[i]);
          if (kept.empty()) continue;
          EvaluationWork::walk(1);
          auto h = holds_over(*out.condition, folds, kept, reader_);
          if (!h || !*h) out.unsettled.push_back({out.ordinal_at[kept.front().position], group, std::move(h)});
        }
        std::sort(out.unsettled.begin(), out.unsettled.end(),
                  [](const ButKeyGroups::Unsettled& a, const ButKeyGroups::Unsettled& b) { return a.first < b.first; });
        *entry = std::move(out);
      }
    }
  }
  // Grouped by another member, a group holding several keys: the key
  // decision by group (which meets a grouping's failure as the walk does).
  if (!*entry && !choice.own_key) return group_by_keyed_parts(g, choice, source, kept);
  if (!*entry) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  ButKeyGroups& groups = **entry;
  plan_.ran(g, choice.row);
  const KeyTest& test = choice.keyed->key;
  const KeyValue found = find_tallied(*groups.index, value_of(env_, test.value));
  // A null value keeps no record: no group.
  if (found.null) return Result(true);
  NestingGuard guard;
  if (!guard) return unexpected(NestingGuard::error());
  const bool held = found.key < KeyValue::kNoKey;
  DecisionKey reads;
  if (held)
    reads.number(DecisionKey::Tag::Key, found.key);
  else
    reads.flag(DecisionKey::Tag::NoKey);
  auto known = groups.decided.find(reads.bytes());
  if (known == groups.decided.end()) {
    // The groups holding the key's records, without them: gone when
    // nothing is left, else standing where their first record left does.
    // The first of them whose condition is not the literal true, against
    // the first such group holding none of the key.
    const uint32_t* holding = held ? groups.key_groups.data() + groups.key_start[found.key] : nullptr;
    const uint32_t* holding_end = held ? groups.key_groups.data() + groups.key_start[found.key + 1] : nullptr;
    uint32_t first_left = UINT32_MAX;
    std::optional<PolicyExpected<bool>> left_decides;
    std::vector<RecordRef> left;
    for (const uint32_t* at = holding; at != holding_end; ++at) {
      left.clear();
      for (uint32_t i = groups.group_start[*at]; i < groups.group_start[*at + 1]; ++i) {
        const RecordRef& r = groups.records[i];
        const uint32_t key = r.position < groups.key_at.size() ? groups.key_at[r.position] : KeyIndex::kNull;
        if (key != KeyIndex::kNull && key != found.key) left.push_back(r);
      }
      EvaluationWork::walk(groups.group_start[*at + 1] - groups.group_start[*at]);
      if (left.empty()) continue;
      const uint32_t first = groups.ordinal_at[left.front().position];
      // Behind a group already deciding: it cannot come first.
      if (first > first_left) continue;
      auto h = holds_over(*groups.condition, folds, left, reader_);
      if (!h || !*h) {
        first_left = first;
        left_decides = std::move(h);
      }
    }
    PolicyExpected<bool> answer = true;
    if (left_decides) answer = std::move(*left_decides);
    // Past the groups holding the key, the first unsettled group of none.
    for (const ButKeyGroups::Unsettled& u : groups.unsettled) {
      EvaluationWork::walk(1);
      if (u.first > first_left) break;
      if (std::binary_search(holding, holding_end, u.group)) continue;
      answer = u.holds;
      break;
    }
    known = groups.decided.emplace(reads.bytes(), std::move(answer)).first;
  }
  if (!known->second) return unexpected(known->second.error());
  return Result(*known->second);
}

PolicyExpected<std::optional<bool>> BoundEvaluator::group_by(const expr::GroupBy& g) {
  using Result = std::optional<bool>;
  const EvaluationPlan::GroupingChoice& choice = plan_.grouping(g, env_);
  if (choice.way != Way::InPlace && choice.way != Way::Bound && choice.way != Way::Keyed) return Result();
  auto source = source_of(*g.collection);
  if (!source) return unexpected(std::move(source).error());
  // Every route but the walk was chosen for a graph collection no binding
  // names (the plan checks it), whose records the source then holds.
  // Held while the route runs: deciding may reach this grouping again
  // under other names, which drops the entry.
  std::shared_ptr<GroupingKept> kept;
  if (choice.route != GroupingRoute::Walk && choice.route != GroupingRoute::KeptByKey)
    kept = kept_of<GroupingKept>(choice);
  switch (choice.route) {
    case GroupingRoute::KeyQuantifiers: return group_by_key_quantifiers(g, choice, *source, *kept);
    case GroupingRoute::ButKey: return group_by_but_key(g, choice, *source, *kept);
    case GroupingRoute::KeyShares: return group_by_key_shares(g, choice, *source, *kept);
    case GroupingRoute::KeyedParts: return group_by_keyed_parts(g, choice, *source, *kept);
    case GroupingRoute::FilterKeys: return group_by_filter_keys(g, choice, *source, *kept);
    case GroupingRoute::FirstGroups: return group_by_first_groups(g, choice, *source, *kept);
    case GroupingRoute::KeptByKey:
    case GroupingRoute::Walk: break;
  }
  plan_.ran(g, choice.row);
  return group_by_walk(g, choice, *source);
}

BoundEvaluator::Grouped BoundEvaluator::group_by_filter_keys(const expr::GroupBy& g,
                                                             const EvaluationPlan::GroupingChoice& choice,
                                                             const Source& source, GroupingKept& kept) {
  using Result = std::optional<bool>;
  const KeyedShape& shape = *choice.keyed;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  // Each record's filter, and each group's condition, one level deeper.
  NestingGuard guard;
  if (!guard) {
    if (index.size() > 0) return unexpected(NestingGuard::error());
    return Result(true);
  }
  auto [entry, made] = first_use(kept.filter_keys);
  if (made) {
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Every record grouped: the filter then keeps some of each group. A
    // grouping failing on a record the filter drops fails here alone: the
    // walk then meets what it meets.
    if (auto grouped = group_in_place(g, source, nullptr, keys, nullptr, reader_)) {
      std::vector<uint32_t> group_at;
      for (size_t i = 0; i < grouped->groups.size(); ++i)
        for (const RecordRef& r : grouped->groups[i].records) {
          if (r.position >= group_at.size()) group_at.resize(r.position + 1, KeyedRecords::kApart);
          group_at[r.position] = static_cast<uint32_t>(i);
        }
      std::vector<uint32_t> group_of(index.size(), KeyedRecords::kApart);
      bool every = true;
      for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
        const uint32_t position = index.record(ordinal).position;
        group_of[ordinal] = position < group_at.size() ? group_at[position] : KeyedRecords::kApart;
        every = every && group_of[ordinal] != KeyedRecords::kApart;
      }
      std::vector<const KeyIndex*> tests{&index};
      for (const std::optional<KeyTest>& test : shape.both_keys)
        if (test) tests.push_back(&plan_.key_index(shape.collection, test->inner_key));
      if (every)
        *entry = std::make_unique<FilterKeyGroups>(
            shape, std::move(tests),
            [&, value_key = DecisionKey()](uint32_t ordinal, std::vector<Conjunct>& out, std::string& kinds,
                                           std::vector<std::string>& texts) mutable {
              env_.emplace_back(g.variable, index.record(ordinal), reader_);
              for (const Expression* part : shape.inner) out.push_back(conjunct(*part));
              // How a comparison meets the member it reads of the record,
              // and the member's value as written.
              for (size_t i = 0; i < shape.both.size(); ++i) {
                char kind = '-';
                value_key.clear();
                if (!shape.both_keys[i]) {
                  auto value = direct_operand(*shape.both_item[i]);
                  kind = value && *value ? (*value)->is_null() ? 'n' : (*value)->is_number() ? 'd' : 'x' : 'x';
                  // A member read that fails: the record's own.
                  if (value && *value) value_key.value(**value);
                  else value_key.number(Tag::Record, ordinal);
                }
                texts.push_back(value_key.bytes());
                kinds += kind;
              }
              env_.pop_back();
            },
            std::move(group_of), static_cast<uint32_t>(grouped->groups.size()));
    }
  }
  if (!*entry) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  FilterKeyGroups& groups = **entry;
  if (groups.size() == 0) {
    plan_.ran(g, choice.row);
    return Result(true);
  }
  // The values of the key tests, as each test's index knows them.
  EvaluationWork* work = EvaluationWork::tallied();
  uint64_t compared = 0;
  std::vector<KeyValue> values;
  for (size_t t = 0; t < groups.tests(); ++t) {
    const KeyTest& test = groups.test(t);
    const json::Value value = value_of(env_, test.value);
    const KeyIndex& by = t == 0 ? index : plan_.key_index(shape.collection, test.inner_key);
    values.push_back(by.find(value, compared));
    if (work) ++work->looked_up;
  }
  if (work) work->compared += compared;
  // The parts on the names around, bound as an item's condition is.
  std::vector<Conjunct> outer;
  env_.emplace_back(g.variable, index.record(0), reader_);
  for (const Expression* part : shape.outer) outer.push_back(conjunct(*part));
  env_.pop_back();
  const GroupFoldPlan& folds = *plan_.group_folds(g);
  const GroupCondition condition = with_bound_values(g, *choice.condition, Group());
  // A part on both sides expanded for one record, bound as its condition is.
  const FilterKeyGroups::Both both = [&](uint32_t ordinal, size_t i) {
    env_.emplace_back(g.variable, index.record(ordinal), reader_);
    Conjunct c = conjunct(*shape.both[i]);
    env_.pop_back();
    return c;
  };
  auto decided = groups.decide(values, outer, both, [&](size_t kept) {
    return holds(condition, [&](size_t k) {
      AggregationFold fold(folds.aggregations[k]->function);
      fold.kept = kept;
      return fold.result(*folds.aggregations[k]);
    });
  });
  if (!decided)
    return walk_instead(g, choice, source, Route::WalkGivenWayTooManyOutcomes);
  plan_.ran(g, choice.row);
  if (!*decided) return unexpected(std::move(*decided).error());
  return Result(**decided);
}

BoundEvaluator::Grouped BoundEvaluator::group_by_first_groups(const expr::GroupBy& g,
                                                              const EvaluationPlan::GroupingChoice& choice,
                                                              const Source& source, GroupingKept& kept) {
  using Result = std::optional<bool>;
  auto [entry, made] = first_use(kept.first);
  FirstGroups& first = *entry;
  if (made) {
    std::optional<CompiledCondition::Walker> keeps;
    if (choice.filter)
      keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Grouping fails alike under every binding; the walk finds its error.
    if (auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_)) {
      for (const Group& group : grouped->groups) first.records += group.records.size() + group.items.size();
      first.groups = std::move(grouped->groups);
    }
    first.then = std::make_unique<EvaluationPlan::GroupingChoice>(choice);
    first.then->route = choice.then;
    first.then->row = choice.then_row;
    // Its route keeps its state beside this one's, in `kept`.
    first.then->kept.reset();
  }
  if (!first.groups) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  // A first group of many records read under many bindings: the plan's
  // other route, each binding costing it what it costs.
  if (first.read > kFirstGroupReads * (first.records + 1)) {
    const EvaluationPlan::GroupingChoice& then = *first.then;
    switch (then.route) {
      case GroupingRoute::KeyQuantifiers: return group_by_key_quantifiers(g, then, source, kept);
      case GroupingRoute::ButKey: return group_by_but_key(g, then, source, kept);
      case GroupingRoute::KeyShares: return group_by_key_shares(g, then, source, kept);
      case GroupingRoute::KeyedParts: return group_by_keyed_parts(g, then, source, kept);
      case GroupingRoute::FilterKeys: return group_by_filter_keys(g, then, source, kept);
      case GroupingRoute::KeptByKey:
      case GroupingRoute::Walk:
      case GroupingRoute::FirstGroups: break;
    }
  }
  plan_.ran(g, choice.row);
  for (const Group& group : *first.groups) {
    EvaluationWork::walk(1);
    first.read += group.records.size() + group.items.size();
    auto holds = condition_holds(g, group);
    if (!holds) return unexpected(std::move(holds).error());
    if (!*holds) return Result(false);
  }
  return Result(true);
}

BoundEvaluator::Grouped BoundEvaluator::walk_instead(const expr::GroupBy& g,
                                                     const EvaluationPlan::GroupingChoice& choice,
                                                     const Source& source, RunTimeRow row) {
  plan_.ran(g, row);
  return group_by_walk(g, choice, source);
}

BoundEvaluator::Grouped BoundEvaluator::group_by_walk(const expr::GroupBy& g,
                                                      const EvaluationPlan::GroupingChoice& choice,
                                                      const Source& source) {
  using Result = std::optional<bool>;
  const CompiledCondition* key = choice.key;
  const CompiledCondition* filter = choice.filter;
  // A filter holding a quantifier: every item tested first, with the
  // group's variable bound (where a join inside is looked up), and the
  // items it keeps grouped.
  Group kept;
  if (choice.keyed) {
    auto outcome = decide_keyed(&g, g.variable, *choice.keyed, Quantifier::ExistsUnique, &kept.records);
    if (!outcome) return unexpected(std::move(outcome).error());
    if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
  } else if (choice.way == Way::Bound) {
    BoundTest keeps_item = bound_test(g.variable, *g.filter);
    PolicyStatus status;
    visit(source, [&](const ItemRef& item) {
      auto holds = keeps_item(item);
      if (!holds) status = unexpected(std::move(holds).error());
      else if (*holds) kept.add(item);
      return bool(status);
    });
    if (!status) return unexpected(std::move(status).error());
  }
  const Source kept_source{.group = &kept};
  // Keyed by its aggregations alone, the grouping is walked in place.
  const Source& walked = choice.way == Way::Bound || choice.keyed ? kept_source : source;
  std::optional<CompiledCondition::Walker> keeps;
  if (filter) keeps.emplace(*filter, policy_, graph_, outer_values(*filter), walked.record_kind());
  CompiledCondition::Walker keys(*key, policy_, graph_, outer_values(*key), walked.record_kind());

  // Aggregations folded as the walk meets the items keep the groups empty.
  std::optional<GroupFolder> folder = group_folder(g, walked);
  auto grouped = group_in_place(g, walked, keeps ? &*keeps : nullptr, keys, folder ? &*folder : nullptr, reader_);
  if (!grouped) return unexpected(std::move(grouped).error());
  // A folded group is its folds.
  auto folded_group = [&](size_t i) {
    Group group;
    group.plan = &folder->plan();
    group.folder = &*folder;
    group.folded = i;
    return group;
  };
  if (folder && choice.condition && grouped->count > 0) {
    const GroupCondition condition = with_bound_values(g, *choice.condition, folded_group(0));
    // Every group's condition reaches the same depth.
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    auto holds = condition.every_group(*folder, grouped->count);
    if (!holds) return unexpected(std::move(holds).error());
    return Result(*holds);
  }
  for (size_t i = 0; i < grouped->count; ++i) {
    const Group folded = folder ? folded_group(i) : Group();
    const Group& group = folder ? folded : grouped->groups[i];
    auto holds = condition_holds(g, group);
    if (!holds) return unexpected(std::move(holds).error());
    if (!*holds) return Result(false);
  }
  return Result(true);
}

}  // namespace mq::bound_walk
