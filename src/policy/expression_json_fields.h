// The fields of every expression variant in JSON, listed once. The writer,
// the full reader's records and the plain reader are all made from this
// table, so a variant's member names, their order and what each member holds
// are spelled in one place.
//
// A variant is a tuple of fields in declared order; a field is its JSON
// name, its kind (what it holds, and so how each side writes and reads it)
// and the member it lives in. A variant whose one field has no name carries
// that value directly ({"Variable": "x"}); every other variant carries an
// object of its named fields. A window is a record of its own, listed the
// same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "policy/expression.h"
#include "policy/operators.h"
#include "support/box.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

// The JSON names of the operator enumerations: their variant names.
inline constexpr std::span<const std::string_view> json_enum_names(BinaryOp) { return kBinaryOpNames; }
inline constexpr std::span<const std::string_view> json_enum_names(UnaryOp) { return kUnaryOpNames; }
inline constexpr std::span<const std::string_view> json_enum_names(Quantifier) { return kQuantifierNames; }
inline constexpr std::span<const std::string_view> json_enum_names(AggregateFunction) {
  return kAggregateFunctionNames;
}

namespace expr_json {

enum class FieldKind : uint8_t {
  Value,          // any JSON value
  Text,           // a string
  OptionalText,   // a string, or null when absent
  Name,           // an enumeration, as its name in a string
  Child,          // a node
  OptionalChild,  // a node, or null when absent
  Decimal,        // a decimal, written as its text in a string
  Count,          // a non-negative 64-bit integer
  Window,         // a window record, or null when absent
};

// Whether a field of this kind may be null or left out (it is then absent).
constexpr bool is_optional(FieldKind k) {
  return k == FieldKind::OptionalText || k == FieldKind::OptionalChild || k == FieldKind::Window;
}

template <FieldKind K, class Record, class M>
struct Field {
  static constexpr FieldKind kind = K;
  static constexpr bool optional = is_optional(K);
  using record_type = Record;
  using member_type = M;
  std::string_view name;  // empty: the variant's one field, carried directly
  M Record::*member;
};

// The kind of a field given by its type (usable where the field itself is
// not a constant).
template <class F>
inline constexpr FieldKind kind_of = std::remove_cvref_t<F>::kind;

// Field makers; each takes only the member types its kind can hold.
template <class R>
constexpr auto value(json::Value R::*m) { return Field<FieldKind::Value, R, json::Value>{{}, m}; }
template <class R>
constexpr auto text(std::string R::*m) { return Field<FieldKind::Text, R, std::string>{{}, m}; }
template <class R>
constexpr auto text(std::string_view name, std::string R::*m) {
  return Field<FieldKind::Text, R, std::string>{name, m};
}
template <class R, class M>
  requires std::is_same_v<M, std::optional<std::string>> || std::is_same_v<M, Box<std::string>>
constexpr auto optional_text(std::string_view name, M R::*m) { return Field<FieldKind::OptionalText, R, M>{name, m}; }
template <class R, class E>
  requires std::is_enum_v<E>
constexpr auto name_of(std::string_view name, E R::*m) { return Field<FieldKind::Name, R, E>{name, m}; }
template <class R>
constexpr auto child(std::string_view name, ExprPtr R::*m) { return Field<FieldKind::Child, R, ExprPtr>{name, m}; }
template <class R>
constexpr auto optional_child(std::string_view name, ExprPtr R::*m) {
  return Field<FieldKind::OptionalChild, R, ExprPtr>{name, m};
}
template <class R>
constexpr auto decimal(std::string_view name, Decimal R::*m) { return Field<FieldKind::Decimal, R, Decimal>{name, m}; }
template <class R>
constexpr auto count(std::string_view name, uint64_t R::*m) { return Field<FieldKind::Count, R, uint64_t>{name, m}; }
template <class R>
constexpr auto window(std::string_view name, Box<WindowSpec> R::*m) {
  return Field<FieldKind::Window, R, Box<WindowSpec>>{name, m};
}

inline constexpr auto kWindowFields =
    std::make_tuple(count("duration", &WindowSpec::duration), text("unit", &WindowSpec::unit));

// One row per variant, in variant order (ExprKind); checked at the end.
inline constexpr auto kVariantFields = std::make_tuple(
    std::make_tuple(value(&expr::Literal::value)),
    std::make_tuple(decimal("value", &expr::QuantityLiteral::value), text("unit", &expr::QuantityLiteral::unit)),
    std::make_tuple(text(&expr::TimeLiteral::timestamp)),
    std::make_tuple(text("start", &expr::IntervalLiteral::start), text("end", &expr::IntervalLiteral::end)),
    std::make_tuple(text(&expr::Variable::name)),
    std::make_tuple(text("variable", &expr::GroupBy::variable), child("collection", &expr::GroupBy::collection),
                    optional_child("filter", &expr::GroupBy::filter), child("key", &expr::GroupBy::key),
                    child("condition", &expr::GroupBy::condition)),
    std::make_tuple(name_of("op", &expr::Binary::op), child("left", &expr::Binary::left),
                    child("right", &expr::Binary::right)),
    std::make_tuple(name_of("op", &expr::Unary::op), child("operand", &expr::Unary::operand)),
    std::make_tuple(child("operand", &expr::Cast::operand), text("target_type", &expr::Cast::target_type)),
    std::make_tuple(name_of("quantifier", &expr::Quantifier::quantifier), text("variable", &expr::Quantifier::variable),
                    child("collection", &expr::Quantifier::collection),
                    child("condition", &expr::Quantifier::condition)),
    std::make_tuple(text("object", &expr::MemberAccess::object), text("member", &expr::MemberAccess::member)),
    std::make_tuple(name_of("function", &expr::Aggregation::function),
                    child("collection", &expr::Aggregation::collection),
                    optional_text("field", &expr::Aggregation::field),
                    optional_child("filter", &expr::Aggregation::filter)),
    std::make_tuple(name_of("function", &expr::AggregationComprehension::function),
                    text("variable", &expr::AggregationComprehension::variable),
                    child("collection", &expr::AggregationComprehension::collection),
                    window("window", &expr::AggregationComprehension::window),
                    child("predicate", &expr::AggregationComprehension::predicate),
                    child("projection", &expr::AggregationComprehension::projection),
                    optional_text("target_unit", &expr::AggregationComprehension::target_unit)),
    std::make_tuple(text("role", &expr::RoleReference::role)));

// The fields of variant I; the index of the variant alternative Node.
template <size_t I>
constexpr const auto& variant_fields() {
  return std::get<I>(kVariantFields);
}
template <class Node, size_t I = 0>
constexpr size_t variant_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Expression::Node>, Node>) return I;
  else return variant_index<Node, I + 1>();
}

template <class Fields>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<Fields>>;

// Whether variant I carries its one value directly.
template <size_t I>
constexpr bool is_newtype() {
  return std::get<0>(variant_fields<I>()).name.empty();
}

// Calls f(field) for each field, in order.
template <class Fields, class F>
constexpr void for_each_field(const Fields& fields, F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, fields);
}

// f(field i) for a run-time index i; false when there is no field i.
template <class Fields, class F>
bool with_field(const Fields& fields, size_t i, F&& f) {
  return [&]<size_t... Is>(std::index_sequence<Is...>) {
    return ((i == Is && f(std::get<Is>(fields))) || ...);
  }(std::make_index_sequence<kFieldCount<Fields>>());
}

namespace detail {
template <class Record, class Fields, size_t... Is>
constexpr bool fields_belong(std::index_sequence<Is...>) {
  return (std::is_same_v<typename std::tuple_element_t<Is, Fields>::record_type, Record> && ...);
}
template <class Fields, size_t... Is>
constexpr bool named_unless_alone(const Fields& fields, std::index_sequence<Is...>) {
  return sizeof...(Is) == 1 || (!std::get<Is>(fields).name.empty() && ...);
}
template <size_t... I>
constexpr bool variants_line_up(std::index_sequence<I...>) {
  return (fields_belong<std::variant_alternative_t<I, Expression::Node>,
                        std::remove_cvref_t<decltype(std::get<I>(kVariantFields))>>(
              std::make_index_sequence<kFieldCount<decltype(std::get<I>(kVariantFields))>>()) &&
          ...) &&
         (named_unless_alone(std::get<I>(kVariantFields),
                             std::make_index_sequence<kFieldCount<decltype(std::get<I>(kVariantFields))>>()) &&
          ...);
}
}  // namespace detail

static_assert(kFieldCount<decltype(kVariantFields)> == kExprKindCount);
static_assert(detail::variants_line_up(std::make_index_sequence<kExprKindCount>()),
              "each row lists the fields of the variant at its index, named unless it is the only one");

}  // namespace expr_json
}  // namespace mq
