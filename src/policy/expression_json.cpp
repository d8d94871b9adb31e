/*
 * Converts expression trees to and from their JSON form, using the field table in
 * expression_json_fields.h. The writer gives expand_json to the iterative render driver. That
 * turns each node into an object keyed by its variant name, and child nodes are pushed back as
 * pieces for later expansion. The reader reads the object's single key and picks that variant's
 * reader from a compile-time table. Struct variants are read through record descriptions built
 * once from the same table, and child nodes come back into read_expression_json through
 * ExpressionSlot. Decimals are accepted as strings or as JSON numbers.
 */
#include "policy/expression_json.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "policy/expression_children.h"
#include "policy/expression_json_fields.h"
#include "policy/expression_render.h"
#include "policy/policy_json_plain.h"
#include "support/json_record.h"

namespace mq {

// ------------------------------------------------------------- writer

namespace {

using detail::Pieces;

// Wraps json::write_string so that a string can be streamed into Pieces as one text piece.
std::string quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// Declared ahead because write_object and write_member call each other: a Window field's value is
// written as an object of kWindowFields.
template <expr_json::FieldKind K, class M>
void write_member(Pieces& p, const M& v);

// A record's named fields as an object, in their order.
template <class Fields, class R>
void write_object(Pieces& p, const Fields& fields, const R& record) {
  // sep starts as '{' so the first field opens the object, and every later field is preceded by
  // ','. For example, a WindowSpec with duration 7 and unit days is written as
  // {"duration":7,"unit":"days"}.
  char sep = '{';
  expr_json::for_each_field(fields, [&](const auto& f) {
    p << std::string_view(&sep, 1) << "\"" << f.name << "\":";
    // record.*f.member reaches the member through the field's pointer-to-member. The kind is taken
    // from the field's type because f is not a constant expression inside the lambda.
    write_member<expr_json::kind_of<decltype(f)>>(p, record.*f.member);
    sep = ',';
  });
  p << "}";
}

// One member's value by its field's kind; an absent optional one is null.
// Made per kind and member type, not per field, so variants share the code.
template <expr_json::FieldKind K, class M>
void write_member(Pieces& p, const M& v) {
  using expr_json::FieldKind;
  if constexpr (K == FieldKind::Value) {
    p << json::to_compact(v);
  } else if constexpr (K == FieldKind::Text) {
    p << quoted(v);
  } else if constexpr (K == FieldKind::Name) {
    p << quoted(json::enum_name(v));
  } else if constexpr (K == FieldKind::Child) {
    // Streams the child node itself rather than its text, so render_with expands it after the text
    // before it has gone out.
    p << *v;
  } else if constexpr (K == FieldKind::Decimal) {
    // A decimal goes out as its own text inside a JSON string, which read_decimal accepts back
    // through parse_plain_or_scientific.
    p << quoted(v.to_string());
  } else if constexpr (K == FieldKind::Count) {
    p << std::to_string(v);
  } else {
    // Only the optional kinds are left here. An absent value writes null; otherwise OptionalText
    // is quoted, OptionalChild is streamed as a child, and Window is written as an object of
    // kWindowFields.
    static_assert(expr_json::is_optional(K));
    if (!v) p << "null";
    else if constexpr (K == FieldKind::OptionalText) p << quoted(*v);
    else if constexpr (K == FieldKind::OptionalChild) p << *v;
    else write_object(p, expr_json::kWindowFields, *v);
  }
}

// Writes one node as {"Kind":...}. The visit finds the node's variant index at compile time. A
// newtype variant writes its single member directly, as in {"Variable":"x"}, and every other
// variant writes its named fields as an object. The closing brace is streamed after any child
// pieces, so it comes after them in the output.
void expand_json(const Expression& e, Pieces& p) {
  p << "{\"" << expr_kind_name(e.kind()) << "\":";
  std::visit(
      [&p](const auto& node) {
        constexpr size_t kIndex = expr_json::variant_index<std::remove_cvref_t<decltype(node)>>();
        const auto& fields = expr_json::variant_fields<kIndex>();
        if constexpr (expr_json::is_newtype<kIndex>()) {
          const auto& f = std::get<0>(fields);
          write_member<expr_json::kind_of<decltype(f)>>(p, node.*f.member);
        } else {
          write_object(p, fields, node);
        }
      },
      e.node());
  p << "}";
}

}  // namespace

// Appends to out rather than replacing it, taking each text piece as the driver produces it.
void write_expression_json(const Expression& e, std::string& out) {
  detail::render(e, expand_json, [&out](std::string_view s) { out.append(s); });
}

std::string expression_to_json(const Expression& e) { return detail::render_to_string(e, expand_json); }

// ------------------------------------------------------------- reader

namespace {

// The expected-type text used in every error that read_decimal reports.
constexpr std::string_view kDecimalExpected = "a Decimal type representing a fixed-point number";

// Takes a decimal either as a string in plain or scientific notation, or as a JSON number.
// Unsigned and signed integers convert directly, while a float goes through from_f64, which can
// refuse it. Any other JSON type is an invalid-type error. Errors about bad string text or a
// refused float carry no position.
json::ReadStatus read_decimal(json::Source& s, Decimal& out) {
  auto next = s.peek();
  if (next == json::Source::Next::String) {
    auto text = s.string(kDecimalExpected);
    if (!text) return unexpected(std::move(text).error());
    auto d = Decimal::parse_plain_or_scientific(*text);
    if (!d) {
      return unexpected(json::unpositioned(json::invalid_value_text(json::describe_string(*text), kDecimalExpected)));
    }
    out = *d;
    return {};
  }
  if (next == json::Source::Next::Number) {
    auto n = s.number(kDecimalExpected);
    if (!n) return unexpected(std::move(n).error());
    const json::Value& v = *n;
    if (v.kind() == json::Kind::U64) {
      out = Decimal::from_u64(v.as_u64());
    } else if (v.kind() == json::Kind::I64) {
      out = Decimal::from_i64(v.as_i64());
    } else if (auto d = Decimal::from_f64(v.as_f64())) {
      out = *d;
    } else {
      return unexpected(json::unpositioned(json::invalid_value_text(json::describe(v), kDecimalExpected)));
    }
    return {};
  }
  return unexpected(s.invalid_type(kDecimalExpected));
}

}  // namespace

// Handles two kinds of source. Text is read in place, and its errors keep the reader's position.
// An already parsed value is written back to compact text and read again, and its errors lose
// their position.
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

// Records of the kit made from the field table: a variant's fields are read
// straight into its node, a window's into a WindowSpec. An optional field
// that is null or left out stays empty.
template <class R, class Fields>
json::RecordDesc record_desc(std::string_view name, const Fields& fields, std::string expected);

// Built on first use and then shared; its fields read straight into a WindowSpec.
const json::RecordDesc& window_record() {
  static const json::RecordDesc desc = record_desc<WindowSpec>("WindowSpec", expr_json::kWindowFields, "");
  return desc;
}

// One member's value by its field's kind (never null: the kit takes an
// optional field's null), made per kind and member type.
template <expr_json::FieldKind K, class M>
json::ReadStatus read_member(json::Source& s, M& out) {
  using expr_json::FieldKind;
  // These kinds need nothing beyond the kit's generic read_into for the member's type.
  if constexpr (K == FieldKind::Text || K == FieldKind::Name || K == FieldKind::Count) {
    return json::read_into(s, out);
  } else if constexpr (K == FieldKind::OptionalText) {
    // Reached only for a non-null value, so the string is wrapped into the member, whether that is
    // an optional or a Box.
    auto t = s.string();
    if (!t) return unexpected(std::move(t).error());
    out = M(std::move(*t));
    return {};
  } else if constexpr (K == FieldKind::Child || K == FieldKind::OptionalChild) {
    // A nested node is read through json_read, the same path as an expression field of a record,
    // and is then stored through box.
    ExpressionSlot child;
    if (auto st = json_read(s, child); !st) return st;
    out = box(std::move(*child.value));
    return {};
  } else if constexpr (K == FieldKind::Decimal) {
    return read_decimal(s, out);
  } else {
    // Only Window is left. A Value field appears only as a newtype variant's one field, which
    // read_variant_value reads itself.
    static_assert(K == FieldKind::Window, "a value is only ever a variant's one field");
    WindowSpec w;
    if (auto st = json::read_record(s, window_record(), &w); !st) return st;
    out = Box<WindowSpec>(std::move(w));
    return {};
  }
}

// Each field becomes a FieldDesc whose read callback casts the opaque object back to R and reads
// into the member by the field's kind. Optional fields also get a clear callback that resets the
// member to its default, so a null or missing field leaves it empty.
template <class R, class Fields>
json::RecordDesc record_desc(std::string_view name, const Fields& fields, std::string expected) {
  std::vector<json::FieldDesc> descs;
  expr_json::for_each_field(fields, [&descs](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    json::FieldDesc d;
    d.name = std::string(f.name);
    d.presence = F::optional ? json::Presence::Optional : json::Presence::Required;
    d.read = [m = f.member](json::Source& s, void* obj) { return read_member<F::kind>(s, static_cast<R*>(obj)->*m); };
    if constexpr (F::optional)
      d.clear = [m = f.member](void* obj) { static_cast<R*>(obj)->*m = typename F::member_type{}; };
    descs.push_back(std::move(d));
  });
  json::RecordOptions options;
  options.expected = std::move(expected);
  return json::make_record_desc(name, std::move(descs), std::move(options));
}

template <size_t I>
using NodeAt = std::variant_alternative_t<I, Expression::Node>;

// The record of struct variant I, built on its first call. Its expected text is "struct variant
// Expression::" followed by the variant's kind name.
template <size_t I>
const json::RecordDesc& variant_record() {
  static const json::RecordDesc desc =
      record_desc<NodeAt<I>>("", expr_json::variant_fields<I>(),
                             "struct variant Expression::" + std::string(expr_kind_name(static_cast<ExprKind>(I))));
  return desc;
}

// The value of variant I's member.
template <size_t I>
json::ReadResult<Expression> read_variant_value(json::Reader& r) {
  // Reads the value after the variant's key into a default-made node. A Value field takes any JSON
  // value, a newtype Text field takes a string, and any other variant is read as a record. Errors
  // from the Source path are passed through r.fix before being returned.
  json::Source s(r);
  NodeAt<I> node{};
  if constexpr (expr_json::is_newtype<I>()) {
    const auto& field = std::get<0>(expr_json::variant_fields<I>());
    using F = std::remove_cvref_t<decltype(field)>;
    if constexpr (F::kind == expr_json::FieldKind::Value) {
      auto v = r.value();
      if (!v) return unexpected(std::move(v).error());
      node.*field.member = std::move(*v);
    } else {
      static_assert(F::kind == expr_json::FieldKind::Text);
      auto t = s.string();
      if (!t) return unexpected(r.fix(std::move(t).error()));
      node.*field.member = std::move(*t);
    }
  } else {
    auto st = json::read_record(s, variant_record<I>(), &node);
    if (!st) return unexpected(r.fix(std::move(st).error()));
  }
  return Expression(std::move(node));
}

using VariantReader = json::ReadResult<Expression> (*)(json::Reader&);

// One reader per variant, indexed by ExprKind, so the kind found at the key selects its reader at
// run time.
template <size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> variant_readers(std::index_sequence<I...>) {
  return {&read_variant_value<I>...};
}
constexpr auto kVariantReaders = variant_readers(std::make_index_sequence<kExprKindCount>());

// Records at compile time which variants carry their one value directly; it is used when reporting
// a bare variant name.
template <size_t... I>
constexpr std::array<bool, sizeof...(I)> newtypes(std::index_sequence<I...>) {
  return {expr_json::is_newtype<I>()...};
}
constexpr auto kNewtype = newtypes(std::make_index_sequence<kExprKindCount>());

// A linear search over the variant names; returns nullopt when no name matches.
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

bool is_newtype(ExprKind k) { return kNewtype[static_cast<size_t>(k)]; }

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
    // The error names what was found against what the variant needs; a bare newtype variant's
    // name, for example, is reported as a unit variant where a newtype variant was expected.
    return unexpected(r.error(json::invalid_type_text(
        "unit variant", is_newtype(*kind) ? "newtype variant" : "struct variant")));
  }
  if (c != '{') return unexpected(r.peek_error("expected value"));
  if (auto st = r.enter(); !st) return unexpected(std::move(st).error());
  r.eat();
  int k = r.peek();
  if (k == json::Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  // An empty object has no variant key to read.
  if (k == '}') return unexpected(r.peek_error("expected value"));
  if (k != '"') return unexpected(r.peek_error("key must be a string"));
  auto name = r.key();
  if (!name) return unexpected(std::move(name).error());
  auto kind = kind_named(*name);
  if (!kind) return unexpected(r.error(unknown_variant_text(*name)));
  if (auto st = r.colon(); !st) return unexpected(std::move(st).error());
  auto e = kVariantReaders[static_cast<size_t>(*kind)](r);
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

// Tries the plain reader first. When that gives nothing, the full reader runs, so the errors
// reported are always the full reader's.
json::ReadResult<Expression> expression_from_json(std::string_view text) {
  if (auto plain = read_plain_expression(text)) return std::move(*plain);
  return read_expression_in_full(text);
}

// After the expression, r.end must accept the rest of the text.
json::ReadResult<Expression> read_expression_in_full(std::string_view text) {
  json::Reader r(text);
  auto e = read_expression_json(r);
  if (!e) return e;
  if (auto st = r.end(); !st) return unexpected(std::move(st).error());
  return e;
}

}  // namespace mq
