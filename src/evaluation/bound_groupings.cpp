// The bound walk's groupings, their filters, keys and conditions.
#include "evaluation/bound_evaluator.h"

namespace mq::bound_walk {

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

PolicyExpected<std::optional<bool>> BoundEvaluator::group_by(const expr::GroupBy& g) {
  using Result = std::optional<bool>;
  const EvaluationPlan::GroupingChoice& choice = plan_.grouping(g, env_);
  if (choice.way != Way::InPlace && choice.way != Way::Bound && choice.way != Way::Keyed) return Result();
  const CompiledCondition* key = choice.key;
  const CompiledCondition* filter = choice.filter;
  auto source = source_of(*g.collection);
  if (!source) return unexpected(std::move(source).error());
  // A filter holding a quantifier: every item tested first, with the
  // group's variable bound (where a join inside is looked up), and the
  // items it keeps grouped.
  Group kept;
  if (choice.way == Way::Keyed) {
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
  const Source& walked = choice.way == Way::InPlace ? *source : kept_source;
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
    // The bound variables' values, read as each group's condition reads
    // them: with a group bound innermost.
    const Group first = folded_group(0);
    env_.emplace_back(g.variable, &first, reader_);
    const GroupCondition condition =
        choice.condition->with_values([this](const Expression& e) { return *bound_value(e); });
    env_.pop_back();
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
