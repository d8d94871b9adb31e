// The bound walk's aggregations and comprehensions, each by the way the plan
// chose for it.
#include "evaluation/bound_evaluator.h"

#include "evaluation/column_builders.h"
#include "evaluation/contribution_fold.h"

namespace mq::bound_walk {

// The aggregation's collection may be bound to a group whose fold plan covers this aggregation;
// then the group's folded result is returned and no item is walked again. Otherwise the plan's way
// decides. A way other than Keyed, Once, InPlace or Bound gives no value rather than an error.
PolicyExpected<std::optional<json::Value>> BoundEvaluator::aggregate(const expr::Aggregation& a) {
  using Result = std::optional<json::Value>;
  if (const Group* group = bound_group(*a.collection); group && group->plan) {
    if (auto index = group->plan->index_of(a)) {
      auto value = group->folder->result(group->folded, *index);
      if (!value) return unexpected(std::move(value).error());
      return Result(std::move(*value));
    }
  }
  const EvaluationPlan::AggregationChoice& choice = plan_.aggregation(a, env_);
  if (choice.way == Way::Keyed) return aggregate_keyed(a, choice);
  if (choice.way == Way::Once) return aggregate_once(a, choice);
  if (choice.way != Way::InPlace && choice.way != Way::Bound) return Result();
  const CompiledCondition* filter = choice.filter;
  auto source = source_of(*a.collection);
  if (!source) return unexpected(std::move(source).error());
  // The walker is built only when the plan compiled the filter. For a source of values,
  // record_kind() is none, so the walker then reads no graph column.
  std::optional<CompiledCondition::Walker> walker;
  if (filter) walker.emplace(*filter, policy_, graph_, outer_values(*filter), source->record_kind());
  // Only the Bound way passes this test to the walk. For InPlace it stays default-built and a null
  // pointer is passed instead.
  BoundTest bound;
  if (choice.way == Way::Bound) bound = bound_test(choice.item_name, *a.filter);

  auto value = aggregate_in_place(a, *source, filter, walker ? &*walker : nullptr, reader_,
                                  choice.way == Way::Bound ? &bound : nullptr);
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

// Counting needs only how many records the keyed decision kept (true_literals), so no record list
// is gathered for it. Any other function with a field first asks the plan whether key folds can
// answer without walking the kept records.
PolicyExpected<std::optional<json::Value>> BoundEvaluator::aggregate_keyed(
    const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice) {
  using Result = std::optional<json::Value>;
  Group kept;
  const bool counts = a.function == AggregateFunction::Count;
  if (!counts && a.field) {
    if (const EvaluationPlan::KeyFoldChoice& fold = plan_.key_fold(a, env_); !fold.walk) {
      // Here the decision hands back its kept parts by group and the keyed records, which the
      // prebuilt folds then sum. sums_only is set for Sum and Avg only. A failed decision is
      // returned before its expansion error.
      KeptParts parts;
      parts.by_group = true;
      parts.sums_only = a.function == AggregateFunction::Sum || a.function == AggregateFunction::Avg;
      KeyedRecords* records = nullptr;
      auto outcome = decide_keyed(&a, choice.item_name, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts,
                                  &records);
      if (!outcome) return unexpected(std::move(outcome).error());
      if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
      DecimalFold values(a.function);
      if (records) folds_by_parts(*records, fold).fold(*records, parts, values);
      auto value = simple_aggregation_result(a.function, true, 0, values);
      if (!value) return unexpected(std::move(value).error());
      return Result(std::move(*value));
    }
  }
  // Otherwise the kept records are gathered into a group and aggregated in place, with no filter
  // walker and no bound test.
  auto outcome = decide_keyed(&a, choice.item_name, *choice.keyed, Quantifier::ExistsUnique,
                              counts ? nullptr : &kept.records);
  if (!outcome) return unexpected(std::move(outcome).error());
  if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
  if (counts) return Result(json::Value(static_cast<uint64_t>(outcome->true_literals)));
  const Source kept_source{.group = &kept};
  auto value = aggregate_in_place(a, kept_source, nullptr, nullptr, reader_);
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

// The folds for one set of keyed records are built on the first call, from the values of the fold
// given then, and kept beside the records. Later calls return those same folds.
KeyFolds& BoundEvaluator::folds_by_parts(KeyedRecords& records, const EvaluationPlan::KeyFoldChoice& fold) {
  std::unique_ptr<KeyFolds>& made = kept_beside(records).by_parts;
  if (!made) made = std::make_unique<KeyFolds>(KeyFolds::build(records, fold.values));
  return *made;
}

// try_emplace inserts a slot only for a member not yet asked about, and only then are its folds
// built through the reader. Each member's folds are therefore built once per set of records.
std::optional<KeyFolds>& BoundEvaluator::key_folds(KeyedRecords& records, const std::string& member) {
  auto [it, inserted] = kept_beside(records).folds.try_emplace(member);
  if (inserted) it->second = KeyFolds::build(records, reader_, member);
  return it->second;
}

// Aggregates over either all of the collection's records or none. Both results, errors included,
// are kept in the plan's kept answer, so each is computed at most once.
PolicyExpected<std::optional<json::Value>> BoundEvaluator::aggregate_once(
    const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice) {
  using Result = std::optional<json::Value>;
  // Held: expanding the filter may reach the node under other names, which
  // drops the entry.
  const std::shared_ptr<AnswerKept> kept = kept_of<AnswerKept>(choice);
  const std::optional<RecordCollection> records = RecordCollection::of(*a.collection);
  bool any = false;
  // The visitor sets any and returns false, so the walk stops at the first record. With
  // reads_records false, no members are fetched, and an empty collection never expands the filter.
  records->each(graph_, [&](const RecordRef&) { return !(any = true); }, false);
  bool all = false;
  if (any) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    auto filter = expand(*a.filter);
    if (!filter) return unexpected(std::move(filter).error());
    // Only a filter that expands to the literal true selects every record. Any other expansion,
    // like an empty collection, aggregates over an empty group.
    all = filter->is_literal() && filter->value.is_bool() && filter->value.as_bool();
  }
  std::optional<PolicyExpected<json::Value>>& whole = kept->whole[all];
  if (!whole) {
    const Group none;
    const Source source = all ? Source{.records = records} : Source{.group = &none};
    whole = aggregate_in_place(a, source, nullptr, nullptr, reader_);
  }
  if (!*whole) return unexpected(whole->error());
  return Result(**whole);
}

// As in aggregate, Keyed goes to comprehend_keyed and any way but InPlace or Bound gives no value.
// The predicate and the projection are each either a compiled walker or, when the plan compiled
// none, a bound test or bound value on the variable. comprehend_in_place gets exactly one of each
// pair.
PolicyExpected<std::optional<json::Value>> BoundEvaluator::comprehend(const expr::AggregationComprehension& c) {
  using Result = std::optional<json::Value>;
  const EvaluationPlan::ComprehensionChoice& choice = plan_.comprehension(c, env_);
  if (choice.way == Way::Keyed) return comprehend_keyed(c, choice);
  if (choice.way != Way::InPlace && choice.way != Way::Bound) return Result();
  const CompiledCondition* predicate = choice.predicate;
  const CompiledCondition* projection = choice.projection;
  auto source = source_of(*c.collection);
  if (!source) return unexpected(std::move(source).error());
  std::optional<CompiledCondition::Walker> selects;
  if (predicate) selects.emplace(*predicate, policy_, graph_, outer_values(*predicate), source->record_kind());
  std::optional<CompiledCondition::Walker> projects;
  if (projection)
    projects.emplace(*projection, policy_, graph_, outer_values(*projection), source->record_kind());
  BoundTest bound;
  if (!predicate) bound = bound_test(c.variable, *c.predicate);
  BoundValue bound_projection;
  // When the plan chose a key place, the bound projection is made from it and its counts flag;
  // otherwise it is made from the projection expression alone.
  if (!projection)
    bound_projection = choice.projection_by_key_place
                           ? bound_value_by_key_place(c.variable, *c.projection, *choice.projection_by_key_place,
                                                      choice.projection_by_key_place_counts)
                           : bound_value_of(c.variable, *c.projection);
  auto value = comprehend_in_place(c, *source, selects ? &*selects : nullptr, projects ? &*projects : nullptr,
                                   reader_, predicate ? nullptr : &bound,
                                   projection ? nullptr : &bound_projection);
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

PolicyExpected<std::optional<json::Value>> BoundEvaluator::comprehend_by_parts(
    const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice,
    const EvaluationPlan::KeyFoldChoice& fold) {
  using Result = std::optional<json::Value>;
  KeptParts parts;
  parts.by_group = true;
  parts.sums_only = c.function == AggregateFunction::Sum || c.function == AggregateFunction::Avg ||
                    c.function == AggregateFunction::Count;
  KeyedRecords* records = nullptr;
  auto outcome = decide_keyed(&c, c.variable, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts, &records);
  if (!outcome) return unexpected(std::move(outcome).error());
  // No projection fails, so a predicate's failure is the outcome.
  if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
  // Count sums the parts' counts. A part marked minus is taken out of a group kept whole: a group
  // of 10 with a part of 3 taken out gives 7.
  if (c.function == AggregateFunction::Count) {
    uint64_t selected = 0;
    // A part taken out of a group kept whole is subtracted.
    for (const KeptParts::Part& part : parts.parts)
      selected = part.minus ? selected - part.count : selected + part.count;
    return Result(json::Value(selected));
  }
  // The values are in the target unit already.
  ContributionFold values(c.function, nullptr);
  // With keyed records, their folds give totals over the kept parts, and the sum, least, greatest
  // and count are added at once rather than record by record. Without records nothing is added.
  if (records) {
    KeyFolds& folds = folds_by_parts(*records, fold);
    const KeyFolds::Totals t = folds.total(*records, parts);
    values.add_decimals(folds.sum(t), t.least, t.greatest, t.count);
  }
  auto value = values.result();
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

PolicyExpected<std::optional<json::Value>> BoundEvaluator::comprehend_keyed(
    const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice) {
  using Result = std::optional<json::Value>;
  // Each record's projection with nothing around it read, when the plan
  // reads the values: the plan has checked that the projection reads none.
  std::optional<CompiledCondition::Walker> alone;
  // The walker is built on the first record projected, using that record's kind, so a plan that
  // never projects builds none.
  const KeyFoldValues::Project project = [&](const RecordRef& r) -> KeyFoldValues::Projected {
    if (!alone) alone.emplace(*choice.projection, policy_, graph_, outer_values(*choice.projection), r.kind);
    return alone->value(r);
  };
  const EvaluationPlan::KeyFoldChoice& fold = plan_.key_fold(c, env_, project);
  // When the key folds answer without a walk, the kept parts are summed instead. Otherwise the
  // selected records are gathered and comprehended.
  if (!fold.walk) return comprehend_by_parts(c, choice, fold);
  Group kept;
  auto outcome = decide_keyed(&c, c.variable, *choice.keyed, Quantifier::ExistsUnique, &kept.records);
  if (!outcome) return unexpected(std::move(outcome).error());
  const Source selected{.group = &kept};
  std::optional<CompiledCondition::Walker> projects;
  if (choice.projection)
    projects.emplace(*choice.projection, policy_, graph_, outer_values(*choice.projection), selected.record_kind());
  BoundValue bound_projection;
  if (!choice.projection) bound_projection = bound_value_of(c.variable, *c.projection);
  // The selected records are comprehended even when expanding the predicate failed, with failed
  // passed along. An error from that walk is returned before the expansion error.
  const bool failed = bool(outcome->expansion_error);
  auto value = comprehend_in_place(c, selected, nullptr, projects ? &*projects : nullptr, reader_, nullptr,
                                   choice.projection ? nullptr : &bound_projection, failed);
  if (!value) return unexpected(std::move(value).error());
  if (failed) return unexpected(std::move(*outcome->expansion_error));
  return Result(std::move(*value));
}

}  // namespace mq::bound_walk
