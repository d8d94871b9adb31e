#include "formatter/expression_source.h"

#include <vector>

#include "formatter/source_text.h"
#include "policy/expression_children.h"
#include "policy/expression_collection.h"
#include "policy/expression_render.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/operators.h"
#include "support/hash_tables.h"

namespace mq::formatter {
namespace {

using detail::Pieces;

bool is_not(const Expression& e) {
  const auto* u = e.as<expr::Unary>();
  return u && u->op == UnaryOp::Not;
}

std::string quoted(std::string_view text) {
  std::string out;
  append_string_literal(out, text);
  return out;
}

// The words as source: what the grammar reads back (the text form's "==",
// STARTS_WITH and ExistsUnique are not words of it).
template <class Op>
std::string_view source_word(Op op) {
  return words_of(op).source;
}

void wrapped(Pieces& p, const Expression& child, bool wrap) {
  if (wrap) p << "(" << child << ")";
  else p << child;
}

// The typed collection comes back to source as `entity_instances of "Type"`.
void collection(Pieces& p, const Expression& c) {
  if (auto type = entity_instances_type(c)) p << "entity_instances of " << quoted(*type);
  else p << c;
}

enum class Level { Logical, Comparison, Additive, Multiplicative };

Level level(BinaryOp op) {
  switch (op) {
    case BinaryOp::And:
    case BinaryOp::Or: return Level::Logical;
    case BinaryOp::Plus:
    case BinaryOp::Minus: return Level::Additive;
    case BinaryOp::Multiply:
    case BinaryOp::Divide: return Level::Multiplicative;
    default: return Level::Comparison;
  }
}

// The grammar reads a word that begins with "not" at the start of an
// expression as NOT and the rest of the word, so `(notional * 2)` means NOT
// ional * 2. A variable or member access with such a name can only stand
// right after an operator; an operator chain that begins with one is
// written without its parentheses where the grammar groups it the same way
// unparenthesised: an additive or multiplicative chain right of a
// comparison, a multiplicative one right of + or -, and the left operands
// along such a chain.
bool begins_with_not(std::string_view name) {
  return name.size() >= 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 't';
}

// A variable named `not` comes from `(not)`, where NOT finds no operand.
// Bare before AND or OR it would read as NOT of a variable named after the
// connective, so there it keeps its parentheses.
bool is_not_word(const Expression& e) {
  const auto* v = e.as<expr::Variable>();
  return v && begins_with_not(v->name);
}

class SourceWriter {
 public:
  explicit SourceWriter(const Expression& root) { find_leading_not_words(root); }

  void render(const Expression& root, std::string& out) const {
    detail::render_with(
        root, [this](const Expression& e, bool flat, Pieces& p) { expand(e, flat, p); },
        [&out](std::string_view text) { out.append(text); });
  }

 private:
  // Every operator chain and cast whose text begins with such a word.
  void find_leading_not_words(const Expression& root) {
    struct Frame {
      const Expression* e;
      bool expanded;
    };
    std::vector<Frame> stack{{&root, false}};
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      if (!f.expanded) {
        stack.push_back({f.e, true});
        auto slots = detail::child_slots_of<const ExprPtr>(f.e->node());
        for (const ExprPtr* slot : slots)
          if (*slot) stack.push_back({slot->get(), false});
        continue;
      }
      const Expression& e = *f.e;
      if (const auto* b = e.as<expr::Binary>(); b && continues(b->op, *b->left))
        chain_length_[&e] = chain_length_.count(b->left.get()) ? chain_length_[b->left.get()] + 1 : 2;
      bool leading = false;
      if (const auto* v = e.as<expr::Variable>()) leading = begins_with_not(v->name);
      else if (const auto* m = e.as<expr::MemberAccess>()) leading = begins_with_not(m->object);
      else if (const auto* b = e.as<expr::Binary>()) leading = leading_not_.count(b->left.get()) > 0;
      else if (const auto* c = e.as<expr::Cast>()) leading = leading_not_.count(c->operand.get()) > 0;
      if (leading) leading_not_.insert(&e);
    }
  }

  bool flattens(const Expression& child, bool left_side, Level parent) const {
    const auto* b = child.as<expr::Binary>();
    if (!b || !leading_not_.count(&child)) return false;
    Level l = level(b->op);
    if (left_side) {
      return (parent == Level::Additive && (l == Level::Additive || l == Level::Multiplicative)) ||
             (parent == Level::Multiplicative && l == Level::Multiplicative);
    }
    return (parent == Level::Comparison && (l == Level::Additive || l == Level::Multiplicative)) ||
           (parent == Level::Additive && l == Level::Multiplicative);
  }

  // Whether `left`, as left operand of `op`, is the same chain read on:
  // the same connective, or the same level of arithmetic.
  static bool continues(BinaryOp op, const Expression& left) {
    const auto* b = left.as<expr::Binary>();
    if (!b) return false;
    Level l = level(op);
    if (l == Level::Logical) return b->op == op;
    return l != Level::Comparison && level(b->op) == l;
  }

  void expand(const Expression& e, bool flat, Pieces& p) const;

  AddressSet<Expression> leading_not_;
  // Operators in a row parse as one flat chain but print nested one level
  // per link, and the reader bounds nesting: a long chain is written
  // without its inner parentheses, which reads back to the same tree.
  static constexpr size_t kLongChain = 64;
  AddressMap<Expression, size_t> chain_length_;
  mutable AddressSet<Expression> in_long_chain_;
};

void SourceWriter::expand(const Expression& e, bool flat, Pieces& p) const {
  switch (e.kind()) {
    case ExprKind::Literal: {
      std::string text;
      append_literal_value(text, e.as<expr::Literal>()->value);
      p << text;
      break;
    }
    case ExprKind::QuantityLiteral: {
      const auto& n = *e.as<expr::QuantityLiteral>();
      p << n.value.to_string() << " " << quoted(n.unit);
      break;
    }
    case ExprKind::TimeLiteral: p << "\"" << e.as<expr::TimeLiteral>()->timestamp << "\""; break;
    case ExprKind::IntervalLiteral: {
      const auto& n = *e.as<expr::IntervalLiteral>();
      p << "interval(" << quoted(n.start) << ", " << quoted(n.end) << ")";
      break;
    }
    case ExprKind::Variable: p << e.as<expr::Variable>()->name; break;
    case ExprKind::GroupBy: {
      const auto& n = *e.as<expr::GroupBy>();
      p << "group_by(" << n.variable << " in ";
      collection(p, *n.collection);
      if (n.filter) p << " WHERE " << *n.filter;
      p << ": " << *n.key << ") { " << *n.condition << " }";
      break;
    }
    case ExprKind::Binary: {
      const auto& n = *e.as<expr::Binary>();
      // NOT takes a whole comparison, so a negated operand of anything but
      // AND and OR needs its own parentheses.
      bool logical = n.op == BinaryOp::And || n.op == BinaryOp::Or;
      Level l = level(n.op);
      if (!flat) p << "(";
      const auto length = chain_length_.find(&e);
      if (length != chain_length_.end() && (length->second > kLongChain || in_long_chain_.count(&e))) {
        in_long_chain_.insert(n.left.get());
        p.add(*n.left, true);
      } else if (flat && flattens(*n.left, true, l)) p.add(*n.left, true);
      else wrapped(p, *n.left, logical ? is_not_word(*n.left) : is_not(*n.left));
      p << " " << source_word(n.op) << " ";
      if (flattens(*n.right, false, l)) p.add(*n.right, true);
      else wrapped(p, *n.right, !logical && is_not(*n.right));
      if (!flat) p << ")";
      break;
    }
    case ExprKind::Unary: {
      const auto& n = *e.as<expr::Unary>();
      p << source_word(n.op) << " ";
      wrapped(p, *n.operand, n.op == UnaryOp::Negate && is_not(*n.operand));
      break;
    }
    case ExprKind::Cast: {
      const auto& n = *e.as<expr::Cast>();
      // A cast binds tighter than a prefix and takes one unit only.
      bool wrap = n.operand->kind() == ExprKind::Unary || n.operand->kind() == ExprKind::Cast;
      wrapped(p, *n.operand, wrap);
      p << " as " << quoted(n.target_type);
      break;
    }
    case ExprKind::Quantifier: {
      const auto& n = *e.as<expr::Quantifier>();
      p << source_word(n.quantifier) << " " << n.variable << " in ";
      collection(p, *n.collection);
      p << ": (" << *n.condition << ")";
      break;
    }
    case ExprKind::MemberAccess: {
      const auto& n = *e.as<expr::MemberAccess>();
      p << n.object << "." << n.member;
      break;
    }
    case ExprKind::Aggregation: {
      const auto& n = *e.as<expr::Aggregation>();
      p << source_word(n.function) << "(";
      collection(p, *n.collection);
      if (n.field) p << "." << *n.field;
      if (n.filter) p << " WHERE " << *n.filter;
      p << ")";
      break;
    }
    case ExprKind::AggregationComprehension: {
      const auto& n = *e.as<expr::AggregationComprehension>();
      p << source_word(n.function) << "(" << n.variable << " in ";
      collection(p, *n.collection);
      if (n.window) p << " OVER LAST " << std::to_string(n.window->duration) << " " << quoted(n.window->unit);
      if (is_true_literal(*n.predicate)) p << ": " << *n.projection;
      else p << " WHERE " << *n.predicate << ": " << *n.projection;
      if (n.target_unit) p << " AS " << quoted(*n.target_unit);
      p << ")";
      break;
    }
    case ExprKind::RoleReference: p << "role<" << e.as<expr::RoleReference>()->role << ">"; break;
  }
}

}  // namespace

void append_expression(std::string& out, const Expression& e) { SourceWriter(e).render(e, out); }

std::string expression_source(const Expression& e) {
  std::string out;
  append_expression(out, e);
  return out;
}

}  // namespace mq::formatter
