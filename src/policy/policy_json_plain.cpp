#include "policy/policy_json_plain.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "policy/expression_json_fields.h"
#include "policy/policy_enums.h"
#include "support/json_read.h"
#include "support/uuid.h"

namespace mq {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Names are short: compared here rather than through a library call, whose
// code is one more thing to fetch on a cold read.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

size_t index_of(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (same(names[i], name)) return i;
  return kNone;
}

// What the plain reader needs of a record's field list: the names, and a bit
// per field that must come.
template <size_t N>
struct Layout {
  static_assert(N <= 32, "a bit per field");
  std::array<std::string_view, N> names;
  uint32_t required = 0;
};

template <class Fields>
constexpr auto layout_of(const Fields& fields) {
  Layout<expr_json::kFieldCount<Fields>> out;
  size_t i = 0;
  expr_json::for_each_field(fields, [&](const auto& f) {
    out.names[i] = f.name;
    if (!f.optional) out.required |= 1u << i;
    ++i;
  });
  return out;
}

template <size_t I>
using NodeAt = std::variant_alternative_t<I, Expression::Node>;

// Nesting is entered and left where the full reader enters and leaves it,
// so a literal read through the reader meets the same depth limit.
class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : r_(text) {}

  bool policy(PolicyFields& p);
  // A node, built in its box.
  ExprPtr expression();
  // Only whitespace after the value.
  bool at_end() { return r_.peek() == json::Reader::kEnd; }

 private:
  bool open(char c) {
    if (r_.peek() != c || !r_.enter()) return false;
    r_.eat();
    return true;
  }

  // Before each member of an open object: 1 when a key follows, 0 once the
  // object closed, -1 for anything else.
  int next_member(bool& first) {
    int c = r_.peek();
    if (c == '}') {
      r_.eat();
      r_.leave();
      return 0;
    }
    if (!first) {
      if (c != ',') return -1;
      r_.eat();
      c = r_.peek();
    }
    first = false;
    return c == '"' ? 1 : -1;
  }

  // The bytes between the quotes when they hold no escape, control byte or
  // non-ASCII byte (the full reader decodes and checks those).
  bool plain_string(std::string_view& out) {
    if (r_.peek() != '"') return false;
    std::string_view t = r_.text();
    size_t start = r_.offset() + 1;
    for (size_t i = start; i < t.size(); ++i) {
      auto b = static_cast<unsigned char>(t[i]);
      if (b == '"') {
        out = t.substr(start, i - start);
        r_.advance(i + 1 - r_.offset());
        return true;
      }
      if (b == '\\' || b < 0x20 || b >= 0x80) return false;
    }
    return false;
  }

  bool key(std::string_view& out) {
    if (!plain_string(out) || r_.peek() != ':') return false;
    r_.eat();
    return true;
  }

  bool string(std::string& out) {
    std::string_view plain;
    if (plain_string(plain)) {
      out.assign(plain);
      return true;
    }
    if (r_.peek() != '"') return false;
    r_.eat();
    auto s = r_.string_body();
    if (!s) return false;
    out = std::move(*s);
    return true;
  }

  bool word(std::string_view w) {
    r_.peek();
    if (!same(r_.text().substr(r_.offset(), w.size()), w)) return false;
    r_.advance(w.size());
    return true;
  }
  bool null() { return r_.peek() == 'n' && word("null"); }

  template <class E>
  bool name_of(std::span<const std::string_view> names, E& out) {
    std::string_view name;
    if (!plain_string(name)) return false;
    size_t i = index_of(names, name);
    if (i == kNone) return false;
    out = static_cast<E>(i);
    return true;
  }

  // An integer in [min, max], as the full reader's range check takes it: a
  // negative one only where the type is signed.
  bool integer(int64_t min, uint64_t max, int64_t& out) {
    int c = r_.peek();
    bool positive = c != '-';
    if (!positive) r_.eat();
    else if (c < '0' || c > '9') return false;
    auto n = r_.number(positive);
    if (!n) return false;
    if (n->kind() == json::Kind::U64 && n->as_u64() <= max) {
      out = static_cast<int64_t>(n->as_u64());
      return true;
    }
    if (n->kind() == json::Kind::I64 && min < 0 && n->as_i64() >= min) {
      out = n->as_i64();
      return true;
    }
    return false;
  }
  template <class I>
  bool integer(I& out) {
    using L = std::numeric_limits<I>;
    int64_t v = 0;
    if (!integer(static_cast<int64_t>(L::min()), static_cast<uint64_t>(L::max()), v)) return false;
    out = static_cast<I>(v);
    return true;
  }

  // The members of an object: `read(i)` reads the value of names[i]. Each
  // name may come once; those in `required` (a bit per name) must come.
  template <class Read>
  bool members(std::span<const std::string_view> names, uint32_t required, Read&& read) {
    if (!open('{')) return false;
    uint32_t seen = 0;
    bool first = true;
    for (;;) {
      int more = next_member(first);
      if (more < 0) return false;
      if (more == 0) break;
      std::string_view k;
      if (!key(k)) return false;
      size_t i = index_of(names, k);
      if (i == kNone || (seen >> i & 1u)) return false;
      seen |= 1u << i;
      if (!read(i)) return false;
    }
    return (seen & required) == required;
  }

  bool child(ExprPtr& out) {
    out = expression();
    return static_cast<bool>(out);
  }
  bool optional_string(std::optional<std::string>& out) { return null() || string(out.emplace()); }

  // A record's named fields, as an object.
  template <class Fields, size_t N, class R>
  bool record(const Fields& fields, const Layout<N>& layout, R& out) {
    return members(layout.names, layout.required, [&](size_t i) {
      return expr_json::with_field(fields, i, [&](const auto& f) {
        return member<expr_json::kind_of<decltype(f)>>(out.*f.member);
      });
    });
  }
  // One member's value by its field's kind; made per kind and member type,
  // not per field, so variants share the code.
  template <expr_json::FieldKind K, class M>
  bool member(M& out);

  std::optional<json::Value> literal();
  // Variant I's member value, as a node in its box.
  template <size_t I>
  ExprPtr variant();
  // variant<I> for every I, indexed by variant.
  template <size_t... I>
  static constexpr auto variant_reads(std::index_sequence<I...>) {
    return std::array<ExprPtr (PlainReader::*)(), sizeof...(I)>{&PlainReader::variant<I>...};
  }

  json::Reader r_;
};

constexpr uint32_t all(size_t n) { return (1u << n) - 1; }

std::optional<json::Value> PlainReader::literal() {
  int c = r_.peek();
  if (c == '"') {
    std::string s;
    if (!string(s)) return std::nullopt;
    return json::Value(std::move(s));
  }
  if (c == 't' && word("true")) return json::Value(true);
  if (c == 'f' && word("false")) return json::Value(false);
  if (c == 'n' && word("null")) return json::Value();
  if (c == '-' || (c >= '0' && c <= '9')) {
    bool positive = c != '-';
    if (!positive) r_.eat();
    auto n = r_.number(positive);
    if (!n) return std::nullopt;
    return std::move(*n);
  }
  auto v = r_.value();
  if (!v) return std::nullopt;
  return std::move(*v);
}

template <expr_json::FieldKind K, class M>
bool PlainReader::member(M& out) {
  using expr_json::FieldKind;
  if constexpr (K == FieldKind::Value) {
    auto v = literal();
    if (!v) return false;
    out = std::move(*v);
    return true;
  } else if constexpr (K == FieldKind::Text) {
    return string(out);
  } else if constexpr (K == FieldKind::Name) {
    return name_of(json_enum_names(out), out);
  } else if constexpr (K == FieldKind::Child) {
    return child(out);
  } else if constexpr (K == FieldKind::Decimal) {
    std::string_view text;
    if (!plain_string(text)) return false;
    auto d = Decimal::parse_plain_or_scientific(text);
    if (!d) return false;
    out = *d;
    return true;
  } else if constexpr (K == FieldKind::Count) {
    return integer(out);
  } else {
    static_assert(expr_json::is_optional(K));
    if (null()) return true;
    if constexpr (K == FieldKind::OptionalChild) {
      return child(out);
    } else if constexpr (K == FieldKind::OptionalText) {
      std::string text;
      if (!string(text)) return false;
      out = M(std::move(text));
      return true;
    } else {
      static constexpr auto kLayout = layout_of(expr_json::kWindowFields);
      WindowSpec w;
      if (!record(expr_json::kWindowFields, kLayout, w)) return false;
      out = Box<WindowSpec>(std::move(w));
      return true;
    }
  }
}

template <size_t I>
ExprPtr PlainReader::variant() {
  const auto& fields = expr_json::variant_fields<I>();
  NodeAt<I> node{};
  if constexpr (expr_json::is_newtype<I>()) {
    const auto& f = std::get<0>(fields);
    if (!member<expr_json::kind_of<decltype(f)>>(node.*f.member)) return nullptr;
  } else {
    static constexpr auto kLayout = layout_of(expr_json::variant_fields<I>());
    if (!record(fields, kLayout, node)) return nullptr;
  }
  return ExprPtr::make(std::move(node));
}

ExprPtr PlainReader::expression() {
  if (!open('{')) return nullptr;
  std::string_view name;
  if (!key(name)) return nullptr;
  static constexpr auto kVariants = variant_reads(std::make_index_sequence<kExprKindCount>());
  ExprPtr e;
  for (int i = 0; i < kExprKindCount; ++i)
    if (same(expr_kind_name(static_cast<ExprKind>(i)), name)) {
      e = (this->*kVariants[static_cast<size_t>(i)])();
      break;
    }
  if (!e || r_.peek() != '}') return nullptr;
  r_.leave();
  r_.eat();
  return e;
}

bool PlainReader::policy(PolicyFields& p) {
  static constexpr std::string_view names[] = {"id",       "name", "namespace", "version",  "expression",
                                               "modality", "kind", "priority",  "rationale", "tags"};
  static constexpr std::string_view version_names[] = {"major", "minor", "patch"};
  auto read_tags = [&] {
    if (!open('[')) return false;
    for (bool first = true;; first = false) {
      int c = r_.peek();
      if (c == ']') break;
      if (!first) {
        if (c != ',') return false;
        r_.eat();
      }
      if (!string(p.tags.emplace_back())) return false;
    }
    r_.leave();
    r_.eat();
    return true;
  };
  return members(names, all(10) & ~(1u << 8), [&](size_t i) {
    switch (i) {
      case 0: {
        std::string_view text;
        if (!plain_string(text)) return false;
        auto id = parse_uuid(text);
        if (!id) return false;
        p.id = *id;
        return true;
      }
      case 1: return string(p.name);
      case 2: return string(p.ns);
      case 3:
        return members(version_names, all(3), [&](size_t v) {
          return integer(v == 0 ? p.version.major : v == 1 ? p.version.minor : p.version.patch);
        });
      case 4: {
        ExprPtr e;
        if (!child(e)) return false;
        p.expression.value.emplace(std::move(*e));
        return true;
      }
      case 5: return name_of(modality_names(), p.modality);
      case 6: return name_of(policy_kind_names(), p.kind);
      case 7: return integer(p.priority);
      case 8: return optional_string(p.rationale);
      default: return read_tags();
    }
  });
}

}  // namespace

std::optional<Policy> read_plain_policy(std::string_view text) {
  PlainReader r(text);
  PolicyFields f;
  if (!r.policy(f) || !r.at_end()) return std::nullopt;
  return policy_from_fields(std::move(f));
}

std::optional<Expression> read_plain_expression(std::string_view text) {
  PlainReader r(text);
  ExprPtr e = r.expression();
  if (!e || !r.at_end()) return std::nullopt;
  return std::move(*e);
}

}  // namespace mq
