// The hash stream of an expression and its XXH64 (seed 0) digest. Stream
// elements: an index is 8 bytes little-endian; a text is its bytes then
// 0xFF; a flag is one byte; an optional text is index 0, or index 1 and the
// text.
#include "policy/expression_render.h"
#include "policy/normalize/normalized_expression.h"
#include "support/digests.h"
#include "support/json_write.h"

namespace mq {
namespace {

using detail::Pieces;

// Writes the low byte first whatever the host's byte order, e.g. 0x0102 gives 02 01 00 00 00 00 00
// 00, so the stream is the same on every machine.
std::string index_bytes(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The end byte keeps neighbouring texts apart: without it "ab" then "c" and "a" then "bc" would
// give the same bytes.
void text(Pieces& p, std::string_view t) { p << t << std::string_view("\xFF", 1); }

// One byte, 0x01 when present and 0x00 when not.
void flag(Pieces& p, bool present) { p << std::string_view(present ? "\x01" : "\x00", 1); }

// A present text, even an empty one, gives index 1 and so differs from an absent one, which gives
// index 0 alone.
void opt_text(Pieces& p, const std::optional<std::string>& t) {
  if (!t) {
    p << index_bytes(0);
    return;
  }
  p << index_bytes(1);
  text(p, *t);
}

// Each node starts with its kind's code, then its own fields in a fixed order. Child trees go into
// `p` with <<. Optional children are preceded by a flag, so a node with a filter and one without
// cannot produce the same stream.
void expand_hash(const Expression& e, Pieces& p) {
  p << index_bytes(static_cast<uint64_t>(e.kind()));
  switch (e.kind()) {
    case ExprKind::Literal: text(p, json::to_compact(e.as<expr::Literal>()->value)); break;
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      text(p, n.value.to_string());
      text(p, n.unit);
      break;
    }
    case ExprKind::TimeLiteral: text(p, e.as<expr::TimeLiteral>()->timestamp); break;
    case ExprKind::Variable: text(p, e.as<expr::Variable>()->name); break;
    case ExprKind::RoleReference: text(p, e.as<expr::RoleReference>()->role); break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      text(p, n.start);
      text(p, n.end);
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      text(p, n.object);
      text(p, n.member);
      break;
    }
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      text(p, n.variable);
      p << *n.collection;
      flag(p, n.filter != nullptr);
      if (n.filter) p << *n.filter;
      p << *n.key << *n.condition;
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      // The operator's code comes first and the operands follow in order, so swapping `left` and
      // `right` changes the stream.
      p << index_bytes(static_cast<uint64_t>(n.op)) << *n.left << *n.right;
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << index_bytes(static_cast<uint64_t>(n.op)) << *n.operand;
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << *n.operand;
      text(p, n.target_type);
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << index_bytes(static_cast<uint64_t>(n.quantifier));
      text(p, n.variable);
      p << *n.collection << *n.condition;
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << index_bytes(static_cast<uint64_t>(n.function)) << *n.collection;
      opt_text(p, n.field);
      flag(p, n.filter != nullptr);
      if (n.filter) p << *n.filter;
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << index_bytes(static_cast<uint64_t>(n.function));
      text(p, n.variable);
      p << *n.collection;
      flag(p, n.window.has_value());
      if (n.window) {
        // The window's duration is written as an 8-byte little-endian index.
        p << index_bytes(n.window->duration);
        text(p, n.window->unit);
      }
      p << *n.predicate << *n.projection;
      opt_text(p, n.target_unit);
      break;
    }
  }
}

}  // namespace

// Builds the whole stream as a string, for inspection or comparison.
std::string hash_stream(const Expression& e) { return detail::render_to_string(e, expand_hash); }

uint64_t stable_hash(const Expression& e) {
  Xxh64Stream stream(0);
  // Uses the same expansion but passes each rendered piece to the XXH64 stream, so no full string
  // is built.
  detail::render(e, expand_hash, [&stream](std::string_view s) { stream.update(s); });
  return stream.digest();
}

}  // namespace mq
