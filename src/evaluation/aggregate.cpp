/*
 * Evaluates aggregations over a resolved collection. Each item is bound into the filter or
 * predicate, the result is expanded against the graph, and the item is kept only when that yields
 * exactly true. evaluate_aggregation handles the simple form: Count counts the kept items, and the
 * other functions read a numeric field from each and reduce the values.
 * evaluate_aggregation_comprehension can also apply a time window from window_cutoff, projects
 * each kept item, and feeds the literals into a ContributionFold. An error from resolution,
 * expansion or decimal arithmetic ends the evaluation at once.
 */
#include "evaluation/aggregate.h"

#include <vector>

#include "evaluation/collections.h"
#include "evaluation/contribution_fold.h"
#include "evaluation/eval_numbers.h"
#include "evaluation/expand.h"
#include "evaluation/record_kinds.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/window_unit.h"
#include "evaluation/runtime_value.h"
#include "support/time.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

// Sum, Min, Max or Avg over at least one value.
PolicyExpected<Decimal> reduce(AggregateFunction f, const std::vector<Decimal>& values) {
  // Min and Max do no arithmetic, so they cannot fail. `values` must not be empty because front()
  // is read; evaluate_aggregation returns before calling when it is. Ties keep the earlier value
  // because the comparison is strict.
  if (f == AggregateFunction::Min || f == AggregateFunction::Max) {
    Decimal best = values.front();
    for (size_t i = 1; i < values.size(); ++i) {
      bool better = f == AggregateFunction::Min ? values[i] < best : values[i] > best;
      if (better) best = values[i];
    }
    return best;
  }
  // Sum and Avg share a checked running sum, and an overflow becomes a DecimalArithmetic error.
  // Any function other than Min, Max and Avg returns the plain sum.
  Decimal sum;
  for (const Decimal& v : values) {
    auto next = sum.checked_add(v);
    if (!next) return policy_failure(Kind::DecimalArithmetic, std::move(next).error().message());
    sum = *next;
  }
  if (f == AggregateFunction::Avg) {
    // Avg divides the sum by the number of values, e.g. 2, 3 and 7 give 12 / 3 = 4.
    auto avg = sum.checked_div(Decimal::from_u64(values.size()));
    if (!avg) return policy_failure(Kind::DecimalArithmetic, std::move(avg).error().message());
    return *avg;
  }
  return sum;
}

// Whether `expression`, bound to `item` and expanded, is exactly true.
PolicyExpected<bool> holds_for(const Expression& expression, std::string_view name, const json::Value& item,
                         const Graph& graph) {
  // The item replaces the variable before expansion, so the condition is evaluated closed. Any
  // result other than the true literal, including a non-boolean one, counts as not holding.
  auto expanded = expand_expression(substitute_variable(expression, name, item), graph);
  if (!expanded) return unexpected(std::move(expanded).error());
  return is_true_literal(*expanded);
}

}  // namespace

// The cutoff is now minus duration × unit seconds, e.g. duration 2 with a 3600-second unit gives
// 7200 seconds before now. A duration above INT64_MAX, an overflowing product, or a cutoff outside
// DateTime's range gives WindowOutOfRange carrying the duration. A unit worth 0 seconds gives
// InvalidWindowUnit.
PolicyExpected<DateTime> window_cutoff(const WindowSpec& window) {
  auto out_of_range = [&window]() {
    return unexpected(PolicyError{.kind = Kind::WindowOutOfRange, .value = std::to_string(window.duration)});
  };
  if (window.duration > static_cast<uint64_t>(INT64_MAX)) return out_of_range();
  int64_t unit_seconds = window_unit_seconds(window.unit);
  if (unit_seconds == 0) return unexpected(PolicyError{.kind = Kind::InvalidWindowUnit, .subject = window.unit});
  int64_t seconds = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(window.duration), unit_seconds, &seconds)) return out_of_range();
  auto cutoff = checked_add_seconds(now_utc(), -seconds);
  if (!cutoff) return out_of_range();
  return *cutoff;
}

bool inside_window(const json::Value& item, const DateTime& cutoff) {
  // "timestamp" is preferred over "created_at". A missing, non-string or unparsable stamp puts the
  // item outside; a stamp equal to the cutoff is inside.
  const json::Value* stamp = item.find("timestamp");
  if (!stamp) stamp = item.find("created_at");
  if (!stamp || !stamp->is_string()) return false;
  auto t = parse_rfc3339(stamp->as_string());
  return t && cutoff <= *t;
}

std::string_view implicit_item_name(const Expression& collection) {
  // A variable naming a known collection binds that row's item name; any other collection binds
  // kValueItemName.
  if (const auto* v = collection.as<expr::Variable>())
    if (const RecordKindRow* row = collection_row(v->name)) return row->item_name;
  return kValueItemName;
}

// Numbers and numeric strings are both converted. Any other type, or a value that cannot be
// converted, gives nothing, and the caller then skips that item instead of failing.
std::optional<Decimal> item_field_decimal(std::string_view field, const json::Value& item) {
  const json::Value* v = item.find(field);
  if (!v || !(v->is_number() || v->is_string())) return std::nullopt;
  auto d = decimal_via_double_or_text(*v);
  if (!d) return std::nullopt;
  return *d;
}

PolicyExpected<json::Value> evaluate_aggregation(AggregateFunction function, const Expression& collection,
                                           const std::optional<std::string>& field, const Expression* filter,
                                           const Graph& graph) {
  auto items = resolve_collection(collection, graph);
  if (!items) return unexpected(std::move(items).error());
  // Pointers into `*items`, which lives until the function returns.
  std::vector<const json::Value*> kept;
  kept.reserve(items->size());
  std::string_view name = implicit_item_name(collection);
  for (const json::Value& item : *items) {
    if (filter) {
      auto holds = holds_for(*filter, name, item, graph);
      if (!holds) return unexpected(std::move(holds).error());
      if (!*holds) continue;
    }
    kept.push_back(&item);
  }

  // Count needs no field and ignores one if given.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(kept.size()));
  if (!field)
    return unexpected(
        PolicyError{.kind = Kind::MissingAggregateField, .subject = std::string(aggregate_function_name(function))});
  std::vector<Decimal> values;
  for (const json::Value* item : kept)
    if (auto d = item_field_decimal(*field, *item)) values.push_back(*d);
  // When no kept item had a readable field, Sum gives 0.0 and Min, Max and Avg give a null value.
  if (values.empty()) return function == AggregateFunction::Sum ? json::Value(0.0) : json::Value();
  auto result = reduce(function, values);
  if (!result) return unexpected(std::move(result).error());
  return decimal_to_json_number(*result);
}

PolicyExpected<json::Value> evaluate_aggregation_comprehension(AggregateFunction function, std::string_view variable,
                                                         const Expression& collection,
                                                         const std::optional<WindowSpec>& window,
                                                         const Expression& predicate, const Expression& projection,
                                                         const std::optional<std::string>& target_unit,
                                                         const Graph& graph) {
  auto items = resolve_collection(collection, graph);
  if (!items) return unexpected(std::move(items).error());
  std::optional<DateTime> cutoff;
  if (window) {
    auto c = window_cutoff(*window);
    if (!c) return unexpected(std::move(c).error());
    cutoff = *c;
  }

  size_t contributed = 0;
  // Receives the target unit, or null when there is none.
  ContributionFold fold(function, target_unit ? &*target_unit : nullptr);
  for (const json::Value& item : *items) {
    // The window is checked before the predicate, so items outside it are never expanded.
    if (cutoff && !inside_window(item, *cutoff)) continue;
    auto holds = holds_for(predicate, variable, item, graph);
    if (!holds) return unexpected(std::move(holds).error());
    if (!*holds) continue;
    auto projected = expand_expression(substitute_variable(projection, variable, item), graph);
    if (!projected) return unexpected(std::move(projected).error());
    const auto* l = projected->as<expr::Literal>();
    const auto* q = projected->as<expr::QuantityLiteral>();
    // A projection that does not expand to a plain or quantity literal fails the whole
    // aggregation, even under Count.
    if (!l && !q) return unexpected(PolicyError{Kind::ProjectionNotLiteral});
    ++contributed;
    if (function == AggregateFunction::Count) continue;
    if (l) fold.add(l->value);
    else fold.add(quantity_object(q->value, q->unit));
  }
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(contributed));
  return fold.result();
}

}  // namespace mq
