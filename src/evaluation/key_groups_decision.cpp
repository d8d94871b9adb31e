// A grouping decided by the groups holding each value's keys: the groups
// holding none decided once for what else is read, those holding one
// walked or read from their candidates' parts.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

#include "evaluation/grouping_steps.h"
#include "evaluation/operator_truth.h"

namespace mq::bound_walk {
namespace {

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

}  // namespace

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
  // The parts a key decision keeps, in place of the key groups, under the
  // run-time row that says so (KeyedPartsForKeyGroups, or KeyedPartsByClasses).
  Grouped by_value(RunTimeRow row, bool reading = false) {
    return e.keyed_parts_by_value(g, choice, source, groups, row, reading ? &read.bytes() : nullptr,
                                  reading ? &made : nullptr);
  }
  size_t record_count() const { return made.keyed.front()->size(); }

  Grouped decide() {
    if (groups.groups == 0) return Result(true);
    ++made.bindings;
    if (!read_keys()) return by_value(Route::KeyedPartsForKeyGroups);
    answer_of = read;
    answer_of.key(Tag::Keys, found_keys);
    // Decided before under the route then noted.
    if (auto known = made.answers.find(answer_of.bytes()); known != made.answers.end()) return known->second;
    // Every filter keeping only its value's key's records: the key's records
    // folded by group cost them alone (beside the parts each value keeps,
    // as few as the groups), the answer kept for the keys and what is read.
    bool only_key = true;
    for (size_t k = 0; k < n; ++k) only_key = only_key && keys[k].keeps_only_key;
    if (only_key) return keep(by_value(Route::KeyedPartsForKeyGroups, true));
    if (made.keyed.empty() && !make_keyed()) return keep(by_value(Route::KeyedPartsForKeyGroups));
    if (by_classes()) return keep(by_value(Route::KeyedPartsByClasses, true));
    if (!made.laid_out) lay_out();
    choose_primary();
    std::vector<uint32_t> touched;
    if (!by_candidates) {
      size_t held = 0;
      std::tie(touched, held) = held_by(primary);
      if (held > groups.groups) return keep(by_value(Route::KeyedPartsForKeyGroups));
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
        return keep(by_value(Route::KeyedPartsForKeyGroups));
      }
      made.decided_records += record_count();
      unsettled_at = made.unsettled.try_emplace(decided_for.bytes()).first;
      unsettled_at->second = settle(condition);
    }
    if (!unsettled_at->second) return keep(by_value(Route::KeyedPartsForKeyGroups));
    const Unsettled& unsettled = *unsettled_at->second;
    if (!bind_filters()) return keep(by_value(Route::KeyedPartsForKeyGroups));
    if (by_candidates) {
      if (auto situation = made.parts.situations.find(decided_for.bytes()); situation != made.parts.situations.end()) {
        if (primary == SIZE_MAX) e.plan_.ran(g, Route::KeyGroupsByCandidates);
        else e.plan_.ran(g, Route::KeyGroupsByCandidatesButOne);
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
    // As chosen (KeyGroupsWalked) but where one key's groups are decided with
    // those holding none.
    if (primary == SIZE_MAX) e.plan_.ran(g, choice.row);
    else e.plan_.ran(g, Route::KeyGroupsWalkedButOne);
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

}  // namespace mq::bound_walk
