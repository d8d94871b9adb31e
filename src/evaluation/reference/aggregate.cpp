/*
 * Evaluates aggregations over a collection resolved to JSON items. evaluate_aggregation binds its
 * optional filter to the collection's implicit item name, then either counts the kept items or
 * reads one field of each as a decimal and reduces those. evaluate_aggregation_comprehension also
 * drops items outside a time window and projects each kept item to a literal, which
 * reduce_contributions reads, converts between units when asked, and reduces. Both substitute the
 * item into an expression and expand it against the graph. The first failure from resolving,
 * expanding, parsing, unit lookup, conversion or arithmetic becomes the result.
 */
#include "evaluation/reference/aggregate.h"

#include <vector>

#include "evaluation/eval_numbers.h"
#include "evaluation/record_kinds.h"
#include "evaluation/reference/collections.h"
#include "evaluation/reference/expand.h"
#include "evaluation/registry_lock.h"
#include "evaluation/runtime_value.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/window_unit.h"
#include "support/time.h"
#include "units/convert.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

// Sum, Min, Max or Avg over at least one value.
PolicyExpected<Decimal> reduce(AggregateFunction f, const std::vector<Decimal>& values) {
  // Values must not be empty. Because the comparison is strict, the first of several equal
  // extremes is kept.
  if (f == AggregateFunction::Min || f == AggregateFunction::Max) {
    Decimal best = values.front();
    for (size_t i = 1; i < values.size(); ++i) {
      bool better = f == AggregateFunction::Min ? values[i] < best : values[i] > best;
      if (better) best = values[i];
    }
    return best;
  }
  Decimal sum;
  for (const Decimal& v : values) {
    auto next = sum.checked_add(v);
    // A sum that overflows the decimal fails instead of wrapping.
    if (!next) return policy_failure(Kind::DecimalArithmetic, std::move(next).error().message());
    sum = *next;
  }
  if (f == AggregateFunction::Avg) {
    // The divisor is the count of values, so 1, 2 and 4 average to 7 divided by 3.
    auto avg = sum.checked_div(Decimal::from_u64(values.size()));
    if (!avg) return policy_failure(Kind::DecimalArithmetic, std::move(avg).error().message());
    return *avg;
  }
  return sum;
}

// Whether `expression`, bound to `item` and expanded, is exactly true.
PolicyExpected<bool> holds_for(const Expression& expression, std::string_view name, const json::Value& item,
                         const Graph& graph) {
  // Only a result that is exactly the true literal holds; a false, non-boolean or unreduced result
  // does not.
  auto expanded = expand_expression(substitute_variable(expression, name, item), graph);
  if (!expanded) return unexpected(std::move(expanded).error());
  return is_true_literal(*expanded);
}

// A contributed value read as a decimal, with the unit of the quantity
// object it came from, if any.
struct ReadValue {
  Decimal value;
  std::optional<std::string> unit;
};

// A comprehension's contributed values, collected in item order, reduced:
// every value is read first (the first that cannot be read fails); then,
// with a target unit and some unit met, the first unit met and the target
// are looked up and each value is converted, a quantity from its own unit
// and a plain number from the first unit met (the first that cannot be
// fails); then the decimals are reduced. Null when no value reads as a
// decimal.
PolicyExpected<json::Value> reduce_contributions(AggregateFunction function, const std::vector<json::Value>& values,
                                                 const std::optional<std::string>& target_unit) {
  std::vector<ReadValue> read;
  std::optional<std::string> first_unit;
  for (const json::Value& v : values) {
    // Unlike item_field_decimal, a number or string that cannot be read fails the whole
    // aggregation.
    if (v.is_number() || v.is_string()) {
      auto d = decimal_via_double_or_text(v);
      if (!d) return unexpected(std::move(d).error());
      read.push_back({*d, std::nullopt});
      continue;
    }
    if (!v.is_object()) continue;  // null, bools and arrays add nothing
    const json::Value* unit = v.find("__quantity_unit");
    // A unit that is not a string is treated as if the object had none.
    if (unit && !unit->is_string()) unit = nullptr;
    // A unit is met even where no value comes with it.
    if (unit && !first_unit) first_unit = unit->as_string();
    const json::Value* value = v.find("__quantity_value");
    // An object with a unit but no value still sets the first unit, then contributes nothing.
    if (!value) continue;
    if (!value->is_string()) return unexpected(PolicyError{Kind::QuantityValueNotString});
    auto d = Decimal::parse(value->as_string());
    if (!d) return policy_failure(Kind::InvalidDecimal, std::move(d).error().message());
    read.push_back({*d, unit ? std::optional<std::string>(unit->as_string()) : std::nullopt});
  }
  // Nothing read gives null even for Sum, whereas evaluate_aggregation gives 0 for an empty Sum.
  if (read.empty()) return json::Value();
  // Without a target unit, or when no unit was met, values are reduced as read, even if their
  // units differ.
  if (target_unit && first_unit) {
    auto registry = lock_unit_registry_for_policy();
    if (!registry) return unexpected(std::move(registry).error());
    // The first unit is looked up even when every value brings its own unit, so an unknown first
    // unit fails.
    auto first = (*registry)->get_unit(*first_unit);
    if (!first) return unexpected(unit_failure(first.error()));
    auto target = (*registry)->get_unit(*target_unit);
    if (!target) return unexpected(unit_failure(target.error()));
    const Unit into = **target;
    for (ReadValue& r : read) {
      // A plain number takes the first unit met. If that unit is km and the target is m, reading 2
      // km and then 500 converts them to 2000 and 500000.
      auto from = (*registry)->get_unit(r.unit ? *r.unit : *first_unit);
      if (!from) return unexpected(unit_failure(from.error()));
      auto converted = convert_quantity(r.value, **from, into);
      if (!converted) return unexpected(unit_failure(converted.error()));
      r.value = *converted;
    }
  }
  std::vector<Decimal> decimals;
  decimals.reserve(read.size());
  for (const ReadValue& r : read) decimals.push_back(r.value);
  auto result = reduce(function, decimals);
  if (!result) return unexpected(std::move(result).error());
  return decimal_to_json_number(*result);
}

}  // namespace

PolicyExpected<DateTime> window_cutoff(const WindowSpec& window) {
  auto out_of_range = [&window]() {
    return unexpected(PolicyError{.kind = Kind::WindowOutOfRange, .value = std::to_string(window.duration)});
  };
  // Checked before the signed cast so that a huge duration is reported rather than turned
  // negative.
  if (window.duration > static_cast<uint64_t>(INT64_MAX)) return out_of_range();
  int64_t unit_seconds = window_unit_seconds(window.unit);
  // Zero seconds marks a unit name that is not known.
  if (unit_seconds == 0) return unexpected(PolicyError{.kind = Kind::InvalidWindowUnit, .subject = window.unit});
  int64_t seconds = 0;
  // A duration of 2 in a unit of 3600 seconds gives 7200 seconds before now. A product or cutoff
  // that overflows is out of range.
  if (__builtin_mul_overflow(static_cast<int64_t>(window.duration), unit_seconds, &seconds)) return out_of_range();
  auto cutoff = checked_add_seconds(now_utc(), -seconds);
  if (!cutoff) return out_of_range();
  return *cutoff;
}

bool inside_window(const json::Value& item, const DateTime& cutoff) {
  const json::Value* stamp = item.find("timestamp");
  // created_at is used only when timestamp is absent; a timestamp that is present but not a string
  // excludes the item.
  if (!stamp) stamp = item.find("created_at");
  if (!stamp || !stamp->is_string()) return false;
  auto t = parse_rfc3339(stamp->as_string());
  // An unparsable stamp excludes the item, while one equal to the cutoff is inside.
  return t && cutoff <= *t;
}

std::string_view implicit_item_name(const Expression& collection) {
  if (const auto* v = collection.as<expr::Variable>())
    if (const RecordKindRow* row = collection_row(v->name)) return row->item_name;
  // Array literals and any other expression bind their items under kValueItemName.
  return kValueItemName;
}

std::optional<Decimal> item_field_decimal(std::string_view field, const json::Value& item) {
  const json::Value* v = item.find(field);
  // A missing field, a value that is neither a number nor a string, or an unparsable value gives
  // none, so the item is skipped without error.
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
  // The pointers stay valid because `items` outlives the loop that reads them.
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

  // Count ignores `field`, so it needs none.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(kept.size()));
  if (!field)
    return unexpected(
        PolicyError{.kind = Kind::MissingAggregateField, .subject = std::string(aggregate_function_name(function))});
  std::vector<Decimal> values;
  for (const json::Value* item : kept)
    if (auto d = item_field_decimal(*field, *item)) values.push_back(*d);
  // With no readable value, Sum gives 0 while Min, Max and Avg give null.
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

  std::vector<json::Value> contributed;
  for (const json::Value& item : *items) {
    // The window is tested first, so the predicate is never expanded for an item outside it.
    if (cutoff && !inside_window(item, *cutoff)) continue;
    auto holds = holds_for(predicate, variable, item, graph);
    if (!holds) return unexpected(std::move(holds).error());
    if (!*holds) continue;
    auto projected = expand_expression(substitute_variable(projection, variable, item), graph);
    if (!projected) return unexpected(std::move(projected).error());
    // The projection must expand to a literal or a quantity literal; a quantity becomes an object
    // for reduce_contributions to read.
    if (const auto* l = projected->as<expr::Literal>()) contributed.push_back(l->value);
    else if (const auto* q = projected->as<expr::QuantityLiteral>()) contributed.push_back(quantity_object(q->value, q->unit));
    else return unexpected(PolicyError{Kind::ProjectionNotLiteral});
  }
  // Count includes every projected value, nulls and bools among them, although
  // reduce_contributions would skip those.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(contributed.size()));
  return reduce_contributions(function, contributed, target_unit);
}

}  // namespace mq
