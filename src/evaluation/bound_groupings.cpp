// The bound walk's groupings, their filters, keys and conditions.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "evaluation/decision_key.h"
#include "evaluation/operator_truth.h"
#include "support/json_write.h"

namespace mq::bound_walk {
namespace {

using Unsettled = std::vector<std::pair<uint32_t, PolicyExpected<bool>>>;

// Whether a group's condition expands to the literal true, its
// aggregations giving `result`.
PolicyExpected<bool> holds(const GroupCondition& condition, const GroupCondition::FoldResult& result) {
  auto c = condition.expand(result);
  if (!c) return unexpected(std::move(c).error());
  return *c && (*c)->is_bool() && (*c)->as_bool();
}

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

// What a use of a name around reads under the bindings `env`.
json::Value value_of(const std::vector<Binding>& env, const BoundUse& use) {
  const Binding& b = env[use.binding];
  return use.member ? b.member(*use.member) : b.item();
}

// Where `value` falls in the index, the look-up tallied.
KeyValue find_tallied(const KeyIndex& index, const json::Value& value) {
  uint64_t compared = 0;
  const KeyValue found = index.find(value, compared);
  if (EvaluationWork* work = EvaluationWork::tallied()) {
    ++work->looked_up;
    work->compared += compared;
  }
  return found;
}

// How many of the index's records hold the key test's value, under the
// bindings `env`.
size_t key_records(const KeyIndex& index, const KeyTest& test, const std::vector<Binding>& env) {
  return index.outcomes(find_tallied(index, value_of(env, test.value)))[0];
}

using Tag = DecisionKey::Tag;

// Where a value falls in an index: null, a key of some record, or none's.
void add_key(DecisionKey& out, const KeyValue& found) {
  out.number(Tag::Key, found.null ? KeyIndex::kNull : found.key);
}

// A text no record of the index holds as its key: a value of it meets
// every record's key test as one whose key is another.
json::Value absent_from(const KeyIndex& index) {
  for (uint64_t i = 0;; ++i) {
    json::Value v(std::string("\x01none ") + std::to_string(i));
    const KeyValue found = find_tallied(index, v);
    if (!found.null && found.key >= KeyValue::kNoKey) return v;
  }
}

// Whether `key` is some record's key (neither null nor none's).
inline bool names_key(const KeyValue& key) { return !key.null && key.key < KeyValue::kNoKey; }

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
                                                             Route row, const std::string* reading,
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

// A decision of group_by_key_groups() under one binding, step by step: what
// the filters read of the names around, the way the value is decided, and
// the groups decided that way.
struct BoundEvaluator::KeyGroupsDecision {
  using Result = std::optional<bool>;

  BoundEvaluator& e;
  const expr::GroupBy& g;
  const EvaluationPlan::GroupingChoice& choice;
  const Source& source;
  PartitionedGroups& groups;
  KeyGroups& made;
  const GroupFoldPlan& folds = *e.plan_.group_folds(g);
  const std::vector<EvaluationPlan::GroupingChoice::AggregationKey>& keys = choice.aggregation_keys;
  const size_t n = folds.aggregations.size();

  // The values' keys (each aggregation's key test's, then its part keys'),
  // and what else the filters and the condition read of the names around:
  // two values alike in both decide alike.
  DecisionKey read, found_keys, answer_of;
  std::vector<KeyValue> found = std::vector<KeyValue>(n);
  std::vector<std::vector<KeyValue>> found_parts = std::vector<std::vector<KeyValue>>(n);
  std::vector<std::vector<Conjunct>> outer = std::vector<std::vector<Conjunct>>(n);
  // Each test's key and its dimension; the dimension decided with the
  // groups holding none of the keys (SIZE_MAX: none), and what those
  // groups are decided for.
  std::vector<std::pair<size_t, KeyValue>> tested;
  size_t primary = SIZE_MAX;
  bool by_candidates = false;
  DecisionKey decided_for;

  Grouped keep(Grouped answer) {
    made.answers.emplace(answer_of.bytes(), answer);
    return answer;
  }
  Grouped keep_decided(PolicyExpected<bool> decided) {
    return keep(decided ? Grouped(Result(*decided)) : Grouped(unexpected(std::move(decided).error())));
  }
  Grouped by_value(Route row, bool reading = false) {
    return e.keyed_parts_by_value(g, choice, source, groups, row, reading ? &read.bytes() : nullptr,
                                  reading ? &made : nullptr);
  }
  size_t record_count() const { return made.keyed.front()->size(); }

  Grouped decide() {
    if (groups.groups == 0) return Result(true);
    ++made.bindings;
    if (!read_keys()) return by_value(Route::KeyedPartsAggregations);
    answer_of = read;
    answer_of.key(Tag::Keys, found_keys);
    // Decided before under the route then noted.
    if (auto known = made.answers.find(answer_of.bytes()); known != made.answers.end()) return known->second;
    // Every filter keeping only its value's key's records: the key's records
    // folded by group cost them alone (beside the parts each value keeps,
    // as few as the groups), the answer kept for the keys and what is read.
    bool only_key = true;
    for (size_t k = 0; k < n; ++k) only_key = only_key && keys[k].keeps_only_key;
    if (only_key) return keep(by_value(Route::KeyedPartsAggregations, true));
    if (made.keyed.empty() && !make_keyed()) return keep(by_value(Route::KeyedPartsAggregations));
    if (by_classes()) return keep(by_value(Route::KeyedPartsByClasses, true));
    if (!made.laid_out) lay_out();
    choose_primary();
    std::vector<uint32_t> touched;
    if (!by_candidates) {
      size_t held = 0;
      std::tie(touched, held) = held_by(primary);
      if (held > groups.groups) return keep(by_value(Route::KeyedPartsAggregations));
    }
    // What the groups holding none but the primary dimension's keys are
    // decided for: what is read, and those keys.
    decided_for = read;
    if (primary != SIZE_MAX) {
      decided_for.number(Tag::Dimension, primary);
      for (const auto& [d, key] : tested)
        if (d == primary) add_key(decided_for, key);
    }
    const GroupCondition condition = e.with_bound_values(g, *choice.condition, Group());
    NestingGuard guard;
    if (!guard) return keep(unexpected(NestingGuard::error()));
    // Each set of what is read but the keys costs the records once: as many
    // sets as the bindings seen allow (a part on both reading a member each
    // binding holds its own makes one per binding), past them the parts.
    auto unsettled_at = made.unsettled.find(decided_for.bytes());
    if (unsettled_at == made.unsettled.end()) {
      if (made.decided_records + record_count() > kDecidedOnce * (record_count() + made.bindings)) {
        // A group per record or so: deciding each group from its parts
        // costs what the walk costs, which reads them faster.
        if (2 * groups.groups >= record_count())
          return keep(e.walk_instead(g, choice, source, Route::WalkGivenWayGroupPerRecord));
        return keep(by_value(Route::KeyedPartsAggregations));
      }
      made.decided_records += record_count();
      unsettled_at = made.unsettled.try_emplace(decided_for.bytes()).first;
      unsettled_at->second = settle(condition);
    }
    if (!unsettled_at->second) return keep(by_value(Route::KeyedPartsAggregations));
    const Unsettled& unsettled = *unsettled_at->second;
    if (!bind_filters()) return keep(by_value(Route::KeyedPartsAggregations));
    if (by_candidates) {
      if (auto situation = made.parts.situations.find(decided_for.bytes()); situation != made.parts.situations.end()) {
        e.plan_.ran(g, primary == SIZE_MAX ? Route::KeyGroupsByCandidates : Route::KeyGroupsByCandidatesButOne);
        std::vector<KeyGroupParts::Kept>& absent = situation->second;
        // An aggregation that kept nothing made no room for its groups.
        for (KeyGroupParts::Kept& kept : absent) {
          kept.kept.resize(groups.groups, 0);
          kept.counted.resize(groups.groups, 0);
          kept.sums.resize(groups.groups, 0);
        }
        // The primary dimension's keys were met deciding them.
        return keep_decided(e.decide_by_candidates(g, made, groups, absent, tested, primary, unsettled, condition,
                                                   made.parts.filters));
      }
      touched = held_by(primary).first;
    }
    e.plan_.ran(g, primary == SIZE_MAX ? Route::KeyGroupsWalked : Route::KeyGroupsWalkedButOne);
    return keep_decided(walk_touched(touched, unsettled, condition));
  }

  // Each aggregation's value's key, its part keys, what its other parts on
  // both read of the names around and its conjuncts on them, then the bound
  // operands' values; false where a part or an operand does not compile or
  // bind.
  bool read_keys() {
    EvaluationWork* work = EvaluationWork::tallied();
    uint64_t compared = 0;
    for (size_t k = 0; k < n; ++k) {
      const KeyedShape& shape = *keys[k].shape;
      const KeyIndex& index = e.plan_.key_index(shape.collection, shape.key.inner_key);
      found[k] = index.find(value_of(e.env_, shape.key.value), compared);
      if (work) ++work->looked_up;
      read.flag(found[k].null ? Tag::NullKey : Tag::NotNull);
      add_key(found_keys, found[k]);
      for (size_t i = 0; i < shape.both_keys.size(); ++i) {
        if (!shape.both_keys[i]) {
          // Any other part on both: by the values it reads of the names around.
          const CompiledCondition* part = e.compiled_for(*shape.both[i], kValueItemName);
          if (!part) return false;
          for (const json::Value& v : e.outer_values(*part)) read.value(v);
          found_parts[k].emplace_back();
          continue;
        }
        const KeyValue part = e.plan_.key_index(shape.collection, shape.both_keys[i]->inner_key)
                                  .find(value_of(e.env_, shape.both_keys[i]->value), compared);
        if (work) ++work->looked_up;
        found_parts[k].push_back(part);
        read.flag(part.null ? Tag::NullKey : Tag::NotNull);
        add_key(found_keys, part);
      }
      if (!shape.outer.empty()) {
        // Bound as an item's condition is.
        e.env_.emplace_back(kValueItemName, index.record(0), e.reader_);
        for (const Expression* part : shape.outer) outer[k].push_back(e.conjunct(*part));
        e.env_.pop_back();
        for (const Conjunct& c : outer[k]) add_conjunct(read, c);
      }
    }
    for (const Expression* operand : folds.bound_operands) {
      const std::optional<json::Value> v = e.bound_value(*operand);
      if (!v) return false;
      read.value(*v);
    }
    if (work) work->compared += compared;
    return true;
  }

  // Each aggregation's keyed records, partitioned by group, made by its
  // first decision (whose answer is not needed); false where one is not.
  bool make_keyed() {
    std::vector<KeyedRecords*> keyed(n, nullptr);
    for (size_t k = 0; k < n; ++k) {
      KeptParts parts;
      auto outcome = e.decide_keyed(&folds.aggregations[k]->filter, kValueItemName, *keys[k].shape,
                                    Quantifier::ExistsUnique, nullptr, &parts, &keyed[k], &groups.group_at);
      if (!outcome || !keyed[k]) return false;
    }
    for (const KeyedRecords* records : keyed) made.classes += records->classes();
    made.keyed = std::move(keyed);
    return true;
  }

  // A value is decided by the keyed records' classes (a decision costs at
  // most them and the groups they fall in) where its keys hold as many
  // records or more, which deciding by its candidates reads; or, once a
  // value was so (its folds made) and until the records are laid out by
  // group for the candidates (every record once for the evaluation), while
  // the classes decided so far are fewer than half the records: never much
  // more than the cheaper way.
  bool by_classes() {
    auto held = [](const KeyIndex& index, const KeyValue& key) { return names_key(key) ? index.count_of(key.key) : 0; };
    size_t candidates = 0;
    for (size_t k = 0; k < n; ++k) {
      const KeyedShape& shape = *keys[k].shape;
      candidates += held(made.keyed[k]->index(), found[k]);
      for (size_t i = 0; i < shape.both_keys.size(); ++i)
        if (shape.both_keys[i])
          candidates += held(e.plan_.key_index(shape.collection, shape.both_keys[i]->inner_key), found_parts[k][i]);
    }
    bool cheaper = made.classes <= candidates;
    if (cheaper) made.by_classes = true;
    if (!cheaper && !made.laid_out && made.by_classes) {
      size_t keyed_records = 0;
      for (const KeyedRecords* records : made.keyed) keyed_records += records->size();
      cheaper = 2 * (made.classes_decided + made.classes) <= keyed_records;
      if (cheaper) made.classes_decided += made.classes;
    }
    return cheaper;
  }

  // The dimensions every key test reads, and each group's records in walk
  // order, made once for the evaluation.
  void lay_out() {
    made.laid_out = true;
    for (size_t k = 0; k < n; ++k) {
      const KeyedShape& shape = *keys[k].shape;
      made.key_dimension.push_back(dimension(e.plan_.key_index(shape.collection, shape.key.inner_key)));
      std::vector<size_t>& parts = made.part_dimensions.emplace_back();
      for (const std::optional<KeyTest>& test : shape.both_keys)
        parts.push_back(test ? dimension(e.plan_.key_index(shape.collection, test->inner_key)) : SIZE_MAX);
    }
    const KeyIndex& index = *made.dimensions.front().index;
    made.records.resize(groups.groups);
    EvaluationWork::walk(index.size());
    for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
      const RecordRef& r = index.record(ordinal);
      if (r.position < groups.group_at.size() && groups.group_at[r.position] != KeyedRecords::kApart)
        made.records[groups.group_at[r.position]].push_back(r);
    }
    for (KeyGroups::Dimension& d : made.dimensions)
      for (size_t key = 0; key < d.groups.size(); ++key) {
        EvaluationWork::walk(d.groups[key].size());
        for (const uint32_t group : d.groups[key]) d.held[key] += made.records[group].size();
      }
  }

  // The dimension of `index`, made where it is new: the groups holding each
  // of its keys, ascending.
  size_t dimension(const KeyIndex& index) {
    for (size_t d = 0; d < made.dimensions.size(); ++d)
      if (made.dimensions[d].index == &index) return d;
    KeyGroups::Dimension& added = made.dimensions.emplace_back();
    added.index = &index;
    added.key_at = index.keys_by_position();
    added.groups.resize(index.distinct());
    EvaluationWork::walk(index.size());
    for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
      const uint32_t key = index.key_of(ordinal);
      const uint32_t position = index.record(ordinal).position;
      if (key == KeyIndex::kNull || position >= groups.group_at.size()) continue;
      const uint32_t group = groups.group_at[position];
      if (group == KeyedRecords::kApart) continue;
      std::vector<uint32_t>& of_key = added.groups[key];
      if (of_key.empty() || of_key.back() != group) of_key.push_back(group);
    }
    for (std::vector<uint32_t>& of_key : added.groups) {
      std::sort(of_key.begin(), of_key.end());
      of_key.erase(std::unique(of_key.begin(), of_key.end()), of_key.end());
    }
    // The records of each key's groups, once the groups' records are known.
    added.held.assign(added.groups.size(), 0);
    added.paid.assign(added.groups.size(), 0);
    added.absent = absent_from(index);
    return made.dimensions.size() - 1;
  }

  // The dimension whose keys' groups hold the most records, a sixteenth of
  // them or more (of at most sixteen such keys), may be decided with the
  // groups holding none of the keys, once for its keys and what is read,
  // the other dimensions' groups walked, once the values of its key have
  // cost the records that deciding it costs (walking its groups, or deciding
  // every group from its parts: never more than twice the cheaper way). Else
  // all the groups holding a key walked, where they hold fewer records than
  // there are groups; else the parts.
  // Where every aggregation folds from a value's candidates (the records
  // holding one of its keys), a group holding some costs them alone, as few
  // as the groups but for a dimension of many of them: decided per key as
  // above once its values have cost the records, its candidates taken until
  // then.
  void choose_primary() {
    for (size_t k = 0; k < n; ++k) {
      tested.emplace_back(made.key_dimension[k], found[k]);
      for (size_t i = 0; i < found_parts[k].size(); ++i)
        if (keys[k].shape->both_keys[i]) tested.emplace_back(made.part_dimensions[k][i], found_parts[k][i]);
    }
    const size_t dimensions = made.dimensions.size();
    auto sum_of = [&](const std::vector<size_t>& in) {
      size_t all = 0;
      for (size_t d = 0; d < dimensions; ++d) all += in[d];
      return all;
    };
    by_candidates = e.candidates_fold(g, made);
    if (by_candidates) {
      std::vector<size_t> candidates_in(dimensions, 0);
      for (const auto& [d, key] : tested)
        if (names_key(key)) candidates_in[d] += made.dimensions[d].index->count_of(key.key);
      const auto [most, paid] = most_of(candidates_in);
      size_t others = 0;
      for (size_t d = 0; d < dimensions; ++d)
        if (d != most) others += candidates_in[d];
      by_candidates = others <= groups.groups;
      if (by_candidates && most != SIZE_MAX) {
        if (*paid < record_count()) *paid += sum_of(candidates_in);
        else primary = most;
      }
    }
    if (!by_candidates) {
      // The records each dimension's keys' groups hold.
      std::vector<size_t> held_in(dimensions, 0);
      for (const auto& [d, key] : tested)
        if (names_key(key)) held_in[d] += made.dimensions[d].held[key.key];
      const auto [most, paid] = most_of(held_in);
      if (most != SIZE_MAX) {
        if (*paid < record_count()) *paid += std::min(sum_of(held_in), groups.groups);
        else primary = most;
      }
    }
  }

  // The dimension of the most records, a sixteenth of them or more, in `in`;
  // and what its first tested key has paid so far.
  std::pair<size_t, size_t*> most_of(const std::vector<size_t>& in) {
    size_t most_at = SIZE_MAX, most = 0;
    for (size_t d = 0; d < made.dimensions.size(); ++d)
      if (in[d] > most && 16 * in[d] >= record_count()) {
        most = in[d];
        most_at = d;
      }
    if (most_at == SIZE_MAX) return {SIZE_MAX, nullptr};
    // The first of its tests' keys stands for them.
    uint32_t key = 0;
    for (auto it = tested.rbegin(); it != tested.rend(); ++it)
      if (it->first == most_at && names_key(it->second)) key = it->second.key;
    return {most_at, &made.dimensions[most_at].paid[key]};
  }

  // The groups holding a key of a dimension but `but`, ascending, and their
  // records; the candidates do without them.
  std::pair<std::vector<uint32_t>, size_t> held_by(size_t but) {
    std::vector<uint32_t> out;
    for (const auto& [d, key] : tested) {
      if (!names_key(key) || d == but) continue;
      const std::vector<uint32_t>& of_key = made.dimensions[d].groups[key.key];
      EvaluationWork::walk(of_key.size());
      out.insert(out.end(), of_key.begin(), of_key.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    size_t held = 0;
    for (const uint32_t group : out) held += made.records[group].size();
    return std::pair(std::move(out), held);
  }

  // Every group as it is where it holds none of the values' keys: each
  // record's filter decided by its keyed records for a value of no record's
  // key (or null, as the value is), folded in walk order; the groups whose
  // condition is not the literal true, none where a filter fails to expand.
  std::optional<Unsettled> settle(const GroupCondition& condition) {
    std::vector<std::vector<AggregationFold>> folded(n);
    // What each aggregation keeps, by record and group, where no dimension
    // meets its key: for the values decided by their candidates.
    std::vector<KeyGroupParts::Kept>* absent =
        made.parts.measured ? &made.parts.situations[decided_for.bytes()] : nullptr;
    if (absent) absent->resize(n);
    for (size_t k = 0; k < n; ++k) {
      const std::optional<std::vector<uint8_t>> keeps = kept_classes(k);
      if (!keeps) return std::nullopt;
      fold_absent(k, *keeps, folded[k], absent ? &(*absent)[k] : nullptr);
    }
    Unsettled list;
    for (uint32_t group = 0; group < groups.groups; ++group) {
      EvaluationWork::walk(1);
      auto h = holds(condition, [&](size_t k) { return folded[k][group].result(*folds.aggregations[k]); });
      if (!h || !*h) list.emplace_back(group, std::move(h));
    }
    return list;
  }

  // Which outcomes of each class of aggregation k's keyed records its filter
  // keeps (3 per class, by KeyOutcome) where no dimension but the primary
  // meets its keys; none where the filter fails to expand.
  std::optional<std::vector<uint8_t>> kept_classes(size_t k) {
    const KeyedShape& shape = *keys[k].shape;
    KeyedRecords& records = *made.keyed[k];
    // A key test of the primary dimension meets its value; any other a value
    // of no record's key, or null as its value is.
    std::vector<json::Value> part_values;
    for (size_t i = 0; i < shape.both_keys.size(); ++i) {
      if (!shape.both_keys[i] || found_parts[k][i].null) part_values.emplace_back();
      else if (made.part_dimensions[k][i] == primary)
        part_values.push_back(value_of(e.env_, shape.both_keys[i]->value));
      else part_values.push_back(made.dimensions[made.part_dimensions[k][i]].absent);
    }
    // Each part on both that is a key test one of another key than its
    // record's, or null, as the expansion gives it; any other as this
    // binding expands it, alike under every binding of the same `read`.
    const KeyedRecords::BothParts both = [&](const RecordRef& r, std::vector<Conjunct>& out) {
      for (size_t i = 0; i < shape.both_keys.size(); ++i) {
        if (!shape.both_keys[i]) {
          e.env_.emplace_back(kValueItemName, r, e.reader_);
          out.push_back(e.conjunct(*shape.both[i]));
          e.env_.pop_back();
          continue;
        }
        const KeyTest& test = *shape.both_keys[i];
        const std::vector<uint32_t>& key_at = made.dimensions[made.part_dimensions[k][i]].key_at;
        const uint32_t key = r.position < key_at.size() ? key_at[r.position] : KeyIndex::kNull;
        const bool null = found_parts[k][i].null || key == KeyIndex::kNull;
        const bool holds = made.part_dimensions[k][i] == primary && key == found_parts[k][i].key;
        const KeyOutcome outcome = null ? KeyOutcome::Null : holds ? KeyOutcome::Holds : KeyOutcome::Fails;
        out.push_back(key_test_conjunct(key_test_expansion(outcome, test.equal, test.negations), e.truth_));
      }
    };
    const json::Value value = found[k].null                      ? json::Value()
                              : made.key_dimension[k] == primary ? value_of(e.env_, shape.key.value)
                                                                 : made.dimensions[made.key_dimension[k]].absent;
    KeptParts parts;
    const QuantifierOutcome decided = records
                                          .decide({.quantifier = Quantifier::ExistsUnique,
                                                   .shape = shape,
                                                   .value = value,
                                                   .outer = outer[k],
                                                   .both = both,
                                                   .part_values = part_values,
                                                   .truth = e.truth_,
                                                   .asked = KeyedRecords::KeepParts{parts}})
                                          .outcome;
    if (decided.expansion_error) return std::nullopt;
    std::vector<uint8_t> keeps(3 * records.classes(), 0);
    for (const KeptParts::Part& part : parts.parts) keeps[3 * part.at + static_cast<size_t>(part.outcome)] = 1;
    return keeps;
  }

  // Aggregation k folded by group over the records `keeps` keeps of their
  // class, in walk order; with `kept`, what it keeps by record and group.
  void fold_absent(size_t k, const std::vector<uint8_t>& keeps, std::vector<AggregationFold>& by_group,
                   KeyGroupParts::Kept* kept) {
    const expr::Aggregation& a = *folds.aggregations[k];
    KeyedRecords& records = *made.keyed[k];
    EvaluationWork::walk(groups.groups);
    by_group.reserve(groups.groups);
    for (size_t i = 0; i < groups.groups; ++i) by_group.emplace_back(a.function);
    // Only a sum or average's values are held at a common scale.
    const std::optional<KeyFoldValues>& values = made.parts.values[k];
    const bool sums = (a.function == AggregateFunction::Sum || a.function == AggregateFunction::Avg) && values;
    if (kept) {
      kept->kept.assign(groups.groups, 0);
      kept->counted.assign(groups.groups, 0);
      kept->sums.assign(groups.groups, 0);
      kept->at.assign(groups.group_at.size(), 0);
    }
    EvaluationWork::walk(records.size());
    const bool met_by_key = made.key_dimension[k] == primary;
    for (size_t ordinal = 0; ordinal < records.size(); ++ordinal) {
      const uint32_t at = records.class_of(ordinal);
      const KeyOutcome met = found[k].null || records.null_key(at) ? KeyOutcome::Null
                             : met_by_key ? KeyIndex::outcome(records.index().key_of(ordinal), found[k])
                                          : KeyOutcome::Fails;
      const uint32_t group = records.partition(at);
      if (!keeps[3 * at + static_cast<size_t>(met)] || group == KeyedRecords::kApart) continue;
      AggregationFold& fold = by_group[group];
      ++fold.kept;
      const RecordRef& r = records.record(ordinal);
      if (kept) {
        // A record in a group has its position in group_at.
        kept->at[r.position] = 1;
        ++kept->kept[group];
        if (sums && values->held(ordinal)) {
          ++kept->counted[group];
          kept->sums[group] += values->scaled(ordinal);
        }
      }
      if (a.function != AggregateFunction::Count && a.field)
        add_record_field(fold.fold, e.reader_, r, record_field(r.kind, *a.field), *a.field);
    }
  }

  // The aggregations' filters, made once for the grouping, bound to this
  // binding's values; false where one does not compile.
  bool bind_filters() {
    std::vector<std::unique_ptr<CompiledCondition::Walker>>& filters = made.parts.filters;
    filters.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const CompiledCondition* filter = e.compiled_for(*folds.aggregations[k]->filter, kValueItemName);
      if (!filter) return false;
      if (!filters[k] || !filters[k]->rebind(*filter, e.outer_values(*filter)))
        filters[k] = std::make_unique<CompiledCondition::Walker>(*filter, e.policy_, e.graph_, e.outer_values(*filter),
                                                                 source.record_kind());
    }
    return true;
  }

  // The groups `touched` (those holding a key) walked under this binding,
  // met among the `unsettled` others where they stand.
  PolicyExpected<bool> walk_touched(const std::vector<uint32_t>& touched, const Unsettled& unsettled,
                                    const GroupCondition& condition) {
    const std::vector<std::unique_ptr<CompiledCondition::Walker>>& filters = made.parts.filters;
    std::vector<AggregationFold> walked;
    size_t first = 0;
    for (const uint32_t group : touched) {
      while (first < unsettled.size() && unsettled[first].first < group) return unsettled[first].second;
      if (first < unsettled.size() && unsettled[first].first == group) ++first;
      walked.clear();
      for (size_t k = 0; k < n; ++k) {
        const expr::Aggregation& a = *folds.aggregations[k];
        AggregationFold& fold = walked.emplace_back(a.function);
        EvaluationWork::walk(made.records[group].size());
        for (const RecordRef& r : made.records[group]) {
          auto kept = filters[k]->holds(ItemRef(r));
          if (!kept) {
            // The aggregation reads no more items after its filter's first error.
            fold.error = std::make_unique<PolicyError>(std::move(kept).error());
            break;
          }
          if (!*kept) continue;
          ++fold.kept;
          if (a.function != AggregateFunction::Count && a.field)
            add_record_field(fold.fold, e.reader_, r, record_field(r.kind, *a.field), *a.field);
        }
      }
      EvaluationWork::walk(1);
      auto h = holds(condition, [&](size_t k) { return walked[k].result(*folds.aggregations[k]); });
      if (!h || !*h) return h;
    }
    if (first < unsettled.size()) return unsettled[first].second;
    return true;
  }
};

BoundEvaluator::Grouped BoundEvaluator::group_by_key_groups(const expr::GroupBy& g,
                                                            const EvaluationPlan::GroupingChoice& choice,
                                                            const Source& source, PartitionedGroups& groups,
                                                            KeyGroups& made) {
  KeyGroupsDecision decision{*this, g, choice, source, groups, made};
  return decision.decide();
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
    e.plan_.ran(g, choice.route == GroupingRoute::ButKey ? Route::KeyedPartsSeveralKeys : choice.row);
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
                                                     const Source& source, Route row) {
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
