#include "policy/policy_json_plain.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "policy/expression_text.h"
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
  bool optional_child(ExprPtr& out) { return null() || child(out); }
  bool optional_string(std::optional<std::string>& out) { return null() || string(out.emplace()); }

  std::optional<json::Value> literal();
  ExprPtr variant(ExprKind kind);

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

ExprPtr PlainReader::variant(ExprKind kind) {
  constexpr std::nullptr_t nullopt = nullptr;
  switch (kind) {
    case ExprKind::Literal: {
      auto v = literal();
      if (!v) return nullopt;
      return ExprPtr::make(expr::Literal{std::move(*v)});
    }
    case ExprKind::TimeLiteral:
    case ExprKind::Variable: {
      std::string t;
      if (!string(t)) return nullopt;
      return kind == ExprKind::Variable ? ExprPtr::make(expr::Variable{std::move(t)})
                                         : ExprPtr::make(expr::TimeLiteral{std::move(t)});
    }
    case ExprKind::QuantityLiteral: {
      static constexpr std::string_view names[] = {"value", "unit"};
      std::optional<Decimal> value;
      std::string unit;
      bool ok = members(names, all(2), [&](size_t i) {
        if (i == 1) return string(unit);
        std::string_view text;
        if (!plain_string(text)) return false;
        auto d = Decimal::parse_plain_or_scientific(text);
        if (!d) return false;
        value = *d;
        return true;
      });
      if (!ok) return nullopt;
      return ExprPtr::make(expr::QuantityLiteral{*value, std::move(unit)});
    }
    case ExprKind::IntervalLiteral: {
      static constexpr std::string_view names[] = {"start", "end"};
      std::string start, end;
      if (!members(names, all(2), [&](size_t i) { return string(i == 0 ? start : end); })) return nullopt;
      return ExprPtr::make(expr::IntervalLiteral{std::move(start), std::move(end)});
    }
    case ExprKind::GroupBy: {
      static constexpr std::string_view names[] = {"variable", "collection", "filter", "key", "condition"};
      expr::GroupBy n;
      bool ok = members(names, all(5) & ~(1u << 2), [&](size_t i) {
        switch (i) {
          case 0: return string(n.variable);
          case 1: return child(n.collection);
          case 2: return optional_child(n.filter);
          case 3: return child(n.key);
          default: return child(n.condition);
        }
      });
      if (!ok) return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::Binary: {
      static constexpr std::string_view names[] = {"op", "left", "right"};
      expr::Binary n{};
      bool ok = members(names, all(3), [&](size_t i) {
        if (i == 0) return name_of(binary_op_names(), n.op);
        return child(i == 1 ? n.left : n.right);
      });
      if (!ok) return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::Unary: {
      static constexpr std::string_view names[] = {"op", "operand"};
      expr::Unary n{};
      bool ok = members(names, all(2), [&](size_t i) {
        return i == 0 ? name_of(unary_op_names(), n.op) : child(n.operand);
      });
      if (!ok) return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::Cast: {
      static constexpr std::string_view names[] = {"operand", "target_type"};
      expr::Cast n;
      if (!members(names, all(2), [&](size_t i) { return i == 0 ? child(n.operand) : string(n.target_type); }))
        return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::Quantifier: {
      static constexpr std::string_view names[] = {"quantifier", "variable", "collection", "condition"};
      expr::Quantifier n{};
      bool ok = members(names, all(4), [&](size_t i) {
        switch (i) {
          case 0: return name_of(quantifier_names(), n.quantifier);
          case 1: return string(n.variable);
          case 2: return child(n.collection);
          default: return child(n.condition);
        }
      });
      if (!ok) return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::MemberAccess: {
      static constexpr std::string_view names[] = {"object", "member"};
      std::string object, member;
      if (!members(names, all(2), [&](size_t i) { return string(i == 0 ? object : member); })) return nullopt;
      return ExprPtr::make(expr::MemberAccess{std::move(object), std::move(member)});
    }
    case ExprKind::Aggregation: {
      static constexpr std::string_view names[] = {"function", "collection", "field", "filter"};
      expr::Aggregation n{};
      bool ok = members(names, all(2), [&](size_t i) {
        switch (i) {
          case 0: return name_of(aggregate_function_names(), n.function);
          case 1: return child(n.collection);
          case 2: return optional_string(n.field);
          default: return optional_child(n.filter);
        }
      });
      if (!ok) return nullopt;
      return ExprPtr::make(std::move(n));
    }
    case ExprKind::AggregationComprehension: {
      static constexpr std::string_view names[] = {"function",  "variable",   "collection", "window",
                                                   "predicate", "projection", "target_unit"};
      static constexpr std::string_view window_names[] = {"duration", "unit"};
      AggregateFunction function{};
      std::string variable;
      ExprPtr collection, predicate, projection;
      std::optional<WindowSpec> window;
      std::optional<std::string> target_unit;
      auto read_window = [&] {
        if (null()) return true;
        WindowSpec& w = window.emplace();
        return members(window_names, all(2), [&](size_t i) { return i == 0 ? integer(w.duration) : string(w.unit); });
      };
      bool ok = members(names, all(7) & ~(1u << 3 | 1u << 6), [&](size_t i) {
        switch (i) {
          case 0: return name_of(aggregate_function_names(), function);
          case 1: return string(variable);
          case 2: return child(collection);
          case 3: return read_window();
          case 4: return child(predicate);
          case 5: return child(projection);
          default: return optional_string(target_unit);
        }
      });
      if (!ok) return nullopt;
      return ExprPtr::make(expr::AggregationComprehension{function, std::move(variable), std::move(collection),
                                                       std::move(window), std::move(predicate),
                                                       std::move(projection), std::move(target_unit)});
    }
    case ExprKind::RoleReference: {
      static constexpr std::string_view names[] = {"role"};
      std::string role;
      if (!members(names, all(1), [&](size_t) { return string(role); })) return nullopt;
      return ExprPtr::make(expr::RoleReference{std::move(role)});
    }
  }
  return nullopt;
}

ExprPtr PlainReader::expression() {
  if (!open('{')) return nullptr;
  std::string_view name;
  if (!key(name)) return nullptr;
  ExprPtr e;
  for (int i = 0; i < kExprKindCount; ++i)
    if (same(expr_kind_name(static_cast<ExprKind>(i)), name)) {
      e = variant(static_cast<ExprKind>(i));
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
