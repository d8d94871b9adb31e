// The canonical text: a sort key for the operands of commutative operators.
#include <string>
#include <vector>

#include "policy/expression_render.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "support/debug_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

using detail::Pieces;

// An absent optional child is written as None, so a present child and a missing one never share
// text.
void opt_child(Pieces& p, const ExprPtr& c) {
  if (c) p << *c;
  else p << "None";
}

// A JSON value as a text that equal values share (equal in the sense of
// Expression::eq: same kinds, floats by value): every value's kind, texts
// by their length, and a float zero without its sign.
void append_equality_json(const json::Value& root, std::string& out) {
  // A work item is either a value to write or, when `value` is null, a member name waiting to be
  // written before that member's value.
  struct Item {
    const json::Value* value;
    const std::string* key;  // a member's name, when `value` is null
  };
  // An explicit stack instead of recursion: deeply nested arrays and objects cannot exhaust the
  // call stack.
  std::vector<Item> stack{{&root, nullptr}};
  // One buffer reused for every object. Its items are copied onto the stack before the next object
  // can clear it.
  std::vector<Item> members;
  // Each text is written as its length, a colon, then the text, so "abc" gives "3:abc". The length
  // marks where the text ends, so a text holding ':' or ';' cannot merge with what follows.
  auto text = [&out](std::string_view t) {
    out += std::to_string(t.size());
    out += ':';
    out += t;
  };
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    // A member name is written without the ';' terminator, because its length prefix already
    // delimits it.
    if (!item.value) {
      text(*item.key);
      continue;
    }
    const json::Value& v = *item.value;
    // One letter per kind, counted from 'a' in enum order. A U64 and an I64 holding the same
    // number therefore still differ.
    out += static_cast<char>('a' + static_cast<int>(v.kind()));
    switch (v.kind()) {
      case json::Kind::Null: break;
      case json::Kind::Bool: out += v.as_bool() ? '1' : '0'; break;
      case json::Kind::U64: out += std::to_string(v.as_u64()); break;
      case json::Kind::I64: out += std::to_string(v.as_i64()); break;
      // -0.0 == 0.0 is true, so both zeros give "0". Every other float uses its compact JSON text.
      case json::Kind::F64: out += v.as_f64() == 0.0 ? std::string("0") : json::to_compact(v); break;
      case json::Kind::String: text(v.as_string()); break;
      case json::Kind::Array: {
        const auto& items = v.as_array();
        out += std::to_string(items.size());
        // Items are pushed last to first so that item 0 is popped first. An array [x, y] therefore
        // writes its count, ';', x, then y.
        for (size_t i = items.size(); i-- > 0;) stack.push_back({&items[i], nullptr});
        break;
      }
      case json::Kind::Object: {
        members.clear();
        for (const auto& [k, x] : v.as_object()) {
          members.push_back({nullptr, &k});
          members.push_back({&x, nullptr});
        }
        // `members` holds a name item and a value item per member, so half its size is the member
        // count.
        out += std::to_string(members.size() / 2);
        // Reversed for the same reason as arrays: the first name pops first, then its value, then
        // the next name.
        stack.insert(stack.end(), members.rbegin(), members.rend());
        break;
      }
    }
    // Ends each value. For arrays and objects it follows the count, and the children come after
    // it.
    out += ';';
  }
}

// `kByValue` true gives the equality text, where equal values share one text. False gives the
// canonical text, which keeps literals and quantities as written.
template <bool kByValue>
void expand_canonical(const Expression& e, Pieces& p) {
  switch (e.kind()) {
    case ExprKind::Literal: {
      const json::Value& value = e.as<expr::Literal>()->value;
      if constexpr (kByValue) {
        std::string text;
        append_equality_json(value, text);
        p << "Lit(" << text << ")";
      } else {
        p << "Lit(" << json::to_compact(value) << ")";
      }
      break;
    }
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      // A zero quantity always writes "0". Other quantities use their normalized form, so values
      // that differ only in decimal scale share a text.
      if constexpr (kByValue)
        p << "Quant(" << (n.value.is_zero() ? std::string("0") : n.value.normalized().to_string()) << ", "
          << debug_quote(n.unit) << ")";
      else
        p << "Quant(" << n.value.to_string() << ", " << debug_quote(n.unit) << ")";
      break;
    }
    case ExprKind::TimeLiteral: p << "Time(" << e.as<expr::TimeLiteral>()->timestamp << ")"; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "Int(" << n.start << ", " << n.end << ")";
      break;
    }
    case ExprKind::Variable: p << "Var(" << e.as<expr::Variable>()->name << ")"; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "Group(" << n.variable << ", " << *n.collection << ", ";
      opt_child(p, n.filter);
      p << ", " << *n.key << ", " << *n.condition << ")";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      p << "Bin(" << binary_op_name(n.op) << ", " << *n.left << ", " << *n.right << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << "Un(" << unary_op_name(n.op) << ", " << *n.operand << ")";
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      p << "Cast(" << *n.operand << ", " << debug_quote(n.target_type) << ")";
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << "Quant(" << quantifier_name(n.quantifier) << ", " << n.variable << ", " << *n.collection << ", "
        << *n.condition << ")";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << "Mem(" << n.object << ", " << n.member << ")";
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << "Agg(" << aggregate_function_name(n.function) << ", " << *n.collection << ", "
        << (n.field ? std::string_view(*n.field) : std::string_view("None")) << ", ";
      opt_child(p, n.filter);
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << "AggComp(" << aggregate_function_name(n.function) << ", " << n.variable << ", " << *n.collection << ", "
        << (n.window ? window_debug_text(*n.window) : std::string("None")) << ", " << *n.predicate << ", "
        << *n.projection << ", " << (n.target_unit ? std::string_view(*n.target_unit) : std::string_view("None"))
        << ")";
      break;
    }
    case ExprKind::RoleReference: p << "RoleRef(" << e.as<expr::RoleReference>()->role << ")"; break;
  }
}

}  // namespace

std::string canonical_text(const Expression& e) { return detail::render_to_string(e, expand_canonical<false>); }

std::string equality_text(const Expression& e) { return detail::render_to_string(e, expand_canonical<true>); }

// Negative, zero or positive as std::string::compare returns. Both texts are rebuilt on every
// call.
int compare_canonical_text(const Expression& a, const Expression& b) {
  return canonical_text(a).compare(canonical_text(b));
}

}  // namespace mq
