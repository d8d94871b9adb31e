#include "policy/expression_json.h"

#include <array>
#include <span>

#include "policy/expression_children.h"
#include "policy/expression_render.h"
#include "policy/expression_text.h"
#include "policy/policy_json_plain.h"
#include "support/json_record.h"

namespace mq {

// ------------------------------------------------------------- writer

namespace {

using detail::Pieces;

std::string quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

void opt_child(Pieces& p, const ExprPtr& c) {
  if (c) p << *c;
  else p << "null";
}

std::string opt_text(const std::optional<std::string>& t) { return t ? quoted(*t) : std::string("null"); }

void expand_json(const Expression& e, Pieces& p) {
  p << "{\"" << expr_kind_name(e.kind()) << "\":";
  switch (e.kind()) {
    case ExprKind::Literal: p << json::to_compact(e.as<expr::Literal>()->value); break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << "{\"value\":" << quoted(n.value.to_string()) << ",\"unit\":" << quoted(n.unit) << "}";
      break;
    }
    case ExprKind::TimeLiteral: p << quoted(e.as<expr::TimeLiteral>()->timestamp); break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "{\"start\":" << quoted(n.start) << ",\"end\":" << quoted(n.end) << "}";
      break;
    }
    case ExprKind::Variable: p << quoted(e.as<expr::Variable>()->name); break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "{\"variable\":" << quoted(n.variable) << ",\"collection\":" << *n.collection << ",\"filter\":";
      opt_child(p, n.filter);
      p << ",\"key\":" << *n.key << ",\"condition\":" << *n.condition << "}";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      p << "{\"op\":\"" << binary_op_name(n.op) << "\",\"left\":" << *n.left << ",\"right\":" << *n.right << "}";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << "{\"op\":\"" << unary_op_name(n.op) << "\",\"operand\":" << *n.operand << "}";
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << "{\"operand\":" << *n.operand << ",\"target_type\":" << quoted(n.target_type) << "}";
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << "{\"quantifier\":\"" << quantifier_name(n.quantifier) << "\",\"variable\":" << quoted(n.variable)
        << ",\"collection\":" << *n.collection << ",\"condition\":" << *n.condition << "}";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << "{\"object\":" << quoted(n.object) << ",\"member\":" << quoted(n.member) << "}";
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << "{\"function\":\"" << aggregate_function_name(n.function) << "\",\"collection\":" << *n.collection
        << ",\"field\":" << opt_text(n.field) << ",\"filter\":";
      opt_child(p, n.filter);
      p << "}";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << "{\"function\":\"" << aggregate_function_name(n.function) << "\",\"variable\":" << quoted(n.variable)
        << ",\"collection\":" << *n.collection << ",\"window\":";
      if (n.window)
        p << "{\"duration\":" << std::to_string(n.window->duration) << ",\"unit\":" << quoted(n.window->unit) << "}";
      else
        p << "null";
      p << ",\"predicate\":" << *n.predicate << ",\"projection\":" << *n.projection
        << ",\"target_unit\":" << opt_text(n.target_unit) << "}";
      break;
    }
    case ExprKind::RoleReference: p << "{\"role\":" << quoted(e.as<expr::RoleReference>()->role) << "}"; break;
  }
  p << "}";
}

}  // namespace

void write_expression_json(const Expression& e, std::string& out) {
  detail::render(e, expand_json, [&out](std::string_view s) { out.append(s); });
}

std::string expression_to_json(const Expression& e) { return detail::render_to_string(e, expand_json); }

// ------------------------------------------------------------- reader

std::span<const std::string_view> json_enum_names(BinaryOp) { return binary_op_names(); }
std::span<const std::string_view> json_enum_names(UnaryOp) { return unary_op_names(); }
std::span<const std::string_view> json_enum_names(Quantifier) { return quantifier_names(); }
std::span<const std::string_view> json_enum_names(AggregateFunction) { return aggregate_function_names(); }

const json::Record<WindowSpec>& json_record(const WindowSpec*) {
  static const json::Record<WindowSpec> r("WindowSpec", {
      json::required("duration", &WindowSpec::duration),
      json::required("unit", &WindowSpec::unit),
  });
  return r;
}

namespace {

constexpr std::string_view kDecimalExpected = "a Decimal type representing a fixed-point number";

struct DecimalSlot {
  Decimal value;
};

json::ReadStatus json_read(json::Source& s, DecimalSlot& out) {
  auto next = s.peek();
  if (next == json::Source::Next::String) {
    auto text = s.string(kDecimalExpected);
    if (!text) return unexpected(std::move(text).error());
    auto d = Decimal::parse_plain_or_scientific(*text);
    if (!d) {
      return unexpected(json::unpositioned(json::invalid_value_text(json::describe_string(*text), kDecimalExpected)));
    }
    out.value = *d;
    return {};
  }
  if (next == json::Source::Next::Number) {
    auto n = s.number(kDecimalExpected);
    if (!n) return unexpected(std::move(n).error());
    const json::Value& v = *n;
    if (v.kind() == json::Kind::U64) {
      out.value = Decimal::from_u64(v.as_u64());
    } else if (v.kind() == json::Kind::I64) {
      out.value = Decimal::from_i64(v.as_i64());
    } else if (auto d = Decimal::from_f64(v.as_f64())) {
      out.value = *d;
    } else {
      return unexpected(json::unpositioned(json::invalid_value_text(json::describe(v), kDecimalExpected)));
    }
    return {};
  }
  return unexpected(s.invalid_type(kDecimalExpected));
}

}  // namespace

json::ReadStatus json_read(json::Source& s, ExpressionSlot& out) {
  if (s.is_text()) {
    auto e = read_expression_json(*s.reader());
    if (!e) return unexpected(std::move(e).error());
    out.value.emplace(std::move(*e));
    return {};
  }
  // A held value: read its text, reporting errors without a position.
  auto e = expression_from_json(json::to_compact(*s.held()));
  if (!e) return unexpected(json::unpositioned(std::move(e).error().text));
  out.value.emplace(std::move(*e));
  return {};
}

namespace {

// Field records of the data-carrying variants. Children are read through
// ExpressionSlot; the variant node is assembled from the record afterwards.
ExprPtr take(ExpressionSlot& s) { return s.value ? box(std::move(*s.value)) : nullptr; }

struct QuantityFields { DecimalSlot value; std::string unit; };
struct IntervalFields { std::string start, end; };
struct GroupByFields { std::string variable; ExpressionSlot collection, filter, key, condition; };
struct BinaryFields { BinaryOp op{}; ExpressionSlot left, right; };
struct UnaryFields { UnaryOp op{}; ExpressionSlot operand; };
struct CastFields { ExpressionSlot operand; std::string target_type; };
struct QuantifierFields { Quantifier quantifier{}; std::string variable; ExpressionSlot collection, condition; };
struct MemberFields { std::string object, member; };
struct AggregationFields {
  AggregateFunction function{};
  ExpressionSlot collection;
  std::optional<std::string> field;
  ExpressionSlot filter;
};
struct ComprehensionFields {
  AggregateFunction function{};
  std::string variable;
  ExpressionSlot collection;
  std::optional<WindowSpec> window;
  ExpressionSlot predicate, projection;
  std::optional<std::string> target_unit;
};
struct RoleFields { std::string role; };

json::RecordOptions shape(const char* variant) {
  json::RecordOptions o;
  o.expected = std::string("struct variant Expression::") + variant;
  return o;
}

template <class T>
json::Field<T> optional_child(std::string_view name, ExpressionSlot T::*member) {
  return json::optional(name, member);
}

template <class T>
json::ReadResult<T> read_fields(json::Reader& r, const json::Record<T>& rec) {
  json::Source s(r);
  T out{};
  if (auto st = rec.read(s, out); !st) return unexpected(r.fix(std::move(st).error()));
  return out;
}

json::ReadResult<Expression> read_variant_value(json::Reader& r, ExprKind kind) {
  json::Source s(r);
  switch (kind) {
    case ExprKind::Literal: {
      auto v = r.value();
      if (!v) return unexpected(std::move(v).error());
      return Expression::literal(std::move(*v));
    }
    case ExprKind::TimeLiteral:
    case ExprKind::Variable: {
      auto t = s.string();
      if (!t) return unexpected(r.fix(std::move(t).error()));
      return kind == ExprKind::Variable ? Expression::variable(std::move(*t)) : Expression::time(std::move(*t));
    }
    case ExprKind::QuantityLiteral: {
      static const json::Record<QuantityFields> rec(
          "", {json::required("value", &QuantityFields::value), json::required("unit", &QuantityFields::unit)},
          shape("QuantityLiteral"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression::quantity(f->value.value, std::move(f->unit));
    }
    case ExprKind::IntervalLiteral: {
      static const json::Record<IntervalFields> rec(
          "", {json::required("start", &IntervalFields::start), json::required("end", &IntervalFields::end)},
          shape("IntervalLiteral"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression::interval(std::move(f->start), std::move(f->end));
    }
    case ExprKind::GroupBy: {
      static const json::Record<GroupByFields> rec(
          "",
          {json::required("variable", &GroupByFields::variable), json::required("collection", &GroupByFields::collection),
           optional_child("filter", &GroupByFields::filter), json::required("key", &GroupByFields::key),
           json::required("condition", &GroupByFields::condition)},
          shape("GroupBy"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::GroupBy{std::move(f->variable), take(f->collection), take(f->filter), take(f->key),
                                      take(f->condition)});
    }
    case ExprKind::Binary: {
      static const json::Record<BinaryFields> rec(
          "",
          {json::required("op", &BinaryFields::op), json::required("left", &BinaryFields::left),
           json::required("right", &BinaryFields::right)},
          shape("Binary"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::Binary{f->op, take(f->left), take(f->right)});
    }
    case ExprKind::Unary: {
      static const json::Record<UnaryFields> rec(
          "", {json::required("op", &UnaryFields::op), json::required("operand", &UnaryFields::operand)},
          shape("Unary"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::Unary{f->op, take(f->operand)});
    }
    case ExprKind::Cast: {
      static const json::Record<CastFields> rec(
          "", {json::required("operand", &CastFields::operand), json::required("target_type", &CastFields::target_type)},
          shape("Cast"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::Cast{take(f->operand), std::move(f->target_type)});
    }
    case ExprKind::Quantifier: {
      static const json::Record<QuantifierFields> rec(
          "",
          {json::required("quantifier", &QuantifierFields::quantifier),
           json::required("variable", &QuantifierFields::variable),
           json::required("collection", &QuantifierFields::collection),
           json::required("condition", &QuantifierFields::condition)},
          shape("Quantifier"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(
          expr::Quantifier{f->quantifier, std::move(f->variable), take(f->collection), take(f->condition)});
    }
    case ExprKind::MemberAccess: {
      static const json::Record<MemberFields> rec(
          "", {json::required("object", &MemberFields::object), json::required("member", &MemberFields::member)},
          shape("MemberAccess"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression::member_access(std::move(f->object), std::move(f->member));
    }
    case ExprKind::Aggregation: {
      static const json::Record<AggregationFields> rec(
          "",
          {json::required("function", &AggregationFields::function),
           json::required("collection", &AggregationFields::collection),
           json::optional("field", &AggregationFields::field), optional_child("filter", &AggregationFields::filter)},
          shape("Aggregation"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::Aggregation{f->function, take(f->collection), std::move(f->field), take(f->filter)});
    }
    case ExprKind::AggregationComprehension: {
      static const json::Record<ComprehensionFields> rec(
          "",
          {json::required("function", &ComprehensionFields::function),
           json::required("variable", &ComprehensionFields::variable),
           json::required("collection", &ComprehensionFields::collection),
           json::optional("window", &ComprehensionFields::window),
           json::required("predicate", &ComprehensionFields::predicate),
           json::required("projection", &ComprehensionFields::projection),
           json::optional("target_unit", &ComprehensionFields::target_unit)},
          shape("AggregationComprehension"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression(expr::AggregationComprehension{f->function, std::move(f->variable), take(f->collection),
                                                       std::move(f->window), take(f->predicate),
                                                       take(f->projection), std::move(f->target_unit)});
    }
    case ExprKind::RoleReference: {
      static const json::Record<RoleFields> rec("", {json::required("role", &RoleFields::role)},
                                                shape("RoleReference"));
      auto f = read_fields(r, rec);
      if (!f) return unexpected(std::move(f).error());
      return Expression::role_reference(std::move(f->role));
    }
  }
  return unexpected(r.error("expected value"));
}

std::optional<ExprKind> kind_named(std::string_view name) {
  for (int i = 0; i < kExprKindCount; ++i)
    if (expr_kind_name(static_cast<ExprKind>(i)) == name) return static_cast<ExprKind>(i);
  return std::nullopt;
}

std::string unknown_variant_text(std::string_view name) {
  std::array<std::string_view, kExprKindCount> names;
  for (int i = 0; i < kExprKindCount; ++i) names[i] = expr_kind_name(static_cast<ExprKind>(i));
  return json::unknown_variant_text(name, names.data(), names.size());
}

bool is_newtype(ExprKind k) {
  return k == ExprKind::Literal || k == ExprKind::TimeLiteral || k == ExprKind::Variable;
}

}  // namespace

json::ReadResult<Expression> read_expression_json(json::Reader& r) {
  int c = r.peek();
  if (c == json::Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (c == '"') {
    // A bare variant name: every variant carries data, so this never reads.
    r.eat();
    auto name = r.string_body();
    if (!name) return unexpected(std::move(name).error());
    auto kind = kind_named(*name);
    if (!kind) return unexpected(r.error(unknown_variant_text(*name)));
    return unexpected(r.error(json::invalid_type_text(
        "unit variant", is_newtype(*kind) ? "newtype variant" : "struct variant")));
  }
  if (c != '{') return unexpected(r.peek_error("expected value"));
  if (auto st = r.enter(); !st) return unexpected(std::move(st).error());
  r.eat();
  int k = r.peek();
  if (k == json::Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (k == '}') return unexpected(r.peek_error("expected value"));
  if (k != '"') return unexpected(r.peek_error("key must be a string"));
  auto name = r.key();
  if (!name) return unexpected(std::move(name).error());
  auto kind = kind_named(*name);
  if (!kind) return unexpected(r.error(unknown_variant_text(*name)));
  if (auto st = r.colon(); !st) return unexpected(std::move(st).error());
  auto e = read_variant_value(r, *kind);
  if (!e) return e;
  r.leave();
  int end = r.peek();
  if (end == '}') {
    r.eat();
    return e;
  }
  if (end == json::Reader::kEnd) return unexpected(r.error("EOF while parsing an object"));
  return unexpected(r.error("expected value"));
}

json::ReadResult<Expression> expression_from_json(std::string_view text) {
  if (auto plain = read_plain_expression(text)) return std::move(*plain);
  return read_expression_in_full(text);
}

json::ReadResult<Expression> read_expression_in_full(std::string_view text) {
  json::Reader r(text);
  auto e = read_expression_json(r);
  if (!e) return e;
  if (auto st = r.end(); !st) return unexpected(std::move(st).error());
  return e;
}

}  // namespace mq
