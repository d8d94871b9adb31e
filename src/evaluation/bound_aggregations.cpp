// The bound walk's aggregations and comprehensions, each by the way the plan
// chose for it.
#include "evaluation/bound_evaluator.h"

#include "evaluation/column_builders.h"
#include "evaluation/contribution_fold.h"

namespace mq::bound_walk {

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
  if (choice.way == Way::Once) return aggregate_once(a);
  if (choice.way != Way::InPlace && choice.way != Way::Bound) return Result();
  const CompiledCondition* filter = choice.filter;
  auto source = source_of(*a.collection);
  if (!source) return unexpected(std::move(source).error());
  std::optional<CompiledCondition::Walker> walker;
  if (filter) walker.emplace(*filter, policy_, graph_, outer_values(*filter), source->record_kind());
  BoundTest bound;
  if (choice.way == Way::Bound) bound = bound_test(choice.item_name, *a.filter);

  auto value = aggregate_in_place(a, *source, filter, walker ? &*walker : nullptr, reader_,
                                  choice.way == Way::Bound ? &bound : nullptr);
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

PolicyExpected<std::optional<json::Value>> BoundEvaluator::aggregate_keyed(
    const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice) {
  using Result = std::optional<json::Value>;
  Group kept;
  const bool counts = a.function == AggregateFunction::Count;
  if (!counts && a.field) {
    // Integers folded by key and class, where the records hold no other values.
    KeptParts parts;
    KeyedRecords* records = nullptr;
    auto outcome = decide_keyed(&a, choice.item_name, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts,
                                &records);
    if (!outcome) return unexpected(std::move(outcome).error());
    if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
    if (records) {
      auto [it, inserted] = key_folds_.try_emplace(std::pair(records, *a.field));
      if (inserted) it->second = KeyFolds::build(*records, reader_, *a.field);
      if (it->second) {
        DecimalFold fold(a.function);
        it->second->fold(*records, parts, fold);
        auto value = simple_aggregation_result(a.function, true, 0, fold);
        if (!value) return unexpected(std::move(value).error());
        return Result(std::move(*value));
      }
    }
  }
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

PolicyExpected<std::optional<json::Value>> BoundEvaluator::aggregate_once(const expr::Aggregation& a) {
  using Result = std::optional<json::Value>;
  const std::optional<RecordCollection> records = RecordCollection::of(*a.collection);
  bool any = false;
  records->each(graph_, [&](const RecordRef&) { return !(any = true); }, false);
  bool all = false;
  if (any) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    auto filter = expand(*a.filter);
    if (!filter) return unexpected(std::move(filter).error());
    all = filter->is_literal() && filter->value.is_bool() && filter->value.as_bool();
  }
  auto [it, inserted] = whole_aggregations_.try_emplace(std::pair(&a, all), json::Value());
  if (inserted) {
    const Group none;
    const Source source = all ? Source{.records = records} : Source{.group = &none};
    it->second = aggregate_in_place(a, source, nullptr, nullptr, reader_);
  }
  if (!it->second) return unexpected(it->second.error());
  return Result(*it->second);
}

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
  if (!projection) bound_projection = bound_value_of(c.variable, *c.projection);
  auto value = comprehend_in_place(c, *source, selects ? &*selects : nullptr, projects ? &*projects : nullptr,
                                   reader_, predicate ? nullptr : &bound,
                                   projection ? nullptr : &bound_projection);
  if (!value) return unexpected(std::move(value).error());
  return Result(std::move(*value));
}

std::optional<PolicyExpected<std::optional<json::Value>>> BoundEvaluator::comprehend_by_parts(
    const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice) {
  using Result = std::optional<json::Value>;
  if (c.window || c.target_unit) return std::nullopt;
  const bool counts = c.function == AggregateFunction::Count;
  const auto* literal = c.projection->as<expr::Literal>();
  const auto* member = c.projection->as<expr::MemberAccess>();
  int64_t constant = 0;
  if (literal) {
    // Any literal counts; the other folds take an integer.
    if (!counts && !exact_integer(literal->value, constant)) return std::nullopt;
  } else if (member && member->object == c.variable && !counts) {
    // A binding of the variable's name takes the projection's use of it.
    for (const Binding& b : env_)
      if (b.name() == c.variable) return std::nullopt;
  } else {
    return std::nullopt;
  }
  KeptParts parts;
  KeyedRecords* records = nullptr;
  auto outcome = decide_keyed(&c, c.variable, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts, &records);
  if (!outcome) return PolicyExpected<Result>(unexpected(std::move(outcome).error()));
  // The projections of the records selected before it come first.
  if (outcome->expansion_error) return std::nullopt;
  uint64_t selected = 0;
  for (const KeptParts::Part& part : parts.parts) selected += part.count;
  if (counts) return PolicyExpected<Result>(Result(json::Value(selected)));
  ContributionFold fold(c.function, nullptr);
  if (literal) {
    fold.add_integers(static_cast<__int128>(constant) * selected, constant, constant, selected);
  } else if (records) {
    auto [it, inserted] = key_folds_.try_emplace(std::pair(records, member->member));
    if (inserted) it->second = KeyFolds::build(*records, reader_, member->member);
    // A null member adds nothing; any other value that is no such integer
    // is read as the walk reads it.
    if (!it->second || it->second->holds_others()) return std::nullopt;
    const KeyFolds::Totals t = it->second->total(*records, parts);
    fold.add_integers(t.sum, t.least, t.greatest, t.count);
  }
  auto value = fold.result();
  if (!value) return PolicyExpected<Result>(unexpected(std::move(value).error()));
  return PolicyExpected<Result>(Result(std::move(*value)));
}

PolicyExpected<std::optional<json::Value>> BoundEvaluator::comprehend_keyed(
    const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice) {
  using Result = std::optional<json::Value>;
  if (auto folded = comprehend_by_parts(c, choice)) return std::move(*folded);
  Group kept;
  auto outcome = decide_keyed(&c, c.variable, *choice.keyed, Quantifier::ExistsUnique, &kept.records);
  if (!outcome) return unexpected(std::move(outcome).error());
  const Source selected{.group = &kept};
  std::optional<CompiledCondition::Walker> projects;
  if (choice.projection)
    projects.emplace(*choice.projection, policy_, graph_, outer_values(*choice.projection), selected.record_kind());
  BoundValue bound_projection;
  if (!choice.projection) bound_projection = bound_value_of(c.variable, *c.projection);
  const bool failed = bool(outcome->expansion_error);
  auto value = comprehend_in_place(c, selected, nullptr, projects ? &*projects : nullptr, reader_, nullptr,
                                   choice.projection ? nullptr : &bound_projection, failed);
  if (!value) return unexpected(std::move(value).error());
  if (failed) return unexpected(std::move(*outcome->expansion_error));
  return Result(std::move(*value));
}

}  // namespace mq::bound_walk
