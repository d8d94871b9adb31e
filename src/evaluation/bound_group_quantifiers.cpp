// The bound walk's groupings decided by quantifiers over each group.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <cstdint>

namespace mq::bound_walk {
namespace {

using Unsettled = std::vector<std::pair<uint32_t, PolicyExpected<bool>>>;

// Whether a group's condition expands to the literal true, its
// quantifiers giving `result`.
PolicyExpected<bool> holds(const GroupCondition& condition, const GroupCondition::FoldResult& result) {
  auto c = condition.expand(result);
  if (!c) return unexpected(std::move(c).error());
  return *c && (*c)->is_bool() && (*c)->as_bool();
}

// Each record's key number in `index`, by the record's position among its
// kind's records (kNull where it holds none).
std::vector<uint32_t> keys_by_position(const KeyIndex& index) {
  std::vector<uint32_t> key_at;
  EvaluationWork::walk(index.size());
  for (size_t ordinal = 0; ordinal < index.size(); ++ordinal) {
    const uint32_t position = index.record(ordinal).position;
    if (position >= key_at.size()) key_at.resize(position + 1, KeyIndex::kNull);
    key_at[position] = index.key_of(ordinal);
  }
  return key_at;
}

}  // namespace

std::optional<BoundEvaluator::QuantifiedGroups::Beside> BoundEvaluator::decide_beside(
    const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified, const std::vector<Group>& groups,
    const std::vector<uint32_t>& key_at, std::vector<std::vector<QuantifiedGroups::Count>>& by_key) {
  using Beside = QuantifiedGroups::Beside;
  const KeyTest& test = quantified.test;
  // Each record's condition is expanded two levels below the grouping: in
  // its group's condition, in the quantifier's item.
  NestingGuard guard;
  if (!guard) return std::nullopt;
  NestingGuard item;
  if (!item) return std::nullopt;
  Beside beside;
  beside.failing.resize(groups.size());
  beside.true_none.assign(groups.size(), 0);
  beside.null_error.assign(groups.size(), -1);
  beside.true_null.assign(groups.size(), 0);
  std::vector<size_t> at_key(by_key.size(), 0);
  for (uint32_t i = 0; i < groups.size(); ++i) {
    EvaluationWork::walk(groups[i].records.size());
    for (uint32_t j = 0; j < groups[i].records.size(); ++j) {
      const RecordRef& r = groups[i].records[j];
      env_.emplace_back(quantified.quantifier->variable, ItemRef(r), reader_);
      auto part = expand(*quantified.beside);
      env_.pop_back();
      // What the item's condition expands to where the test meets
      // `outcome`: whether the literal true, or the error.
      auto item_of = [&](KeyOutcome outcome) -> std::pair<bool, std::optional<PolicyError>> {
        if (!part) return {false, part.error()};
        // A NOT is never folded: the test is then no literal.
        if (test.negations > 0 || !part->is_literal()) return {false, std::nullopt};
        const json::Value key = outcome == KeyOutcome::Null ? json::Value()
                                                            : json::Value((outcome == KeyOutcome::Holds) == test.equal);
        auto folded = quantified.key_left ? fold_literals_or_null(quantified.op, key, part->value)
                                          : fold_literals_or_null(quantified.op, part->value, key);
        if (!folded) return {false, std::move(folded).error()};
        return {folded->is_bool() && folded->as_bool(), std::nullopt};
      };
      const uint32_t key = r.position < key_at.size() ? key_at[r.position] : KeyIndex::kNull;
      auto [null_true, null_error] = item_of(KeyOutcome::Null);
      beside.true_null[i] += null_true;
      if (null_error && beside.null_error[i] < 0) {
        beside.null_error[i] = static_cast<int64_t>(beside.errors.size());
        beside.errors.push_back(std::move(*null_error));
      }
      auto [none_true, none_error] = key == KeyIndex::kNull ? item_of(KeyOutcome::Null) : item_of(KeyOutcome::Fails);
      beside.true_none[i] += none_true;
      if (none_error) {
        beside.failing[i].push_back({j, key, beside.errors.size()});
        beside.errors.push_back(std::move(*none_error));
      }
      if (key == KeyIndex::kNull) continue;
      // The key's share of this group: the groups are met in order.
      std::vector<QuantifiedGroups::Count>& shares = by_key[key];
      while (at_key[key] < shares.size() && shares[at_key[key]].group < i) ++at_key[key];
      QuantifiedGroups::Count& share = shares[at_key[key]];
      share.true_fails += none_true;
      auto [holds_true, holds_error] = item_of(KeyOutcome::Holds);
      share.true_holds += holds_true;
      if (holds_error && share.holds_error < 0) {
        share.holds_error = static_cast<int64_t>(beside.errors.size());
        share.holds_error_at = j;
        beside.errors.push_back(std::move(*holds_error));
      }
    }
  }
  return beside;
}

PolicyExpected<json::Value> BoundEvaluator::beside_answer(
    const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified, const QuantifiedGroups::Beside& beside,
    uint32_t group, const QuantifiedGroups::Count* held, const KeyValue& value) {
  // The first item failing to expand ends the quantifier's expansion.
  int64_t error = -1;
  uint32_t trues = 0;
  if (value.null) {
    error = beside.null_error[group];
    trues = beside.true_null[group];
  } else {
    trues = beside.true_none[group];
    uint32_t error_at = UINT32_MAX;
    // The group's first failing record of another key than the value's.
    for (const QuantifiedGroups::Beside::Failing& f : beside.failing[group]) {
      EvaluationWork::walk(1);
      if (held && f.key == value.key) continue;
      error = static_cast<int64_t>(f.error);
      error_at = f.at;
      break;
    }
    if (held) {
      trues = trues - held->true_fails + held->true_holds;
      // The value's key's first record failing where the test holds, when
      // it comes first.
      if (held->holds_error >= 0 && held->holds_error_at < error_at) error = held->holds_error;
    }
  }
  if (error >= 0) return unexpected(beside.errors[static_cast<size_t>(error)]);
  if (quantified.quantifier->quantifier == Quantifier::ExistsUnique) return json::Value(trues == 1);
  return json::Value();
}

BoundEvaluator::Grouped BoundEvaluator::group_by_key_quantifiers(const expr::GroupBy& g,
                                                                 const EvaluationPlan::GroupingChoice& choice,
                                                                 const Source& source) {
  using Result = std::optional<bool>;
  if (!source.records) return walk_instead(g, choice, source, "the collection is no graph collection");
  const std::vector<EvaluationPlan::GroupingChoice::QuantifiedKey>& quantified = choice.quantified;
  const size_t n = quantified.size();
  auto [entry, made] = quantified_groups_.try_emplace(&g);
  if (made) {
    std::optional<CompiledCondition::Walker> keeps;
    if (choice.filter) keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Grouping fails alike under every binding; the walk finds its error.
    if (auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_)) {
      QuantifiedGroups made_groups;
      made_groups.groups = grouped->groups.size();
      for (size_t k = 0; k < n; ++k) {
        const KeyIndex& index = plan_.key_index(*source.records, quantified[k].test.inner_key);
        made_groups.indexes.push_back(&index);
        const std::vector<uint32_t> key_at = keys_by_position(index);
        std::vector<uint32_t>& keyed = made_groups.keyed.emplace_back(made_groups.groups, 0);
        std::vector<uint32_t>& sizes = made_groups.sizes.emplace_back(made_groups.groups, 0);
        std::vector<std::vector<QuantifiedGroups::Count>>& by_key = made_groups.by_key.emplace_back(index.distinct());
        for (uint32_t i = 0; i < made_groups.groups; ++i) {
          const std::vector<RecordRef>& records = grouped->groups[i].records;
          EvaluationWork::walk(records.size());
          sizes[i] = static_cast<uint32_t>(records.size());
          for (const RecordRef& r : records) {
            const uint32_t key = r.position < key_at.size() ? key_at[r.position] : KeyIndex::kNull;
            if (key == KeyIndex::kNull) continue;
            ++keyed[i];
            std::vector<QuantifiedGroups::Count>& counts = by_key[key];
            if (counts.empty() || counts.back().group != i) counts.push_back({i, 0});
            ++counts.back().count;
          }
        }
        std::optional<QuantifiedGroups::Beside>& beside = made_groups.beside.emplace_back();
        if (!quantified[k].beside) continue;
        if (!(beside = decide_beside(quantified[k], grouped->groups, key_at, by_key))) {
          made_groups.beside.clear();
          break;
        }
      }
      if (made_groups.beside.size() == n) entry->second = std::move(made_groups);
    }
  }
  if (!entry->second) return walk_instead(g, choice, source, "the grouping fails: the walk meets its error");
  QuantifiedGroups& groups = *entry->second;
  plan_.ran(g, GroupingRoute::KeyQuantifiers, choice.why);
  if (groups.groups == 0) return Result(true);

  EvaluationWork* work = EvaluationWork::tallied();
  uint64_t compared = 0;
  // Bit k: quantifier k meets a null value, every test null.
  uint64_t nulls = 0;
  std::vector<KeyValue> values(n);
  std::vector<const std::vector<QuantifiedGroups::Count>*> lists(n);
  static const std::vector<QuantifiedGroups::Count> none_held;
  for (size_t k = 0; k < n; ++k) {
    const KeyTest& test = quantified[k].test;
    lists[k] = &none_held;
    // Exists and ForAll over a group (never empty) expand to the chain of
    // its items' tests, whatever the value: only ExistsUnique counts, or
    // where an item's condition may fail to expand.
    if (quantified[k].quantifier->quantifier != Quantifier::ExistsUnique && !groups.beside[k]) continue;
    const Binding& b = env_[test.value.binding];
    const json::Value value = test.value.member ? b.member(*test.value.member) : b.item();
    values[k] = groups.indexes[k]->find(value, compared);
    if (work) ++work->looked_up;
    if (values[k].null && k < 64) nulls |= uint64_t{1} << k;
    lists[k] = values[k].null || values[k].key >= groups.by_key[k].size() ? &none_held
                                                                            : &groups.by_key[k][values[k].key];
  }
  if (work) work->compared += compared;

  // What quantifier k expands to over group `group` holding `held` records
  // of the value's key: the literal it is, or null for the chain.
  auto answer = [&](size_t k, uint32_t group, uint32_t held) -> PolicyExpected<json::Value> {
    const KeyTest& test = quantified[k].test;
    const uint32_t size = groups.sizes[k][group];
    const uint32_t keyed = values[k].null ? 0 : groups.keyed[k][group];
    const KeyCounts counts{held, keyed - held, size - keyed};
    const JoinAnswer answer = join_answer(quantified[k].quantifier->quantifier, test.equal, test.negations, counts);
    return answer.literal ? json::Value(answer.literal_true) : json::Value();
  };
  auto quantifier = [&](size_t k, uint32_t group, const QuantifiedGroups::Count* held)
      -> PolicyExpected<json::Value> {
    if (groups.beside[k]) return beside_answer(quantified[k], *groups.beside[k], group, held, values[k]);
    return answer(k, group, held ? held->count : 0);
  };
  // The group's condition and each quantifier's items reach one level deeper
  // each: the same for every group.
  NestingGuard guard;
  if (!guard) return unexpected(NestingGuard::error());
  NestingGuard items;
  if (!items) return unexpected(NestingGuard::error());
  const GroupCondition& condition = *choice.condition;
  auto [found, first_seen] = groups.unsettled.try_emplace(nulls);
  Unsettled& unsettled = found->second;
  if (first_seen)
    for (uint32_t group = 0; group < groups.groups; ++group) {
      EvaluationWork::walk(1);
      auto h = holds(condition, [&](size_t k) { return quantifier(k, group, nullptr); });
      if (!h || !*h) unsettled.emplace_back(group, std::move(h));
    }
  // The groups holding a value's key, in group order, met among the
  // unsettled others where they stand.
  std::vector<size_t> at(n, 0);
  size_t first = 0;
  for (;;) {
    uint32_t next = UINT32_MAX;
    for (size_t k = 0; k < n; ++k)
      if (at[k] < lists[k]->size()) next = std::min(next, (*lists[k])[at[k]].group);
    if (next == UINT32_MAX) break;
    if (first < unsettled.size() && unsettled[first].first < next) break;
    if (first < unsettled.size() && unsettled[first].first == next) ++first;
    EvaluationWork::walk(1);
    auto h = holds(condition, [&](size_t k) {
      const bool in = at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next;
      return quantifier(k, next, in ? &(*lists[k])[at[k]] : nullptr);
    });
    if (!h) return unexpected(std::move(h).error());
    if (!*h) return Result(false);
    for (size_t k = 0; k < n; ++k)
      if (at[k] < lists[k]->size() && (*lists[k])[at[k]].group == next) ++at[k];
  }
  if (first < unsettled.size()) {
    if (!unsettled[first].second) return unexpected(unsettled[first].second.error());
    return Result(*unsettled[first].second);
  }
  return Result(true);
}

}  // namespace mq::bound_walk
