// The bound walk's groupings, their filters, keys and conditions.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <cstdint>

namespace mq::bound_walk {
namespace {

using Unsettled = std::vector<std::pair<uint32_t, PolicyExpected<bool>>>;

// A grouping some of whose aggregations are each group's own: a group
// holding none of the values' keys is decided by its own folds alone, the
// same under every binding. Those whose condition is not the literal true
// are found once; under each binding the first of them holding none of
// the keys is met where it stands among the groups holding them.
PolicyExpected<bool> decide_with_own_folds(GroupKeyShares& shares, const GroupFoldPlan& folds,
                                           const GroupCondition& condition,
                                           const std::vector<std::vector<GroupKeyShares::Share>*>& lists,
                                           std::optional<Unsettled>& unsettled) {
  auto holds = [&](const GroupCondition::FoldResult& result) -> PolicyExpected<bool> {
    auto c = condition.expand(result);
    if (!c) return unexpected(std::move(c).error());
    return *c && (*c)->is_bool() && (*c)->as_bool();
  };
  if (!unsettled) {
    unsettled.emplace();
    for (uint32_t g = 0; g < shares.groups(); ++g) {
      EvaluationWork::walk(1);
      auto h = holds([&](size_t k) {
        return shares.whole(k) ? shares.whole_fold(k, g).result(*folds.aggregations[k]) : shares.none_kept(k);
      });
      if (!h || !*h) unsettled->emplace_back(g, std::move(h));
    }
  }
  std::vector<size_t> at(lists.size(), 0);
  size_t first = 0;  // the first unsettled group not yet passed
  for (;;) {
    uint32_t next = UINT32_MAX;
    for (size_t k = 0; k < lists.size(); ++k)
      if (at[k] < lists[k]->size()) next = std::min(next, (*lists[k])[at[k]].group);
    if (next == UINT32_MAX) break;
    if (first < unsettled->size() && (*unsettled)[first].first < next) return (*unsettled)[first].second;
    if (first < unsettled->size() && (*unsettled)[first].first == next) ++first;
    EvaluationWork::walk(1);
    auto h = holds([&](size_t k) -> PolicyExpected<json::Value> {
      if (shares.whole(k)) return shares.whole_fold(k, next).result(*folds.aggregations[k]);
      std::vector<GroupKeyShares::Share>& list = *lists[k];
      if (at[k] < list.size() && list[at[k]].group == next) return list[at[k]].fold.result(*folds.aggregations[k]);
      return shares.none_kept(k);
    });
    if (!h || !*h) return h;
    for (size_t k = 0; k < lists.size(); ++k)
      if (at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next) ++at[k];
  }
  if (first < unsettled->size()) return (*unsettled)[first].second;
  return true;
}

}  // namespace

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

std::optional<PolicyExpected<bool>> BoundEvaluator::group_by_key_shares(const expr::GroupBy& g,
                                                                       const EvaluationPlan::GroupingChoice& choice,
                                                                       const Source& source) {
  if (choice.way != Way::Keyed || choice.keyed || !choice.condition || !source.records) return std::nullopt;
  // Groups made once stand for every binding only when nothing but the
  // aggregations' key tests reads the names bound around.
  if (!choice.key->outer_uses().empty() || (choice.filter && !choice.filter->outer_uses().empty()))
    return std::nullopt;
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  if (!folds || folds->aggregations.empty()) return std::nullopt;
  // As group_folder takes them: the bound operands named, the items' name
  // taken by no binding.
  for (const Expression* operand : folds->bound_operands)
    if (!bound_value(*operand)) return std::nullopt;
  if (g.variable == kValueItemName) return std::nullopt;
  std::vector<std::string_view> names;
  for (const Binding& b : env_) {
    if (b.name() == kValueItemName) return std::nullopt;
    names.push_back(b.name());
  }
  names.push_back(kValueItemName);

  // Each aggregation's key test, as the names around resolve its value.
  // An aggregation without a filter is each group's own, whatever the
  // names around hold.
  std::vector<std::optional<KeyTest>> tests;
  bool keyed_any = false, whole_any = false;
  for (const expr::Aggregation* a : folds->aggregations) {
    if (!a->filter) {
      tests.emplace_back();
      whole_any = true;
      continue;
    }
    if (!compiled_for(*a->filter, kValueItemName)) return std::nullopt;
    auto key = key_test(*a->filter, names);
    // A test under a NOT keeps no record under any value (a NOT is never
    // folded, so the filter is never the literal true); an inequality
    // keeps what each group holds but the key's share, not folded here.
    if (!key || (key->negations == 0 && !key->equal)) return std::nullopt;
    tests.push_back(std::move(*key));
    keyed_any = true;
  }
  // Groups of their own aggregations are each decided apart once for all
  // bindings: only when no bound operand takes its value from them.
  if (!keyed_any || (whole_any && !folds->bound_operands.empty())) return std::nullopt;
  auto entry = keyed_groups_.find(&g);
  if (entry == keyed_groups_.end()) {
    KeyedGroups made{*source.records, {}, std::nullopt};
    for (const auto& test : tests) made.members.push_back(test ? test->inner_key : std::string());
    std::optional<CompiledCondition::Walker> keeps;
    if (choice.filter) keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // A grouping that fails to group fails alike under every binding: the
    // walk below finds its error each time.
    auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_);
    if (grouped) {
      std::vector<GroupKeyShares::Keyed> keyed;
      for (size_t k = 0; k < tests.size(); ++k)
        keyed.push_back({folds->aggregations[k],
                         tests[k] ? &plan_.key_index(*source.records, tests[k]->inner_key) : nullptr});
      made.shares = GroupKeyShares::build(grouped->groups, std::move(keyed), reader_);
    }
    entry = keyed_groups_.emplace(&g, std::move(made)).first;
  }
  KeyedGroups& keyed = entry->second;
  if (!keyed.shares || keyed.collection.kind != source.records->kind ||
      keyed.collection.entity_type != source.records->entity_type)
    return std::nullopt;
  for (size_t k = 0; k < tests.size(); ++k)
    if ((tests[k] ? tests[k]->inner_key : std::string()) != keyed.members[k]) return std::nullopt;
  GroupKeyShares& shares = *keyed.shares;
  if (shares.groups() == 0) return PolicyExpected<bool>(true);
  EvaluationWork* work = EvaluationWork::tallied();
  std::vector<std::vector<GroupKeyShares::Share>*> lists;
  uint64_t compared = 0;
  for (size_t k = 0; k < tests.size(); ++k) {
    if (!tests[k] || tests[k]->negations > 0) {
      lists.push_back(&shares.shares(k, KeyValue{true}));
      continue;
    }
    const KeyTest& test = *tests[k];
    const Binding& b = env_[test.value.binding];
    const json::Value value = test.value.member ? b.member(*test.value.member) : b.item();
    lists.push_back(&shares.shares(k, shares.index(k).find(value, compared)));
    if (work) ++work->looked_up;
  }
  if (work) work->compared += compared;

  const GroupCondition condition = with_bound_values(g, *choice.condition, Group());
  NestingGuard guard;
  if (!guard) return PolicyExpected<bool>(unexpected(NestingGuard::error()));
  auto holds = [&](const GroupCondition::FoldResult& result) -> PolicyExpected<bool> {
    auto c = condition.expand(result);
    if (!c) return unexpected(std::move(c).error());
    return *c && (*c)->is_bool() && (*c)->as_bool();
  };
  // A group holding none of the values' keys keeps no records in any
  // aggregation: every such group's condition is one, decided once, where
  // the first of them stands among the groups.
  const GroupCondition::FoldResult none = [&](size_t k) { return shares.none_kept(k); };
  if (whole_any) return decide_with_own_folds(shares, *folds, condition, lists, keyed.unsettled);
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
      auto h = holds(none);
      if (!h || !*h) return h;
    }
    EvaluationWork::walk(1);
    auto h = holds([&](size_t k) -> PolicyExpected<json::Value> {
      std::vector<GroupKeyShares::Share>& list = *lists[k];
      if (at[k] < list.size() && list[at[k]].group == next) return list[at[k]].fold.result(*folds->aggregations[k]);
      return shares.none_kept(k);
    });
    if (!h || !*h) return h;
    for (size_t k = 0; k < lists.size(); ++k)
      if (at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next) ++at[k];
    expected = next + 1;
  }
  if (expected < shares.groups() && !none_decided) return holds(none);
  return PolicyExpected<bool>(true);
}

std::optional<PolicyExpected<bool>> BoundEvaluator::group_by_keyed_parts(const expr::GroupBy& g,
                                                                        const EvaluationPlan::GroupingChoice& choice,
                                                                        const Source& source) {
  // The grouping's own filter holds the key test.
  const bool filtered = choice.keyed.has_value();
  if (choice.way != Way::Keyed || !choice.condition || !source.records) return std::nullopt;
  // Groups made once stand for every binding only when nothing but the
  // keyed conditions reads the names bound around.
  if (!choice.key->outer_uses().empty()) return std::nullopt;
  if (!filtered && choice.filter && !choice.filter->outer_uses().empty()) return std::nullopt;
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  if (!folds || folds->aggregations.empty()) return std::nullopt;
  for (const Expression* operand : folds->bound_operands)
    if (!bound_value(*operand)) return std::nullopt;
  if (g.variable == kValueItemName) return std::nullopt;
  // A filtered grouping's aggregations take each group whole; the plan
  // found each other one's filter keyed, or reading no record.
  const std::vector<EvaluationPlan::GroupingChoice::AggregationKey>& keys = choice.aggregation_keys;
  if (filtered) {
    for (const expr::Aggregation* a : folds->aggregations)
      if (a->filter) return std::nullopt;
  } else if (keys.size() != folds->aggregations.size()) {
    return std::nullopt;
  }

  auto [entry, made] = partitioned_groups_.try_emplace(&g);
  if (made) {
    // A filtered grouping's records are grouped all: the filter then
    // keeps some of each group under each binding.
    std::optional<CompiledCondition::Walker> keeps;
    if (!filtered && choice.filter)
      keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Grouping fails alike under every binding; the walk finds its error.
    if (auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_)) {
      PartitionedGroups groups;
      groups.groups = grouped->groups.size();
      for (size_t i = 0; i < grouped->groups.size(); ++i)
        for (const RecordRef& r : grouped->groups[i].records) {
          if (r.position >= groups.group_at.size()) groups.group_at.resize(r.position + 1, KeyedRecords::kApart);
          groups.group_at[r.position] = static_cast<uint32_t>(i);
        }
      if (!filtered) {
        std::vector<GroupKeyShares::Keyed> wholes;
        for (const expr::Aggregation* a : folds->aggregations) wholes.push_back({a, nullptr});
        groups.wholes = GroupKeyShares::build(grouped->groups, std::move(wholes), reader_);
      }
      entry->second = std::move(groups);
    }
  }
  if (!entry->second) return std::nullopt;
  PartitionedGroups& groups = *entry->second;

  // What a decision keeps of each group folded for aggregation `a`; false
  // when its values do not fold by key (the walk then takes them).
  auto fold_parts = [&](const expr::Aggregation& a, KeyedRecords* records, const KeptParts& parts,
                        std::vector<AggregationFold>& out) {
    out.clear();
    for (size_t i = 0; i < groups.groups; ++i) out.emplace_back(a.function);
    if (!records) return true;
    KeptParts grouped{parts.value, {}};
    std::vector<uint32_t> into;
    for (const KeptParts::Part& part : parts.parts) {
      const uint32_t group = records->partition(part.at);
      if (group == KeyedRecords::kApart) continue;
      out[group].kept += part.count;
      grouped.parts.push_back(part);
      into.push_back(group);
    }
    if (a.function == AggregateFunction::Count || !a.field) return true;
    auto [it, inserted] = key_folds_.try_emplace(std::pair(records, *a.field));
    if (inserted) it->second = KeyFolds::build(*records, reader_, *a.field);
    if (!it->second) return false;
    std::vector<DecimalFold> values;
    for (size_t i = 0; i < groups.groups; ++i) values.emplace_back(a.function);
    it->second->fold_apart(*records, grouped, into, values);
    for (size_t i = 0; i < groups.groups; ++i) out[i].fold = std::move(values[i]);
    return true;
  };

  const size_t n = folds->aggregations.size();
  std::vector<std::vector<AggregationFold>> by_group(n);
  // Per aggregation whose filter reads no record: whether it keeps them all.
  std::vector<uint8_t> keeps_all(n, 0);
  std::vector<uint32_t> order;  // the groups decided, in order of first appearance
  if (filtered) {
    KeptParts parts;
    KeyedRecords* records = nullptr;
    auto outcome = decide_keyed(&g.filter, g.variable, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts,
                                &records, &groups.group_at);
    if (!outcome || outcome->expansion_error) return std::nullopt;
    // A group is there when the filter keeps any of its records, and
    // stands where the first of them does.
    std::vector<uint32_t> first(groups.groups, UINT32_MAX);
    size_t kept = 0;
    bool beyond_key = false;
    for (const KeptParts::Part& part : parts.parts) {
      const uint32_t group = records->partition(part.at);
      if (group == KeyedRecords::kApart) continue;
      if (first[group] == UINT32_MAX) order.push_back(group);
      first[group] = std::min(first[group], part.first);
      kept += part.count;
      beyond_key = beyond_key || part.outcome != KeyOutcome::Holds;
    }
    // Few records kept, all of the value's key: walking them costs less.
    if (!beyond_key && kept < groups.groups) return std::nullopt;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return first[a] < first[b]; });
    for (size_t k = 0; k < n; ++k)
      if (!fold_parts(*folds->aggregations[k], records, parts, by_group[k])) return std::nullopt;
  } else {
    for (size_t k = 0; k < n; ++k) {
      const expr::Aggregation& a = *folds->aggregations[k];
      if (keys[k].reads_no_record) {
        // Expanded as the filter of each record would be: alike for all.
        NestingGuard guard;
        if (!guard) return std::nullopt;
        auto filter = expand(*a.filter);
        if (!filter) return std::nullopt;
        keeps_all[k] = filter->is_literal() && filter->value.is_bool() && filter->value.as_bool();
        continue;
      }
      if (!keys[k].shape) continue;
      KeptParts parts;
      KeyedRecords* records = nullptr;
      auto outcome = decide_keyed(&a.filter, kValueItemName, *keys[k].shape, Quantifier::ExistsUnique, nullptr, &parts,
                                  &records, &groups.group_at);
      if (!outcome || outcome->expansion_error) return std::nullopt;
      if (!fold_parts(a, records, parts, by_group[k])) return std::nullopt;
    }
    for (uint32_t i = 0; i < groups.groups; ++i) order.push_back(i);
  }

  const GroupCondition condition = with_bound_values(g, *choice.condition, Group());
  NestingGuard guard;
  if (!guard) return PolicyExpected<bool>(unexpected(NestingGuard::error()));
  for (const uint32_t group : order) {
    EvaluationWork::walk(1);
    auto c = condition.expand([&](size_t k) -> PolicyExpected<json::Value> {
      const expr::Aggregation& a = *folds->aggregations[k];
      if (!filtered && keys[k].reads_no_record && !keeps_all[k]) return groups.wholes->none_kept(k);
      if (!filtered && !keys[k].shape) return groups.wholes->whole_fold(k, group).result(a);
      return by_group[k][group].result(a);
    });
    if (!c) return PolicyExpected<bool>(unexpected(std::move(c).error()));
    if (!(*c && (*c)->is_bool() && (*c)->as_bool())) return PolicyExpected<bool>(false);
  }
  return PolicyExpected<bool>(true);
}

PolicyExpected<std::optional<bool>> BoundEvaluator::group_by(const expr::GroupBy& g) {
  using Result = std::optional<bool>;
  const EvaluationPlan::GroupingChoice& choice = plan_.grouping(g, env_);
  if (choice.way != Way::InPlace && choice.way != Way::Bound && choice.way != Way::Keyed) return Result();
  const CompiledCondition* key = choice.key;
  const CompiledCondition* filter = choice.filter;
  auto source = source_of(*g.collection);
  if (!source) return unexpected(std::move(source).error());
  if (auto decided = group_by_key_shares(g, choice, *source)) {
    if (!*decided) return unexpected(std::move(*decided).error());
    return Result(**decided);
  }
  if (auto decided = group_by_keyed_parts(g, choice, *source)) {
    if (!*decided) return unexpected(std::move(*decided).error());
    return Result(**decided);
  }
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
    visit(*source, [&](const ItemRef& item) {
      auto holds = keeps_item(item);
      if (!holds) status = unexpected(std::move(holds).error());
      else if (*holds) kept.add(item);
      return bool(status);
    });
    if (!status) return unexpected(std::move(status).error());
  }
  const Source kept_source{.group = &kept};
  // Keyed by its aggregations alone, the grouping is walked in place.
  const Source& walked = choice.way == Way::Bound || choice.keyed ? kept_source : *source;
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
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    env_.emplace_back(g.variable, &group, reader_);
    auto condition = expand(*g.condition);
    env_.pop_back();
    if (!condition) return unexpected(std::move(condition).error());
    if (!(condition->is_literal() && condition->value.is_bool() && condition->value.as_bool())) return Result(false);
  }
  return Result(true);
}

}  // namespace mq::bound_walk
