#include "evaluation/group_folds.h"

#include <string>
#include <utility>

#include "evaluation/aggregate.h"
#include "evaluation/block_selector.h"
#include "evaluation/collections.h"
#include "policy/expression_children.h"

namespace mq {
namespace {

// Whether the expression uses `name` where substitution would replace it.
bool mentions_variable(const Expression& e, std::string_view name) {
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* next = stack.back();
    stack.pop_back();
    if (const auto* v = next->as<expr::Variable>(); v && names_variable(v->name, name)) return true;
    if (const auto* m = next->as<expr::MemberAccess>(); m && m->object == name) return true;
    for (const ExprPtr* child : detail::child_slots(*next))
      if (*child) stack.push_back(child->get());
  }
  return false;
}

// An operand of a test that the grouping's walk can stand in for: an
// aggregation over the variable whose filter leaves the variable alone.
const expr::Aggregation* folded_operand(const Expression& e, std::string_view variable) {
  const auto* a = e.as<expr::Aggregation>();
  if (!a) return nullptr;
  const auto* collection = a->collection->as<expr::Variable>();
  if (!collection || collection->name != variable) return nullptr;
  if (a->filter && mentions_variable(*a->filter, variable)) return nullptr;
  return a;
}

}  // namespace

std::optional<size_t> GroupFoldPlan::index_of(const expr::Aggregation& a) const {
  for (size_t i = 0; i < aggregations.size(); ++i)
    if (aggregations[i] == &a) return i;
  return std::nullopt;
}

std::optional<GroupFoldPlan> plan_group_folds(const expr::GroupBy& g) {
  GroupFoldPlan plan;
  // The nodes the condition's expansion visits one by one: through And, Or
  // and Not down to the tests.
  std::vector<const Expression*> stack{g.condition.get()};
  while (!stack.empty()) {
    const Expression& e = *stack.back();
    stack.pop_back();
    if (const auto* u = e.as<expr::Unary>()) {
      stack.push_back(u->operand.get());
      continue;
    }
    const auto* b = e.as<expr::Binary>();
    if (b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
      // Left first, as the expansion meets them.
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
      continue;
    }
    if (!mentions_variable(e, g.variable)) continue;
    if (!b) return std::nullopt;
    for (const Expression* operand : {b->left.get(), b->right.get()}) {
      if (const expr::Aggregation* a = folded_operand(*operand, g.variable)) {
        plan.aggregations.push_back(a);
      } else if (operand->kind() == ExprKind::Variable || operand->kind() == ExprKind::MemberAccess) {
        if (mentions_variable(*operand, g.variable)) return std::nullopt;
        plan.bound_operands.push_back(operand);
      } else if (operand->kind() != ExprKind::Literal) {
        return std::nullopt;
      }
    }
  }
  return plan;
}

PolicyExpected<json::Value> AggregationFold::result(const expr::Aggregation& a) {
  if (error) return unexpected(*error);
  return simple_aggregation_result(a.function, a.field.has_value(), kept, fold);
}

GroupFolder::GroupFolder(const GroupFoldPlan& plan, std::vector<std::unique_ptr<CompiledCondition::Walker>> filters,
                         const RecordReader& reader, std::optional<RecordKind> kind)
    : plan_(plan), reader_(reader), kind_(kind), filters_(std::move(filters)) {
  values_.reserve(plan.aggregations.size());
  for (size_t k = 0; k < plan.aggregations.size(); ++k) {
    const expr::Aggregation& a = *plan.aggregations[k];
    values_.emplace_back();
    if (filters_[k]) reads_records_ = true;
    if (!kind || a.function == AggregateFunction::Count || !a.field) {
      if (!filters_[k]) counted_.push_back(k);
      continue;
    }
    values_.back().emplace(reader, *kind, *a.field);
    if (values_.back()->reads_records()) reads_records_ = true;
  }
}

void GroupFolder::add_group() {
  for (const expr::Aggregation* a : plan_.aggregations) folds_.emplace_back(a->function);
  if (!counted_.empty()) sizes_.push_back(0);
}

bool GroupFolder::filters_by_columns() const {
  for (const auto& filter : filters_)
    if (filter && !filter->column_filter()) return false;
  return true;
}

void GroupFolder::add_block(size_t start, size_t len, const uint16_t* index, const uint32_t* groups, size_t kept) {
  // One aggregation at a time over the block: each fold still takes its
  // group's values in item order.
  const size_t n = plan_.aggregations.size();
  if (!counted_.empty())
    for (size_t j = 0; j < kept; ++j) ++sizes_[groups[j]];
  // The records walked are those the grouping kept.
  const RecordCollection walked{*kind_};
  for (size_t k = 0; k < n; ++k) {
    AggregationFold* folds = folds_.data() + k;
    const BlockSelector selector(reader_.graph(), walked, filters_[k].get());
    const uint8_t* answers = selector.decide(start, len);
    if (!answers && !values_[k]) continue;  // counted above
    for (size_t j = 0; j < kept; ++j) {
      AggregationFold& f = folds[groups[j] * n];
      // After its filter's first error the aggregation reads no more items.
      if (f.error) continue;
      const auto position = static_cast<uint32_t>(start + index[j]);
      auto holds = selector.keeps(answers, index[j], position);
      if (!holds) {
        f.error = std::make_unique<PolicyError>(std::move(holds).error());
        continue;
      }
      if (!*holds) continue;
      ++f.kept;
      if (values_[k])
        values_[k]->add(f.fold, position, [&] { return record_at(reader_.graph(), *kind_, position); });
    }
  }
}

void GroupFolder::add(size_t group, const ItemRef& item) {
  AggregationFold* folds = folds_of(group);
  for (size_t k = 0; k < plan_.aggregations.size(); ++k) {
    AggregationFold& f = folds[k];
    // After its filter's first error the aggregation reads no more items.
    if (f.error) continue;
    if (filters_[k]) {
      auto holds = filters_[k]->holds(item);
      if (!holds) {
        f.error = std::make_unique<PolicyError>(std::move(holds).error());
        continue;
      }
      if (!*holds) continue;
    }
    ++f.kept;
    const expr::Aggregation& a = *plan_.aggregations[k];
    if (a.function == AggregateFunction::Count || !a.field) continue;
    if (values_[k]) values_[k]->add(f.fold, item);
    else add_item_field(f.fold, reader_, item, RecordField::Absent, *a.field);  // a walk over values
  }
}

}  // namespace mq
