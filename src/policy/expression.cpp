/*
 * Builders wrap each node alternative and box child trees into reference-counted ExprPtr slots.
 * Assignment and destruction cope with a source that lives inside the tree being replaced and with
 * chains too deep for recursion. Equality, destruction and the JSON comparison all walk with
 * explicit vectors rather than the call stack. The tree walks read children through child_slots,
 * so they agree on shape. shallow_copy and shallow_equal touch only a node's own fields and leave
 * the children to the caller's walk.
 */
#include "policy/expression.h"

#include <utility>
#include <vector>

#include "policy/expression_children.h"
#include "support/time.h"

namespace mq {
namespace {

// JSON values: same kind and content; floats by value; walked iteratively.
bool json_equal(const json::Value& a, const json::Value& b) {
  // Pairs still to compare; pushing children instead of recursing keeps deeply nested arrays and
  // objects off the call stack.
  std::vector<std::pair<const json::Value*, const json::Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Kinds must match exactly, so U64 5, I64 5 and F64 5.0 are all unequal to one another.
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case json::Kind::Null: break;
      case json::Kind::Bool: if (x->as_bool() != y->as_bool()) return false; break;
      case json::Kind::U64: if (x->as_u64() != y->as_u64()) return false; break;
      case json::Kind::I64: if (x->as_i64() != y->as_i64()) return false; break;
      // Written as a negated ==, so NaN never equals NaN while 0.0 equals -0.0.
      case json::Kind::F64: if (!(x->as_f64() == y->as_f64())) return false; break;
      case json::Kind::String: if (x->as_string() != y->as_string()) return false; break;
      case json::Kind::Array: {
        const auto& xa = x->as_array();
        const auto& ya = y->as_array();
        if (xa.size() != ya.size()) return false;
        for (size_t i = 0; i < xa.size(); ++i) stack.emplace_back(&xa[i], &ya[i]);
        break;
      }
      case json::Kind::Object: {
        const auto& xo = x->as_object();
        const auto& yo = y->as_object();
        if (xo.size() != yo.size()) return false;
        // The earlier size check lets j advance in step with i without passing yo's end; keys are
        // matched position by position in each object's iteration order.
        for (auto i = xo.begin(), j = yo.begin(); i != xo.end(); ++i, ++j) {
          if (i->first != j->first) return false;
          stack.emplace_back(&i->second, &j->second);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace

namespace detail {

// A leaf alternative is copied whole; an inner alternative keeps its own fields and gets null
// children, which the caller's walk fills in.
Expression::Node shallow_copy(const Expression::Node& node) {
  return std::visit(
      [](const auto& n) -> Expression::Node {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, expr::GroupBy>) {
          return expr::GroupBy{n.variable, nullptr, nullptr, nullptr, nullptr};
        } else if constexpr (std::is_same_v<T, expr::Binary>) {
          return expr::Binary{n.op, nullptr, nullptr};
        } else if constexpr (std::is_same_v<T, expr::Unary>) {
          return expr::Unary{n.op, nullptr};
        } else if constexpr (std::is_same_v<T, expr::Cast>) {
          return expr::Cast{nullptr, n.target_type};
        } else if constexpr (std::is_same_v<T, expr::Quantifier>) {
          return expr::Quantifier{n.quantifier, n.variable, nullptr, nullptr};
        } else if constexpr (std::is_same_v<T, expr::Aggregation>) {
          return expr::Aggregation{n.function, nullptr, n.field, nullptr};
        } else if constexpr (std::is_same_v<T, expr::AggregationComprehension>) {
          return expr::AggregationComprehension{n.function, n.variable, nullptr, n.window,
                                                nullptr,    nullptr,    n.target_unit};
        } else {
          return n;  // leaf variants: plain copyable fields
        }
      },
      node);
}

}  // namespace detail

namespace {

// Compares every field except the children.
bool shallow_equal(const Expression::Node& a, const Expression::Node& b) {
  // A different alternative means unequal at once; with the same index, std::get<T>(b) below
  // cannot throw.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, expr::Literal>) {
          // Literals go through json_equal, so kind matters: the literals 1 and 1.0 differ.
          return json_equal(x.value, y.value);
        } else if constexpr (std::is_same_v<T, expr::QuantityLiteral>) {
          return x.value == y.value && x.unit == y.unit;  // by value: 1.0 == 1.00
        } else if constexpr (std::is_same_v<T, expr::TimeLiteral>) {
          return x.timestamp == y.timestamp;
        } else if constexpr (std::is_same_v<T, expr::IntervalLiteral>) {
          return x.start == y.start && x.end == y.end;
        } else if constexpr (std::is_same_v<T, expr::Variable>) {
          return x.name == y.name;
        } else if constexpr (std::is_same_v<T, expr::GroupBy>) {
          return x.variable == y.variable;
        } else if constexpr (std::is_same_v<T, expr::Binary>) {
          return x.op == y.op;
        } else if constexpr (std::is_same_v<T, expr::Unary>) {
          return x.op == y.op;
        } else if constexpr (std::is_same_v<T, expr::Cast>) {
          return x.target_type == y.target_type;
        } else if constexpr (std::is_same_v<T, expr::Quantifier>) {
          return x.quantifier == y.quantifier && x.variable == y.variable;
        } else if constexpr (std::is_same_v<T, expr::MemberAccess>) {
          return x.object == y.object && x.member == y.member;
        } else if constexpr (std::is_same_v<T, expr::Aggregation>) {
          return x.function == y.function && x.field == y.field;
        } else if constexpr (std::is_same_v<T, expr::AggregationComprehension>) {
          return x.function == y.function && x.variable == y.variable && x.window == y.window &&
                 x.target_unit == y.target_unit;
        } else {
          return x.role == y.role;
        }
      },
      a);
}

}  // namespace

// Builds a copy first, which only shares children, then moves it in, so `other` is fully read
// before the old tree that may contain it is released.
Expression& Expression::operator=(const Expression& other) {
  if (this != &other) *this = Expression(other);
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  if (this != &other) {
    // Take the source first: it may live inside the tree being replaced.
    Node taken = std::move(other.node_);
    // node_ already holds the new value before the old node dies, so the old children are released
    // without anything in *this pointing into them.
    Node old = std::exchange(node_, std::move(taken));
    (void)old;  // released here, through the iterative destructor of its children
  }
  return *this;
}

// Reached only after drop reported the last reference; runs the Expression destructor and gives
// the memory back to its slab or the heap.
void ExprPtr::destroy(detail::ExprBox* box) noexcept { detail::ExprBox::free(box); }

// Copy on write: std::as_const picks the copy constructor, so the shared node is not moved out
// from under its other holders; the copy shares its children again.
void ExprPtr::unshare() {
  auto* own = detail::ExprBox::make(std::as_const(box_->value));
  // Release rather than destroy: other holders may have let go meanwhile, and whoever drops last
  // frees.
  release(box_);
  box_ = own;
}

void Expression::release_children() noexcept {
  // Children whose last reference goes are unlinked and freed in a loop;
  // a freed node is childless by then, so its destructor nests no further.
  // Leaves are freed at once. Of the inner children, the last is taken apart
  // next and the others wait on the stack: a left-deep chain of small right
  // operands then keeps the stack at one entry, and a chain of leaves needs
  // none.
  std::vector<detail::ExprBox*> dead;
  detail::ExprBox* current = nullptr;  // the box being taken apart; null while on *this
  Expression* e = this;
  for (;;) {
    detail::ExprBox* next = nullptr;
    // Each slot is emptied before its box is dropped, so a node freed later sees null children and
    // its destructor has nothing left to release.
    for (ExprPtr* s : detail::child_slots(*e)) {
      detail::ExprBox* b = std::exchange(s->box_, nullptr);
      if (!b || !ExprPtr::drop(b)) continue;
      // A leaf is freed at once; an inner child whose reference was not the last simply stays with
      // its other holders.
      if (!b->value.has_children()) {
        ExprPtr::destroy(b);
        continue;
      }
      // Only the last inner child becomes next; earlier ones wait in dead. For Binary(inner, leaf)
      // the leaf is freed here and the walk continues into the left operand with dead still empty.
      if (next) dead.push_back(next);
      next = b;
    }
    // On the first pass current is null because *this is the caller's node, not a box; afterwards
    // current is freed only once its slots are read and emptied.
    if (current) ExprPtr::destroy(current);
    // No inner child here: resume with a node set aside earlier, or stop when none remain.
    if (!next) {
      if (dead.empty()) return;
      next = dead.back();
      dead.pop_back();
    }
    current = next;
    e = &current->value;
  }
}

bool Expression::eq(const Expression& a, const Expression& b) {
  std::vector<std::pair<const Expression*, const Expression*>> stack;
  stack.emplace_back(&a, &b);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // The same object on both sides is equal, so a shared subtree is skipped without descent.
    if (x == y) continue;
    if (!shallow_equal(x->node_, y->node_)) return false;
    // shallow_equal guarantees the same alternative, so both slot lists have the same count and
    // order.
    auto xs = detail::child_slots(*x);
    auto ys = detail::child_slots(*y);
    // Pushed last to first, so children are popped and compared in declared field order.
    for (int i = xs.count - 1; i >= 0; --i) {
      const ExprPtr& cx = *xs.slot[i];
      const ExprPtr& cy = *ys.slot[i];
      // Optional children: both absent is equal, one absent is not.
      if (!cx || !cy) {
        if (cx || cy) return false;
        continue;
      }
      stack.emplace_back(cx.get(), cy.get());
    }
  }
  return true;
}

// GCC 12 reports the inactive alternatives of a moved json::Value as maybe
// uninitialized; a variant's move reads only its active alternative.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Expression Expression::literal(json::Value value) { return Expression(expr::Literal{std::move(value)}); }
#pragma GCC diagnostic pop

Expression Expression::quantity(Decimal value, std::string unit) {
  return Expression(expr::QuantityLiteral{value, std::move(unit)});
}

Expression Expression::time(std::string timestamp) { return Expression(expr::TimeLiteral{std::move(timestamp)}); }

Expression Expression::interval(std::string start, std::string end) {
  return Expression(expr::IntervalLiteral{std::move(start), std::move(end)});
}

// The start is parsed and checked before the end, so when both are bad the error names the start;
// equal bounds pass, since only end < start is rejected.
PolicyExpected<Expression> Expression::checked_interval(std::string start, std::string end) {
  auto invalid = [](const char* bound, const TimeError& error) {
    return unexpected(
        PolicyError{.kind = PolicyError::Kind::InvalidIntervalBound, .subject = bound, .detail = error.message()});
  };
  auto s = parse_rfc3339(start);
  if (!s) return invalid("start", s.error());
  auto e = parse_rfc3339(end);
  if (!e) return invalid("end", e.error());
  if (*e < *s) return unexpected(PolicyError{PolicyError::Kind::IntervalReversed});
  return interval(std::move(start), std::move(end));
}

Expression Expression::variable(std::string name) { return Expression(expr::Variable{std::move(name)}); }

// An absent filter becomes a null child slot; the other three children are required and are always
// boxed.
Expression Expression::group_by(std::string variable, Expression collection, std::optional<Expression> filter,
                                Expression key, Expression condition) {
  return Expression(expr::GroupBy{std::move(variable), box(std::move(collection)), box(std::move(filter)),
                                  box(std::move(key)), box(std::move(condition))});
}

// Operands are taken by value: a moved-in tree is boxed without copying its nodes, and a copied-in
// one shares its children.
Expression Expression::binary(BinaryOp op, Expression left, Expression right) {
  return Expression(expr::Binary{op, box(std::move(left)), box(std::move(right))});
}

Expression Expression::unary(UnaryOp op, Expression operand) {
  return Expression(expr::Unary{op, box(std::move(operand))});
}

Expression Expression::cast(Expression operand, std::string target_type) {
  return Expression(expr::Cast{box(std::move(operand)), std::move(target_type)});
}

// The string_view is copied into an owned string, so the caller's text need not outlive the node.
Expression Expression::quantifier(mq::Quantifier quantifier, std::string_view variable, Expression collection,
                                  Expression condition) {
  return Expression(expr::Quantifier{quantifier, std::string(variable), box(std::move(collection)),
                                     box(std::move(condition))});
}

Expression Expression::member_access(std::string object, std::string member) {
  return Expression(expr::MemberAccess{std::move(object), std::move(member)});
}

Expression Expression::aggregation(AggregateFunction function, Expression collection,
                                   std::optional<std::string> field, std::optional<Expression> filter) {
  return Expression(
      expr::Aggregation{function, box(std::move(collection)), std::move(field), box(std::move(filter))});
}

// window and target_unit go into Box fields rather than child slots, so walks over children never
// see them.
Expression Expression::aggregation_comprehension(AggregateFunction function, std::string variable,
                                                 Expression collection, std::optional<WindowSpec> window,
                                                 Expression predicate, Expression projection,
                                                 std::optional<std::string> target_unit) {
  return Expression(expr::AggregationComprehension{function, std::move(variable), box(std::move(collection)),
                                                   std::move(window), box(std::move(predicate)),
                                                   box(std::move(projection)), std::move(target_unit)});
}

Expression Expression::role_reference(std::string role) { return Expression(expr::RoleReference{std::move(role)}); }

// Indexed by the enum's value, so kNames must follow ExprKind's order and kind must be one of the
// fourteen enumerators.
std::string_view expr_kind_name(ExprKind kind) {
  static constexpr std::string_view kNames[kExprKindCount] = {
      "Literal", "QuantityLiteral", "TimeLiteral", "IntervalLiteral", "Variable",
      "GroupBy", "Binary",          "Unary",       "Cast",            "Quantifier",
      "MemberAccess", "Aggregation", "AggregationComprehension", "RoleReference"};
  return kNames[static_cast<int>(kind)];
}

}  // namespace mq
