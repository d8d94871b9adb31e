#include "evaluation/group_folds.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "evaluation/reference/aggregate.h"
#include "evaluation/block_selector.h"
#include "evaluation/bound_names.h"
#include "policy/expression_children.h"

namespace mq {
namespace {

// Whether the expression uses `name` where substitution would replace it.
bool mentions_variable(const Expression& e, std::string_view name) {
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* next = stack.back();
    stack.pop_back();
    if (const auto* v = next->as<expr::Variable>(); v && names_binding(v->name, name)) return true;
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
  // A use of a name around is listed once however often the condition
  // repeats it: a decision kept by these values then holds each once.
  std::set<WrittenUse> listed;
  auto list_bound = [&](const Expression* operand) {
    if (listed.insert(*written_use(*operand)).second) plan.bound_operands.push_back(operand);
  };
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
    if (!mentions_variable(e, g.variable)) {
      // A test of the names around alone still reads them: every decision
      // kept for the grouping is kept by their values too.
      if (b)
        for (const Expression* operand : {b->left.get(), b->right.get()})
          if (operand->kind() == ExprKind::Variable || operand->kind() == ExprKind::MemberAccess)
            list_bound(operand);
      continue;
    }
    if (!b) return std::nullopt;
    for (const Expression* operand : {b->left.get(), b->right.get()}) {
      if (const expr::Aggregation* a = folded_operand(*operand, g.variable)) {
        plan.aggregations.push_back(a);
      } else if (operand->kind() == ExprKind::Variable || operand->kind() == ExprKind::MemberAccess) {
        if (mentions_variable(*operand, g.variable)) return std::nullopt;
        list_bound(operand);
      } else if (operand->kind() != ExprKind::Literal && operand->kind() != ExprKind::QuantityLiteral &&
                 operand->kind() != ExprKind::TimeLiteral && operand->kind() != ExprKind::IntervalLiteral) {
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
  const size_t n = plan.aggregations.size();
  values_.reserve(n);
  lanes_.resize(n);
  counted_.assign(n, false);
  for (size_t k = 0; k < n; ++k) {
    const expr::Aggregation& a = *plan.aggregations[k];
    values_.emplace_back();
    if (filters_[k]) reads_records_ = true;
    // Only counting: the group's size.
    if (!filters_[k] && (a.function == AggregateFunction::Count || !a.field)) counted_[k] = counts_ = true;
    if (!kind || a.function == AggregateFunction::Count || !a.field) continue;
    values_.back().emplace(reader, *kind, *a.field);
    if (values_.back()->reads_records()) reads_records_ = true;
  }
}

void GroupFolder::reserve(size_t groups) {
  if (groups <= room_) return;
  // Groups not yet made hold nothing: their lanes and sizes are zero.
  for (size_t k = 0; k < lanes_.size(); ++k)
    if (!counted_[k]) lanes_[k].resize(groups);
  if (counts_) sizes_.resize(groups);
  room_ = groups;
}

bool GroupFolder::filters_by_columns() const {
  for (const auto& filter : filters_)
    if (filter && !filter->column_filter()) return false;
  return true;
}

AggregationFold& GroupFolder::whole_fold(size_t group, size_t k) {
  Lane& lane = lanes_[k][group];
  if (lane.whole != 0) return whole_[lane.whole - 1];
  AggregationFold& f = whole_.emplace_back(plan_.aggregations[k]->function);
  f.kept = lane.kept;
  if (values_[k]) f.fold.start_with_integers(lane.value, lane.kept);
  lane.whole = static_cast<uint32_t>(whole_.size());
  return f;
}

DecimalFold GroupFolder::lane_fold(size_t k, const Lane& lane) const {
  DecimalFold fold(plan_.aggregations[k]->function);
  if (values_[k]) fold.start_with_integers(lane.value, lane.kept);
  return fold;
}

namespace {

// An integer of magnitude at most 2^53 into a lane's sum, least or
// greatest of `kept` integers; false, changing nothing, when the sum would
// leave 64 bits.
template <AggregateFunction function>
bool add_to_lane(int64_t& value, uint32_t& kept, int64_t integer) {
  if constexpr (function == AggregateFunction::Min) {
    if (kept == 0 || integer < value) value = integer;
  } else if constexpr (function == AggregateFunction::Max) {
    if (kept == 0 || integer > value) value = integer;
  } else {
    int64_t sum;
    if (__builtin_add_overflow(value, integer, &sum)) return false;
    value = sum;
  }
  ++kept;
  return true;
}

}  // namespace

void GroupFolder::add_block(size_t start, size_t len, const uint16_t* index, const uint32_t* groups, size_t kept) {
  // One aggregation at a time over the block: each fold still takes its
  // group's values in item order.
  if (counts_)
    for (size_t j = 0; j < kept; ++j) ++sizes_[groups[j]];
  // The records walked are those the grouping kept.
  const RecordCollection walked{*kind_};
  const Block block{start, index, groups, kept};
  for (size_t k = 0; k < plan_.aggregations.size(); ++k) {
    if (counted_[k]) continue;  // counted above
    const BlockSelector selector(reader_.graph(), walked, filters_[k].get());
    const uint8_t* answers = selector.decide(start, len);
    switch (plan_.aggregations[k]->function) {
      case AggregateFunction::Min: add_block_to<AggregateFunction::Min>(k, block, selector, answers); break;
      case AggregateFunction::Max: add_block_to<AggregateFunction::Max>(k, block, selector, answers); break;
      default: add_block_to<AggregateFunction::Sum>(k, block, selector, answers);
    }
  }
}

template <AggregateFunction function>
void GroupFolder::add_block_to(size_t k, const Block& block, const BlockSelector& selector, const uint8_t* answers) {
  const ValueColumn* values = values_[k] ? &*values_[k] : nullptr;
  Lane* lanes = lanes_[k].data();
  for (size_t j = 0; j < block.kept; ++j) {
    Lane& lane = lanes[block.groups[j]];
    const size_t i = block.index[j];
    // The common case: a lane, an answer the columns decided, an integer
    // the lane takes.
    if (lane.whole == 0) {
      const uint8_t answer = answers ? answers[i] : 1;
      if (answer != ColumnFilter::kUndecided) {
        if (!selector.decided_keeps(answer)) continue;
        if (!values) {
          ++lane.kept;
          continue;
        }
        int64_t integer;
        if (values->integer(block.start + i, integer) && add_to_lane<function>(lane.value, lane.kept, integer))
          continue;
      }
    }
    add_record_to(k, block.groups[j], i, block.start + i, selector, answers);
  }
}

void GroupFolder::add_record_to(size_t k, uint32_t group, size_t i, size_t at, const BlockSelector& selector,
                                const uint8_t* answers) {
  Lane& lane = lanes_[k][group];
  const auto position = static_cast<uint32_t>(at);
  AggregationFold* f = lane.whole != 0 ? &whole_[lane.whole - 1] : nullptr;
  // After its filter's first error the aggregation reads no more items.
  if (f && f->error) return;
  auto holds = selector.keeps(answers, i, position);
  if (!holds) {
    whole_fold(group, k).error = std::make_unique<PolicyError>(std::move(holds).error());
    return;
  }
  if (!*holds) return;
  const ValueColumn* values = values_[k] ? &*values_[k] : nullptr;
  if (!f) {
    int64_t integer;
    if (!values) {
      ++lane.kept;
      return;
    }
    // A record whose filter was undecided: its integer joins the lane as
    // in add_block_to.
    if (values->integer(position, integer)) {
      // Min and Max lanes take every integer; a Sum lane one that keeps
      // its sum in 64 bits.
      switch (plan_.aggregations[k]->function) {
        case AggregateFunction::Min: add_to_lane<AggregateFunction::Min>(lane.value, lane.kept, integer); return;
        case AggregateFunction::Max: add_to_lane<AggregateFunction::Max>(lane.value, lane.kept, integer); return;
        default:
          if (add_to_lane<AggregateFunction::Sum>(lane.value, lane.kept, integer)) return;
      }
    }
    f = &whole_fold(group, k);
  }
  ++f->kept;
  if (values) values->add(f->fold, position, [&] { return record_at(reader_.graph(), *kind_, position); });
}

PolicyExpected<json::Value> GroupFolder::result(size_t group, size_t k) {
  const expr::Aggregation& a = *plan_.aggregations[k];
  if (counted_[k]) {
    DecimalFold none(a.function);
    return simple_aggregation_result(a.function, a.field.has_value(), sizes_[group], none);
  }
  const Lane& lane = lanes_[k][group];
  if (lane.whole != 0) return whole_[lane.whole - 1].result(a);
  DecimalFold fold = lane_fold(k, lane);
  return simple_aggregation_result(a.function, a.field.has_value(), lane.kept, fold);
}

bool GroupFolder::number(size_t group, size_t k, double& out) {
  const AggregateFunction function = plan_.aggregations[k]->function;
  // A count is the number of items kept, as an unsigned integer. A count
  // of the group's size numbers() answers itself; any other aggregation
  // that only counts reads its result below.
  if (!counted_[k]) {
    const Lane& lane = lanes_[k][group];
    if (lane.whole != 0) {
      const AggregationFold& f = whole_[lane.whole - 1];
      if (f.error) return false;
      if (function == AggregateFunction::Count) {
        out = static_cast<double>(f.kept);
        return true;
      }
    } else if (function == AggregateFunction::Count) {
      out = static_cast<double>(lane.kept);
      return true;
    } else if (values_[k] && function == AggregateFunction::Avg) {
      if (DecimalFold::integer_average(lane.value, lane.kept, out)) return true;
    } else if (values_[k]) {
      // The lane's integer is the decimal's value; its double the nearest,
      // as the decimal's is. Min and Max over nothing are null.
      if (lane.kept == 0) {
        out = 0;
        return function == AggregateFunction::Sum;
      }
      out = static_cast<double>(lane.value);
      return true;
    }
  }
  auto v = result(group, k);
  if (!v || !v->is_number()) return false;
  out = v->to_f64();
  return true;
}

void GroupFolder::numbers(size_t first, size_t count, size_t k, double* out, uint8_t* is_number) {
  if (counted_[k] && plan_.aggregations[k]->function == AggregateFunction::Count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<double>(sizes_[first + i]);
    std::fill_n(is_number, count, 1);
    return;
  }
  for (size_t i = 0; i < count; ++i) is_number[i] = number(first + i, k, out[i]);
}

void GroupFolder::add(size_t group, const ItemRef& item) {
  if (counts_) ++sizes_[group];
  for (size_t k = 0; k < plan_.aggregations.size(); ++k) {
    if (counted_[k]) continue;
    AggregationFold& f = whole_fold(group, k);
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
    // A column is made only for a walk over records, and a group takes its
    // items from one walk: every item is a record. An item that is not one
    // is read as a value is, never through a column.
    if (const RecordRef* r = item.record(); values_[k] && r) {
      values_[k]->add(f.fold, r->position, [&] { return *r; });
    } else {
      add_item_field(f.fold, reader_, item, RecordField::Absent, *a.field);  // a walk over values
    }
  }
}

}  // namespace mq
