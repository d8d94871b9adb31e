/*
 * Evaluates aggregate policy expressions over collections drawn from a graph. evaluate_aggregation
 * resolves a collection and keeps the items whose filter expands to literal true. It then counts
 * those items or reduces one numeric field of them. evaluate_aggregation_comprehension also drops
 * items outside a time window and projects each kept item to a literal or quantity. It passes the
 * results to fold_contributions, which reads numbers, quantity objects or column positions,
 * converts units to an optional target, and reduces. The first error met in any step ends the
 * whole evaluation.
 */
#include "policy/aggregate.h"

#include <map>
#include <vector>

#include "policy/collections.h"
#include "policy/eval_numbers.h"
#include "policy/expand.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/registry_lock.h"
#include "policy/quantity_column.h"
#include "policy/runtime_value.h"
#include "support/time.h"
#include "support/unicode.h"
#include "units/convert.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

// Sum, Min, Max or Avg over at least one value.
PolicyExpected<Decimal> reduce(AggregateFunction f, const std::vector<Decimal>& values) {
  // values.front() needs at least one value, and both callers return before calling when their
  // list is empty. Min and Max only compare values, so they cannot fail.
  if (f == AggregateFunction::Min || f == AggregateFunction::Max) {
    Decimal best = values.front();
    for (size_t i = 1; i < values.size(); ++i) {
      // Only a strictly better value replaces the current one, so on a tie the earlier value is
      // kept.
      bool better = f == AggregateFunction::Min ? values[i] < best : values[i] > best;
      if (better) best = values[i];
    }
    return best;
  }
  Decimal sum;
  for (const Decimal& v : values) {
    // The sum is checked at each step, and the first overflow fails the whole reduction.
    auto next = sum.checked_add(v);
    if (!next) return policy_failure(Kind::DecimalArithmetic, std::move(next).error().message());
    sum = *next;
  }
  if (f == AggregateFunction::Avg) {
    // Example: 1, 2 and 4 sum to 7, and the average is 7 divided by 3.
    auto avg = sum.checked_div(Decimal::from_u64(values.size()));
    if (!avg) return policy_failure(Kind::DecimalArithmetic, std::move(avg).error().message());
    return *avg;
  }
  return sum;
}

// Whether `expression`, bound to `item` and expanded, is exactly true.
PolicyExpected<bool> holds_for(const Expression& expression, std::string_view name, const json::Value& item,
                         const Graph& graph) {
  // An error during expansion is passed back to the caller. Any expanded result other than literal
  // true, including one that does not reduce to a literal, gives false.
  auto expanded = expand_expression(substitute_variable(expression, name, item), graph);
  if (!expanded) return unexpected(std::move(expanded).error());
  return is_true_literal(*expanded);
}

// Converts every value that carries a unit (`units`, one per value, set for
// quantity objects with a text unit; it stays where the value or column
// keeps it) into `target`, each from its own unit. The first unit seen is
// looked up before the target, so an unknown unit is reported before an
// unknown target.
PolicyStatus convert_to_target(std::vector<Decimal>& values, const std::vector<std::optional<std::string_view>>& units,
                               const std::string& first_unit, const std::string& target) {
  // The registry handle lives until the function returns, so every lookup and conversion below
  // goes through it.
  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  auto first = (*registry)->get_unit(first_unit);
  if (!first) return policy_failure(Kind::UnitLookup, first.error().message());
  auto to = (*registry)->get_unit(target);
  if (!to) return policy_failure(Kind::UnitLookup, to.error().message());
  // Each unit is looked up once, however many values carry it.
  std::map<std::string_view, decltype(first)> looked_up;
  // Units a column holds are one text each: the last one met is found
  // again without a search.
  std::string_view last_unit;
  const decltype(first)* last = nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<std::string_view>& unit = units[i];
    if (!unit) continue;
    // Units are compared by pointer and length, not by content. Views of the same stored string,
    // such as a column's unit name, skip the map. Equal text held in different strings falls
    // through to the map lookup.
    if (!last || unit->data() != last_unit.data() || unit->size() != last_unit.size()) {
      // `first` only gives the new map entry a value to be built from; on insertion it is replaced
      // by the real lookup.
      auto [it, inserted] = looked_up.try_emplace(*unit, first);
      if (inserted) it->second = (*registry)->get_unit(*unit);
      last_unit = *unit;
      last = &it->second;
    }
    const auto& from = *last;
    // A failed lookup is cached too, and it fails the call as soon as any value carrying that unit
    // is reached.
    if (!from) return policy_failure(Kind::UnitLookup, from.error().message());
    // Each value is converted from its own unit into the target. Values without a unit keep their
    // number as it is.
    auto converted = convert_quantity(values[i], **from, **to);
    if (!converted) return policy_failure(Kind::UnitLookup, converted.error().message());
    values[i] = *converted;
  }
  return {};
}

}  // namespace

// Example: 2 hours gives 7200 seconds, so the cutoff is the current UTC time minus 7200 seconds. A
// duration above INT64_MAX, an overflowing product or an out-of-range date gives WindowOutOfRange.
// An unknown unit gives InvalidWindowUnit.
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
  // "timestamp" is preferred. If it exists but is not a string, the item is rejected without
  // falling back to "created_at".
  const json::Value* stamp = item.find("timestamp");
  if (!stamp) stamp = item.find("created_at");
  if (!stamp || !stamp->is_string()) return false;
  auto t = parse_rfc3339(stamp->as_string());
  // A stamp that fails to parse counts as outside the window. A stamp exactly at the cutoff counts
  // as inside.
  return t && cutoff <= *t;
}

// Matching ignores case and accepts singular and plural forms. Any other unit gives 0, which
// window_cutoff reports as invalid.
int64_t window_unit_seconds(std::string_view unit) {
  std::string lower = unicode::to_lower(unit);
  if (lower == "second" || lower == "seconds") return 1;
  if (lower == "minute" || lower == "minutes") return 60;
  if (lower == "hour" || lower == "hours") return 3600;
  if (lower == "day" || lower == "days") return 86400;
  return 0;
}

// Only a variable collection gets a specific name, and "entity_instances:" followed by any suffix
// also maps to "entity_instance". Anything else, including a collection that is not a variable,
// binds as "item".
std::string_view implicit_item_name(const Expression& collection) {
  if (const auto* v = collection.as<expr::Variable>()) {
    const std::string& n = v->name;
    if (n == "flows") return "flow";
    if (n == "entities") return "entity";
    if (n == "entity_instances" || n.starts_with("entity_instances:")) return "entity_instance";
    if (n == "resources") return "resource";
    if (n == "instances") return "instance";
    if (n == "relations") return "relation";
  }
  return "item";
}

// A missing field, a non-numeric non-string value, or text that does not parse gives nullopt,
// which makes the caller skip the item.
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

  // Count counts the kept items themselves, so it needs no field.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(kept.size()));
  if (!field)
    return unexpected(
        PolicyError{.kind = Kind::MissingAggregateField, .subject = std::string(aggregate_function_name(function))});
  std::vector<Decimal> values;
  for (const json::Value* item : kept)
    if (auto d = item_field_decimal(*field, *item)) values.push_back(*d);
  // With nothing to reduce, Sum gives 0 while Avg, Min and Max give null.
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
    // The window check runs before the predicate, so items outside the window are never expanded.
    if (cutoff && !inside_window(item, *cutoff)) continue;
    auto holds = holds_for(predicate, variable, item, graph);
    if (!holds) return unexpected(std::move(holds).error());
    if (!*holds) continue;
    auto projected = expand_expression(substitute_variable(projection, variable, item), graph);
    if (!projected) return unexpected(std::move(projected).error());
    // The literal's value is moved out, since `projected` is discarded right after.
    if (auto* l = projected->as<expr::Literal>()) {
      contributed.push_back(std::move(l->value));
    } else if (const auto* q = projected->as<expr::QuantityLiteral>()) {
      // A quantity is wrapped as a quantity object, which fold_contributions reads back along with
      // its unit.
      contributed.push_back(quantity_object(q->value, q->unit));
    } else {
      // Any projection that does not expand to a literal or a quantity fails the whole
      // aggregation.
      return unexpected(PolicyError{Kind::ProjectionNotLiteral});
    }
  }
  std::vector<const json::Value*> values;
  values.reserve(contributed.size());
  // The pointers refer into `contributed`, which is complete at this point and is not resized
  // again.
  for (const json::Value& v : contributed) values.push_back(&v);
  return fold_contributions(function, values, target_unit);
}

PolicyExpected<json::Value> fold_contributions(AggregateFunction function,
                                               const std::vector<const json::Value*>& contributed,
                                               const std::optional<std::string>& target_unit) {
  std::vector<Contributed> values;
  values.reserve(contributed.size());
  // Plain values carry no column, so the position is unused and the column passed on is null.
  for (const json::Value* v : contributed) values.push_back({v, 0});
  return fold_contributions(function, values, nullptr, target_unit);
}

PolicyExpected<json::Value> fold_contributions(AggregateFunction function, const std::vector<Contributed>& contributed,
                                               const AttributeQuantityColumn* column,
                                               const std::optional<std::string>& target_unit) {
  // Count counts every contribution, including objects that the other functions would skip.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(contributed.size()));

  std::vector<Decimal> values;
  std::vector<std::optional<std::string_view>> units;
  values.reserve(contributed.size());
  units.reserve(contributed.size());
  std::optional<std::string> first_unit;
  for (const Contributed& contribution : contributed) {
    if (!contribution.value) {
      // A contribution with no value stands for a column position, so `column` must be non-null
      // here. Its unit text is found through the column's unit index for that position.
      const std::string& unit = column->unit_names[column->units[contribution.position]];
      if (!first_unit) first_unit = unit;
      values.push_back(column->values[contribution.position]);
      units.emplace_back(unit);
      continue;
    }
    const json::Value& v = *contribution.value;
    // Numbers and numeric strings carry no unit, and a value that fails to parse fails the fold.
    if (v.is_number() || v.is_string()) {
      auto d = decimal_via_double_or_text(v);
      if (!d) return unexpected(std::move(d).error());
      values.push_back(*d);
      units.emplace_back();
    } else if (v.is_object()) {
      const json::Value* unit = v.find("__quantity_unit");
      const json::Value* unit_text = unit && unit->is_string() ? unit : nullptr;
      if (unit_text && !first_unit) first_unit = unit_text->as_string();
      if (const json::Value* value = v.find("__quantity_value")) {
        // A quantity's value must be decimal text. Objects without "__quantity_value" contribute
        // nothing, and other JSON kinds such as booleans and arrays are skipped.
        if (!value->is_string()) return unexpected(PolicyError{Kind::QuantityValueNotString});
        auto d = Decimal::parse(value->as_string());
        if (!d) return policy_failure(Kind::InvalidDecimal, std::move(d).error().message());
        values.push_back(*d);
        units.push_back(unit_text ? std::optional<std::string_view>(unit_text->as_string()) : std::nullopt);
      }
    }
  }
  // Unlike evaluate_aggregation, no values gives null even for Sum.
  if (values.empty()) return json::Value();
  // Conversion happens only when a target is asked for and at least one value carried a unit. The
  // first unit met, in contribution order, is looked up before the target.
  if (target_unit && first_unit) {
    auto converted = convert_to_target(values, units, *first_unit, *target_unit);
    if (!converted) return unexpected(std::move(converted).error());
  }
  auto result = reduce(function, values);
  if (!result) return unexpected(std::move(result).error());
  return decimal_to_json_number(*result);
}

}  // namespace mq
