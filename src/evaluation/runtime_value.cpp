/*
 * Turns the non-boolean parts of an expression into JSON values read against a graph, and builds
 * the operand tests on those values. resolve_runtime_value picks a path by expression kind.
 * Quantities travel between steps as a JSON object with two reserved keys, which
 * quantity_from_object reads back into a Decimal and an optional unit symbol. Casts, comparisons
 * and alignment across units all get the unit registry from lock_unit_registry_for_policy and
 * convert one value into the other's unit. Failures come back as PolicyExpected errors, and each
 * step returns the first one it meets.
 */
#include "evaluation/runtime_value.h"

#include <vector>

#include "graph/graph.h"
#include "evaluation/reference/aggregate.h"
#include "evaluation/eval_numbers.h"
#include "evaluation/operator_truth.h"
#include "evaluation/registry_lock.h"
#include "support/ascii.h"
#include "support/json_write.h"
#include "units/convert.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

// A missing attribute gives JSON null, the same value member_value gives when no object has the
// name, so the two cases look alike to the caller.
json::Value attribute_or_null(const AttributeMap& attributes, const std::string& key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? json::Value() : it->second;
}

// `object.member` where the object names an entity, else a resource.
json::Value member_value(const expr::MemberAccess& m, const Graph& graph) {
  // Entities are looked up first, so a name held by both an entity and a resource reads the
  // entity. The fixed fields "id", "name" and "namespace" hide any attribute with the same key.
  if (auto id = graph.find_entity_by_name(m.object)) {
    if (const Entity* e = graph.get_entity(*id)) {
      if (m.member == "id") return e->id.to_string();
      if (m.member == "name") return e->name;
      if (m.member == "namespace") return e->ns;
      return attribute_or_null(e->attributes, m.member);
    }
  }
  // A resource's fixed fields are "id", "name" and "unit". "namespace" on a resource reads an
  // attribute instead.
  if (auto id = graph.find_resource_by_name(m.object)) {
    if (const Resource* r = graph.get_resource(*id)) {
      if (m.member == "id") return r->id.to_string();
      if (m.member == "name") return r->name;
      if (m.member == "unit") return r->unit.to_json();
      return attribute_or_null(r->attributes, m.member);
    }
  }
  // An unknown object gives null rather than an error.
  return json::Value();
}

// The value must read as a quantity. Values that are not numbers, texts or quantity objects give
// CastNonNumeric. The target unit is looked up before the value's own unit, so an unknown target
// fails even for a plain number.
PolicyExpected<json::Value> apply_cast(const json::Value& v, const std::string& target) {
  auto q = quantity_from_object(v);
  if (!q) return policy_failure(Kind::InvalidCastOperand, q.error().message());
  if (!*q) return unexpected(PolicyError{.kind = Kind::CastNonNumeric, .target = target, .value = json::to_compact(v)});
  const Quantity& quantity = **q;

  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  auto to = (*registry)->get_unit(target);
  if (!to)
    return unexpected(PolicyError{.kind = Kind::UnknownTargetUnit, .target = target, .detail = to.error().message()});
  // A unitless number takes the target unit with no conversion: 5 cast to "kg" gives
  // {"__quantity_unit": "kg", "__quantity_value": "5"}.
  if (!quantity.unit) return quantity_object(quantity.value, target);
  auto from = (*registry)->get_unit(*quantity.unit);
  if (!from)
    return unexpected(
        PolicyError{.kind = Kind::UnknownUnit, .subject = *quantity.unit, .detail = from.error().message()});
  // Units of different dimensions are refused, and the error carries both dimensions' display
  // text.
  if (!((*from)->dimension == (*to)->dimension))
    return unexpected(PolicyError{.kind = Kind::CastDimensionMismatch,
                                  .subject = *quantity.unit,
                                  .target = target,
                                  .value = (*from)->dimension.display(),
                                  .detail = (*to)->dimension.display()});
  auto converted = convert_quantity(quantity.value, **from, **to);
  if (!converted) return policy_failure(Kind::UnitConversionFailed, converted.error().message());
  return quantity_object(*converted, target);
}

// A cast chain is walked as a loop: the innermost operand is resolved once,
// then each cast is applied from the inside out.
PolicyExpected<json::Value> resolve_cast(const Expression& outer, const Graph& graph) {
  // The casts are gathered outermost first. For `(x as g) as kg` the list is [kg, g], and the
  // reverse loop below applies g before kg.
  std::vector<const expr::Cast*> casts;
  const Expression* e = &outer;
  while (const auto* c = e->as<expr::Cast>()) {
    casts.push_back(c);
    e = c->operand.get();
  }
  // The loop stops at the first node that is not a cast, so this resolves the innermost operand
  // once.
  auto value = resolve_runtime_value(*e, graph);
  if (!value) return value;
  for (auto it = casts.rbegin(); it != casts.rend(); ++it) {
    value = apply_cast(*value, (*it)->target_type);
    if (!value) return value;
  }
  return value;
}

// The operand as a literal when it is one, else its run-time value.
PolicyExpected<json::Value> operand_value(const Expression& e, const Graph& graph) {
  // A literal's value is returned as is, without passing through resolve_runtime_value.
  if (const auto* l = e.as<expr::Literal>()) return l->value;
  return resolve_runtime_value(e, graph);
}

}  // namespace

// The value is stored as decimal text, not as a JSON number, so its scale survives.
// quantity_from_object reads back these same two keys.
json::Value quantity_object(const Decimal& value, std::string unit) {
  json::Object o;
  o.emplace("__quantity_unit", std::move(unit));
  o.emplace("__quantity_value", value.to_string());
  return o;
}

// Only the kinds listed below resolve. Any other kind, such as a boolean operator, gives
// NotRuntimeResolvable. An interval becomes an object with two reserved keys, in the same way a
// quantity does.
PolicyExpected<json::Value> resolve_runtime_value(const Expression& e, const Graph& graph) {
  switch (e.kind()) {
    case ExprKind::Literal: return e.as<expr::Literal>()->value;
    case ExprKind::QuantityLiteral: {
      const auto* q = e.as<expr::QuantityLiteral>();
      return quantity_object(q->value, q->unit);
    }
    case ExprKind::TimeLiteral: return json::Value(e.as<expr::TimeLiteral>()->timestamp);
    case ExprKind::IntervalLiteral: {
      const auto* i = e.as<expr::IntervalLiteral>();
      json::Object o;
      o.emplace("__interval_start", i->start);
      o.emplace("__interval_end", i->end);
      return json::Value(std::move(o));
    }
    case ExprKind::MemberAccess: return member_value(*e.as<expr::MemberAccess>(), graph);
    case ExprKind::Cast: return resolve_cast(e, graph);
    case ExprKind::Aggregation: {
      const auto* a = e.as<expr::Aggregation>();
      return evaluate_aggregation(a->function, *a->collection, a->field, a->filter.get(), graph);
    }
    case ExprKind::AggregationComprehension: {
      const auto* c = e.as<expr::AggregationComprehension>();
      return evaluate_aggregation_comprehension(c->function, c->variable, *c->collection, c->window, *c->predicate,
                                                *c->projection, c->target_unit, graph);
    }
    default:
      return unexpected(PolicyError{Kind::NotRuntimeResolvable});
  }
}

PolicyExpected<json::Value> literal_value(const Expression& e) {
  if (const auto* l = e.as<expr::Literal>()) return l->value;
  return unexpected(PolicyError{Kind::ExpectedLiteral});
}

// Values are not coerced to text: a number here gives ExpectedString.
PolicyExpected<std::string> string_operand(const Expression& e, const Graph& graph) {
  auto v = operand_value(e, graph);
  if (!v) return unexpected(std::move(v).error());
  if (!v->is_string()) return unexpected(PolicyError{Kind::ExpectedString});
  return std::move(v->as_string());
}

// A numeric text such as "3.5" is accepted as a unitless quantity. Values that are not quantities
// fail with their compact JSON text.
PolicyExpected<Quantity> quantity_operand(const Expression& e, const Graph& graph) {
  auto v = operand_value(e, graph);
  if (!v) return unexpected(std::move(v).error());
  auto q = quantity_from_object(*v);
  if (!q) return unexpected(std::move(q).error());
  if (!*q) return unexpected(PolicyError{.kind = Kind::ExpectedNumeric, .value = json::to_compact(*v)});
  return std::move(**q);
}

// There are three outcomes. A quantity; none, for bools, null, arrays and objects with neither
// reserved key; or a failure, for unparsable text, a non-text unit, or half a quantity object. For
// example, {"__quantity_value": "2"} alone gives IncompleteQuantityObject.
PolicyExpected<std::optional<Quantity>> quantity_from_object(const json::Value& v) {
  using Out = std::optional<Quantity>;
  if (v.is_number() || v.is_string()) {
    auto d = decimal_from_value(v);
    if (!d) return unexpected(std::move(d).error());
    return Out(Quantity{*d, std::nullopt});
  }
  if (v.is_object()) {
    const json::Value* value = v.find("__quantity_value");
    const json::Value* unit = v.find("__quantity_unit");
    if (value && unit) {
      if (!unit->is_string())
        return unexpected(PolicyError{.kind = Kind::QuantityUnitNotString, .value = json::to_compact(*unit)});
      auto d = decimal_from_value(*value);
      if (!d) return policy_failure(Kind::InvalidQuantityValue, d.error().message());
      return Out(Quantity{*d, unit->as_string()});
    }
    if (value || unit)
      return unexpected(PolicyError{Kind::IncompleteQuantityObject});
  }
  return Out();
}

// Integers convert exactly. A float converts only when Decimal::from_f64 yields a value, and
// otherwise the error carries its plain text. Bools, null, arrays and objects give
// ExpectedNumeric.
PolicyExpected<Decimal> decimal_from_value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::String: {
      auto d = Decimal::parse_plain_or_scientific(v.as_string());
      if (!d) return policy_failure(Kind::InvalidDecimal, std::move(d).error().message());
      return *d;
    }
    case json::Kind::U64: return Decimal::from_u64(v.as_u64());
    case json::Kind::I64: return Decimal::from_i64(v.as_i64());
    case json::Kind::F64: {
      if (auto d = Decimal::from_f64(v.as_f64())) return *d;
      return unexpected(PolicyError{.kind = Kind::UnrepresentableNumber, .value = plain_double_text(v.as_f64())});
    }
    default: return unexpected(PolicyError{.kind = Kind::ExpectedNumeric, .value = json::to_compact(v)});
  }
}

// Two unitless operands compare directly. When only one has a unit, the comparison fails and names
// the other operand's unit.
PolicyExpected<bool> compare_quantities(const Expression& left, const Expression& right, const Graph& graph,
                                        BinaryOp op) {
  auto lq = quantity_operand(left, graph);
  if (!lq) return unexpected(std::move(lq).error());
  auto rq = quantity_operand(right, graph);
  if (!rq) return unexpected(std::move(rq).error());
  if (!lq->unit && !rq->unit) return compares(op, lq->value, rq->value);
  if (!lq->unit) return unexpected(PolicyError{.kind = Kind::UnitlessVersusUnit, .subject = *rq->unit});
  if (!rq->unit) return unexpected(PolicyError{.kind = Kind::UnitVersusUnitless, .subject = *lq->unit});

  // The registry is obtained before the same-symbol check, so a registry failure fails even a
  // comparison between identical units.
  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  if (*lq->unit == *rq->unit) return compares(op, lq->value, rq->value);
  // The right unit is looked up first, so when both units are unknown the error names the right
  // one.
  auto right_unit = (*registry)->get_unit(*rq->unit);
  auto invalid_unit = [](const std::string& unit, const auto& error) {
    return unexpected(PolicyError{.kind = Kind::InvalidUnit, .subject = unit, .detail = error.message()});
  };
  if (!right_unit) return invalid_unit(*rq->unit, right_unit.error());
  auto left_unit = (*registry)->get_unit(*lq->unit);
  if (!left_unit) return invalid_unit(*lq->unit, left_unit.error());
  // The right value is converted into the left operand's unit. For 1 kg > 500 g, 500 g becomes 0.5
  // kg, and the test is 1 > 0.5.
  auto converted = convert_quantity(rq->value, **right_unit, **left_unit);
  if (!converted) return policy_failure(Kind::UnitConversionFailed, converted.error().message());
  return compares(op, lq->value, *converted);
}

// Unlike compare_quantities, mismatches give none rather than an error. These are a missing side,
// one side unitless, an unknown unit, or a failed conversion.
PolicyExpected<std::optional<std::pair<Decimal, Decimal>>> align_quantities(const std::optional<Quantity>& left,
                                                                      const std::optional<Quantity>& right) {
  using Out = std::optional<std::pair<Decimal, Decimal>>;
  if (!left || !right) return Out();
  if (!left->unit && !right->unit) return Out(std::pair(left->value, right->value));
  if (!left->unit || !right->unit) return Out();

  auto registry = lock_unit_registry_for_policy();
  if (!registry) return unexpected(std::move(registry).error());
  if (*left->unit == *right->unit) return Out(std::pair(left->value, right->value));
  auto right_unit = (*registry)->get_unit(*right->unit);
  auto left_unit = (*registry)->get_unit(*left->unit);
  if (!right_unit || !left_unit) return Out();
  auto converted = convert_quantity(right->value, **right_unit, **left_unit);
  if (!converted) return Out();
  return Out(std::pair(left->value, *converted));
}

// The right operand must be text. Anything the checks below do not match gives false rather than
// an error.
PolicyExpected<bool> has_role(const Expression& left, const Expression& right, const Graph& graph) {
  auto role = string_operand(right, graph);
  if (!role) return unexpected(std::move(role).error());
  auto v = resolve_runtime_value(left, graph);
  if (!v) return unexpected(std::move(v).error());

  // A value's own texts are read where they stand; an entity's bound
  // roles through the graph, which gathers them once (not per record).
  auto any_text_is_role = [&role](const json::Array& a) {
    for (const auto& element : a)
      if (element.is_string() && ascii_iequal(element.as_string(), *role)) return true;
    return false;
  };
  auto entity_named_has_role = [&](std::string_view name) {
    const std::optional<Uuid> id = graph.find_entity_by_name(name);
    return id && graph.entity_has_role(*id, *role);
  };
  // An object's "roles" array takes precedence over its "name". Only when there is no such array
  // is the name read as an entity.
  if (v->is_object()) {
    const json::Value* roles = v->find("roles");
    const json::Value* name = v->find("name");
    if (roles && roles->is_array()) return any_text_is_role(roles->as_array());
    if (name && name->is_string()) return entity_named_has_role(name->as_string());
  } else if (v->is_array()) {
    return any_text_is_role(v->as_array());
  } else if (v->is_string()) {
    const std::string& text = v->as_string();
    // A text naming both an entity and a role is read as the entity. For example, the text "admin"
    // with no such entity, a role named "Admin", and right operand "ADMIN" gives true.
    if (graph.find_entity_by_name(text)) return entity_named_has_role(text);
    if (auto role_id = graph.find_role_by_name(text))
      if (const Role* r = graph.get_role(*role_id)) return ascii_iequal(r->name, *role);
  }
  return false;
}

}  // namespace mq
