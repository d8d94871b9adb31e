// The policy expression tree: fourteen node variants in a fixed order (the
// order is the variant index fed into stable hashes and the order of names in
// reader messages).
//
// Children are reference-counted boxes, so trees share subtrees: copying a
// node copies its own fields and takes one more reference on each child, and
// a builder costs the same however large its operands are. A tree still
// behaves as a value: reaching a child through a non-const handle first gives
// this holder its own copy of that child if anyone else holds it (copy on
// write), so a change is never seen by another holder. Hold a mutable pointer
// into a tree only while nothing copies that tree.
//
// Trees can be chains tens of thousands of nodes deep (quantifier expansion
// builds them), so destruction and equality walk with explicit stacks.
//
// Nodes made while an ExprSlabScope is open on the thread share blocks of
// memory (see expression_slabs.h); that changes where a node lives, never
// how it behaves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "policy/expression_slabs.h"
#include "policy/operators.h"
#include "policy/policy_error.h"
#include "support/box.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

class Expression;
namespace detail {
struct ExprBox;
template <class T, class Variant>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace detail

// A child: one reference to a boxed node. Required children are never null;
// an optional child is null when absent. Const access reads the shared node;
// non-const access (get, *, ->) first unshares it.
class ExprPtr {
 public:
  ExprPtr() noexcept = default;
  ExprPtr(std::nullptr_t) noexcept {}
  explicit ExprPtr(Expression&& e);
  explicit ExprPtr(const Expression& e);
  ExprPtr(const ExprPtr& other) noexcept;
  ExprPtr(ExprPtr&& other) noexcept : box_(other.box_) { other.box_ = nullptr; }
  ExprPtr& operator=(const ExprPtr& other) noexcept;
  ExprPtr& operator=(ExprPtr&& other) noexcept;
  ~ExprPtr();

  // A new node built in its box from a node variant or one alternative,
  // with no intermediate Expression to move.
  template <class Alt>
  static ExprPtr make(Alt&& alt);

  explicit operator bool() const noexcept { return box_ != nullptr; }
  const Expression* get() const noexcept;
  const Expression& operator*() const noexcept { return *get(); }
  const Expression* operator->() const noexcept { return get(); }
  Expression* get();
  Expression& operator*() { return *get(); }
  Expression* operator->() { return get(); }

  // Whether this is the only reference to the node.
  bool unique() const noexcept;
  friend bool operator==(const ExprPtr& p, std::nullptr_t) noexcept { return p.box_ == nullptr; }

 private:
  friend class Expression;
  explicit ExprPtr(detail::ExprBox* box) noexcept : box_(box) {}
  // Drops one reference; true when it was the last, and the caller frees.
  static bool drop(detail::ExprBox* box) noexcept;
  static void release(detail::ExprBox* box) noexcept;
  static void destroy(detail::ExprBox* box) noexcept;  // frees a box whose last reference went
  void unshare();
  detail::ExprBox* box_ = nullptr;
};

// The time window of an aggregation comprehension. The unit is free text
// here; it is validated where the window is applied.
struct WindowSpec {
  uint64_t duration = 0;
  std::string unit;
  bool operator==(const WindowSpec&) const = default;
};

enum class ExprKind : uint8_t {
  Literal, QuantityLiteral, TimeLiteral, IntervalLiteral, Variable, GroupBy, Binary, Unary, Cast,
  Quantifier, MemberAccess, Aggregation, AggregationComprehension, RoleReference,
};
inline constexpr int kExprKindCount = 14;

namespace expr {

struct Literal {
  json::Value value;
};
struct QuantityLiteral {
  Decimal value;
  std::string unit;
};
struct TimeLiteral {
  std::string timestamp;
};
struct IntervalLiteral {
  std::string start;
  std::string end;
};
struct Variable {
  std::string name;
};
struct GroupBy {
  std::string variable;
  ExprPtr collection;
  ExprPtr filter;  // optional
  ExprPtr key;
  ExprPtr condition;
};
struct Binary {
  BinaryOp op;
  ExprPtr left;
  ExprPtr right;
};
struct Unary {
  UnaryOp op;
  ExprPtr operand;
};
struct Cast {
  ExprPtr operand;
  std::string target_type;
};
struct Quantifier {
  mq::Quantifier quantifier;
  std::string variable;
  ExprPtr collection;
  ExprPtr condition;
};
struct MemberAccess {
  std::string object;
  std::string member;
};
struct Aggregation {
  AggregateFunction function;
  ExprPtr collection;
  std::optional<std::string> field;
  ExprPtr filter;  // optional
};
struct AggregationComprehension {
  AggregateFunction function;
  std::string variable;
  ExprPtr collection;
  // Boxed: both are rare, and unboxed they would set the size of every node.
  Box<WindowSpec> window;
  ExprPtr predicate;
  ExprPtr projection;
  Box<std::string> target_unit;
};
struct RoleReference {
  std::string role;
};

}  // namespace expr

class Expression {
 public:
  // Alternatives in variant-index order.
  using Node = std::variant<expr::Literal, expr::QuantityLiteral, expr::TimeLiteral, expr::IntervalLiteral,
                            expr::Variable, expr::GroupBy, expr::Binary, expr::Unary, expr::Cast,
                            expr::Quantifier, expr::MemberAccess, expr::Aggregation,
                            expr::AggregationComprehension, expr::RoleReference>;

  explicit Expression(Node&& node) : node_(std::move(node)) {}
  explicit Expression(const Node& node) : node_(node) {}
  // Built straight from one alternative (no variant moved in between).
  template <class Alt>
    requires detail::is_alternative<std::remove_cvref_t<Alt>, Node>::value
  explicit Expression(Alt&& alt) : node_(std::in_place_type<std::remove_cvref_t<Alt>>, std::forward<Alt>(alt)) {}
  // Copies this node's fields and shares its children.
  Expression(const Expression& other) = default;
  Expression(Expression&& other) noexcept = default;
  // Safe when `other` is a subtree of *this.
  Expression& operator=(const Expression& other);
  // Safe when `other` is a subtree of *this.
  Expression& operator=(Expression&& other) noexcept;
  ~Expression() {
    if (has_children()) release_children();
  }

  ExprKind kind() const { return static_cast<ExprKind>(node_.index()); }
  const Node& node() const { return node_; }
  Node& node() { return node_; }
  template <class T>
  const T* as() const { return std::get_if<T>(&node_); }
  template <class T>
  T* as() { return std::get_if<T>(&node_); }

  // Builders. Child trees are taken over (moved, or shared when copied in).
  static Expression literal(json::Value value);
  static Expression quantity(Decimal value, std::string unit);
  static Expression time(std::string timestamp);
  static Expression interval(std::string start, std::string end);
  // An interval of two RFC 3339 timestamps whose start is not after its end;
  // otherwise the text that says which rule failed.
  static PolicyExpected<Expression> checked_interval(std::string start, std::string end);
  static Expression variable(std::string name);
  static Expression group_by(std::string variable, Expression collection, std::optional<Expression> filter,
                             Expression key, Expression condition);
  static Expression binary(BinaryOp op, Expression left, Expression right);
  static Expression unary(UnaryOp op, Expression operand);
  static Expression cast(Expression operand, std::string target_type);
  static Expression quantifier(mq::Quantifier quantifier, std::string_view variable, Expression collection,
                               Expression condition);
  static Expression member_access(std::string object, std::string member);
  static Expression aggregation(AggregateFunction function, Expression collection,
                                std::optional<std::string> field, std::optional<Expression> filter);
  static Expression aggregation_comprehension(AggregateFunction function, std::string variable,
                                              Expression collection, std::optional<WindowSpec> window,
                                              Expression predicate, Expression projection,
                                              std::optional<std::string> target_unit);
  static Expression role_reference(std::string role);

  // A copy: equal, sharing the children until either side changes them.
  Expression clone() const { return Expression(*this); }

  // Structural equality: same variant, fields equal in declared order;
  // decimals by value (1.0 == 1.00), JSON values by kind and content. A node
  // shared by both sides is equal without a look inside.
  static bool eq(const Expression& a, const Expression& b);
  friend bool operator==(const Expression& a, const Expression& b) { return eq(a, b); }

 private:
  // Whether a child slot may be set: false for leaves and for nodes whose
  // children were moved out, so most destructions stop here.
  bool has_children() const noexcept;
  // Releases the children; those whose last reference goes are taken apart
  // iteratively, so that releasing a long chain never nests destructor calls.
  void release_children() noexcept;
  Node node_;
};

namespace detail {
struct ExprBox {
  template <class... A>
  explicit ExprBox(ExprSlab* slab, A&&... a) : slab(slab), value(std::forward<A>(a)...) {}
  // A new box built from `a`, in memory from the thread's slab scope if one is open.
  template <class... A>
  static ExprBox* make(A&&... a) {
    ExprSlab* slab = nullptr;
    void* memory = node_memory(sizeof(ExprBox), slab);
    try {
      return ::new (memory) ExprBox(slab, std::forward<A>(a)...);
    } catch (...) {
      free_node_memory(memory, slab);
      throw;
    }
  }
  // Destroys the box and gives back its memory.
  static void free(ExprBox* box) noexcept {
    ExprSlab* slab = box->slab;
    box->~ExprBox();
    free_node_memory(box, slab);
  }
  std::atomic<uint64_t> refs{1};
  ExprSlab* slab;  // the block the box was carved from, or null for its own heap block
  Expression value;
};
// The slab pointer sits in the gap before the 16-aligned node.
static_assert(sizeof(ExprBox) == 16 + sizeof(Expression));
}  // namespace detail

inline bool Expression::has_children() const noexcept {
  switch (kind()) {
    case ExprKind::Binary: {
      const auto& n = *std::get_if<expr::Binary>(&node_);
      return n.left.box_ || n.right.box_;
    }
    case ExprKind::Unary: return std::get_if<expr::Unary>(&node_)->operand.box_ != nullptr;
    case ExprKind::GroupBy: case ExprKind::Cast: case ExprKind::Quantifier: case ExprKind::Aggregation:
    case ExprKind::AggregationComprehension:
      return true;
    default: return false;
  }
}

inline ExprPtr::ExprPtr(Expression&& e) : box_(detail::ExprBox::make(std::move(e))) {}
inline ExprPtr::ExprPtr(const Expression& e) : box_(detail::ExprBox::make(e)) {}
template <class Alt>
ExprPtr ExprPtr::make(Alt&& alt) {
  return ExprPtr(detail::ExprBox::make(std::forward<Alt>(alt)));
}
inline ExprPtr::ExprPtr(const ExprPtr& other) noexcept : box_(other.box_) {
  if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
}
inline ExprPtr& ExprPtr::operator=(const ExprPtr& other) noexcept {
  ExprPtr copy(other);  // taken first: `other` may live inside the node released here
  return *this = std::move(copy);
}
inline ExprPtr& ExprPtr::operator=(ExprPtr&& other) noexcept {
  if (this != &other) {
    detail::ExprBox* old = box_;
    box_ = other.box_;
    other.box_ = nullptr;
    if (old) release(old);
  }
  return *this;
}
inline ExprPtr::~ExprPtr() {
  if (box_) release(box_);
}
inline bool ExprPtr::drop(detail::ExprBox* box) noexcept {
  // A sole holder needs no atomic write: nobody else can take a reference
  // without holding one. Acquire: the other holders' reads of the node
  // happen before it is freed.
  return box->refs.load(std::memory_order_acquire) == 1 || box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}
inline void ExprPtr::release(detail::ExprBox* box) noexcept {
  if (drop(box)) destroy(box);
}
inline const Expression* ExprPtr::get() const noexcept { return box_ ? &box_->value : nullptr; }
inline bool ExprPtr::unique() const noexcept {
  // Acquire: the other holders' reads of the node happen before a change.
  return box_ && box_->refs.load(std::memory_order_acquire) == 1;
}
inline Expression* ExprPtr::get() {
  if (!box_) return nullptr;
  if (box_->refs.load(std::memory_order_acquire) != 1) unshare();
  return &box_->value;
}

// Boxes a tree as a child.
inline ExprPtr box(Expression&& e) { return ExprPtr(std::move(e)); }
inline ExprPtr box(const Expression& e) { return ExprPtr(e); }
inline ExprPtr box(std::optional<Expression> e) { return e ? box(std::move(*e)) : nullptr; }

// Name of a variant as written in JSON and debug text ("Binary", ...).
std::string_view expr_kind_name(ExprKind kind);

}  // namespace mq
