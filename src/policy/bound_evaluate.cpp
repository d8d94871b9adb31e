#include "policy/bound_evaluate.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "policy/collections.h"
#include "policy/compiled_condition.h"
#include "policy/expand.h"
#include "policy/expression_children.h"
#include "policy/nesting_guard.h"
#include "policy/operator_table.h"

namespace mq {
namespace {

// Deeper expressions take the expanding path, whose walks need no native
// stack per level.
constexpr size_t kMaxBoundDepth = 64;

// A quantifier's variable bound to one item: an item of a resolved
// collection, or a flow whose item is built only when a use needs all of it.
class Binding {
 public:
  Binding(std::string_view name, const json::Value* item) : name_(name), item_(item) {}
  Binding(std::string_view name, const Flow* flow) : name_(name), flow_(flow) {}

  std::string_view name() const { return name_; }
  const json::Value& item() const {
    if (item_) return *item_;
    if (!built_) built_ = flow_to_item(*flow_);
    return *built_;
  }
  json::Value member(std::string_view key) const {
    if (!item_ && !built_) return flow_member(*flow_, key);
    const json::Value* m = item().find(key);
    return m ? *m : json::Value();
  }

 private:
  std::string_view name_;
  const json::Value* item_ = nullptr;
  const Flow* flow_ = nullptr;
  mutable std::optional<json::Value> built_;
};

// The expanded form of a subexpression, kept only as long as its item's
// condition is looked at.
struct Node {
  enum class Kind { Literal, Leaf, Logic, Not, Chain } kind;
  json::Value value;                  // Literal
  std::unique_ptr<Expression> leaf;   // Leaf: a closed expression for the evaluator
  BinaryOp op = BinaryOp::And;        // Logic
  UnaryOp unary_op = UnaryOp::Not;    // Not
  std::unique_ptr<Node> left, right;  // Logic: both; Not: left
  std::optional<PolicyExpected<TriState>> chain;  // Chain: the evaluated And/Or chain of a quantifier

  static Node literal(json::Value v) {
    Node n{Kind::Literal};
    n.value = std::move(v);
    return n;
  }
  static Node closed(Expression e) {
    if (const auto* l = e.as<expr::Literal>()) return literal(l->value);
    Node n{Kind::Leaf};
    n.leaf = std::make_unique<Expression>(std::move(e));
    return n;
  }
  bool is_literal() const { return kind == Kind::Literal; }
};

TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

class BoundEvaluator {
 public:
  BoundEvaluator(const Policy& policy, const Graph& graph)
      : policy_(policy), graph_(graph), three_valued_(graph.use_three_valued_logic()) {}

  PolicyExpected<Node> expand(const Expression& e) {
    switch (e.kind()) {
      case ExprKind::Literal: return Node::literal(e.as<expr::Literal>()->value);
      case ExprKind::Binary: {
        const auto* b = e.as<expr::Binary>();
        if (b->op == BinaryOp::And || b->op == BinaryOp::Or) return expand_logic(*b);
        return expand_comparison(e, *b);
      }
      case ExprKind::Unary: {
        const auto* u = e.as<expr::Unary>();
        auto operand = expand(*u->operand);
        if (!operand) return operand;
        Node n{Node::Kind::Not};
        n.unary_op = u->op;
        n.left = std::make_unique<Node>(std::move(*operand));
        return n;
      }
      case ExprKind::Quantifier: return expand_quantifier(*e.as<expr::Quantifier>());
      case ExprKind::Variable:
      case ExprKind::MemberAccess:
        if (auto v = bound_value(e)) return Node::literal(std::move(*v));
        return closed(e);
      default: return closed(e);
    }
  }

  PolicyExpected<TriState> evaluate(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Literal:
        if (n.value.is_bool()) return from_bool(n.value.as_bool());
        return evaluate_closed(Expression::literal(n.value));
      case Node::Kind::Leaf: return evaluate_closed(*n.leaf);
      case Node::Kind::Logic: {
        auto l = evaluate(*n.left);
        if (!l) return l;
        auto r = evaluate(*n.right);
        if (!r) return r;
        return n.op == BinaryOp::And ? kleene_and(*l, *r) : kleene_or(*l, *r);
      }
      case Node::Kind::Not: {
        auto v = evaluate(*n.left);
        if (!v) return v;
        if (n.unary_op == UnaryOp::Negate)
          return unexpected(PolicyError{PolicyError::Kind::NegateInBooleanContext});
        return kleene_not(*v);
      }
      case Node::Kind::Chain: return *n.chain;
    }
    return TriState::Unknown;
  }

 private:
  PolicyExpected<TriState> evaluate_closed(const Expression& e) {
    if (three_valued_) return evaluate_three_valued(policy_, e, graph_);
    auto r = evaluate_two_valued(policy_, e, graph_);
    if (!r) return unexpected(std::move(r).error());
    return from_bool(*r);
  }

  // Whether an inner binding of the same name hides binding i.
  bool hidden(size_t i) const {
    for (size_t j = i + 1; j < env_.size(); ++j)
      if (env_[j].name() == env_[i].name()) return true;
    return false;
  }

  // A Variable or MemberAccess that names a bound variable: the item or its
  // member. Bindings are tried as substitution applies them, outermost
  // first, skipping hidden ones: a dotted use "a.b" belongs to a binding
  // "a" around one named "a.b".
  std::optional<json::Value> bound_value(const Expression& e) const {
    const auto* m = e.as<expr::MemberAccess>();
    const std::string* v = m ? nullptr : &e.as<expr::Variable>()->name;
    for (size_t i = 0; i < env_.size(); ++i) {
      if (hidden(i)) continue;
      const Binding& b = env_[i];
      std::string_view name = b.name();
      if (m) {
        if (m->object == name) return b.member(m->member);
        continue;
      }
      if (*v == name) return b.item();
      if (v->size() > name.size() && v->starts_with(name) && (*v)[name.size()] == '.')
        return b.member(std::string_view(*v).substr(name.size() + 1));
    }
    return std::nullopt;
  }

  // Any other node: every binding substituted (an inner binding of a name
  // hides the outer ones), then expanded the usual way.
  PolicyExpected<Node> closed(const Expression& e) const {
    std::optional<Expression> substituted;
    for (size_t i = 0; i < env_.size(); ++i) {
      if (hidden(i)) continue;
      substituted = substitute_variable(substituted ? *substituted : e, env_[i].name(), env_[i].item());
    }
    auto expanded = expand_expression(substituted ? *substituted : e, graph_);
    if (!expanded) return unexpected(std::move(expanded).error());
    return Node::closed(std::move(*expanded));
  }

  // An operand that is a literal or a use of a bound variable, as its value.
  std::optional<json::Value> direct_operand(const Expression& e) const {
    if (const auto* l = e.as<expr::Literal>()) return l->value;
    if (e.kind() == ExprKind::Variable || e.kind() == ExprKind::MemberAccess) return bound_value(e);
    return std::nullopt;
  }

  PolicyExpected<Node> fold(BinaryOp op, const json::Value& l, const json::Value& r) const {
    if (l.is_null() || r.is_null()) return Node::literal(json::Value());
    auto folded = fold_literal_values(op, l, r);
    if (!folded) return unexpected(std::move(folded).error());
    return Node::literal(std::move(*folded));
  }

  PolicyExpected<Node> expand_comparison(const Expression& e, const expr::Binary& b) const {
    auto l = direct_operand(*b.left);
    if (!l) return closed(e);
    auto r = direct_operand(*b.right);
    if (!r) return closed(e);
    if (!l->is_null() && !r->is_null() && !folds_literal_operands(b.op))
      return Node::closed(
          Expression::binary(b.op, Expression::literal(std::move(*l)), Expression::literal(std::move(*r))));
    return fold(b.op, *l, *r);
  }

  PolicyExpected<Node> expand_logic(const expr::Binary& b) {
    auto l = expand(*b.left);
    if (!l) return l;
    auto r = expand(*b.right);
    if (!r) return r;
    if (l->is_literal() && r->is_literal()) return fold(b.op, l->value, r->value);
    Node n{Node::Kind::Logic};
    n.op = b.op;
    n.left = std::make_unique<Node>(std::move(*l));
    n.right = std::make_unique<Node>(std::move(*r));
    return n;
  }

  // The condition with the variable bound to one item, expanded.
  template <class Item>
  PolicyExpected<Node> expand_for(const expr::Quantifier& q, Item item) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    env_.emplace_back(q.variable, item);
    auto condition = expand(*q.condition);
    env_.pop_back();
    return condition;
  }

  // Calls visit(item) for each item of the quantifier's collection; the
  // first error of the collection or of a visit ends the walk.
  template <class Visit>
  PolicyStatus each_item(const expr::Quantifier& q, Visit&& visit) {
    auto items = items_of(q);
    if (!items) return unexpected(std::move(items).error());
    if (!*items) {
      for (const auto& [_, flow] : graph_.flows()) {
        auto s = visit(&flow);
        if (!s) return s;
      }
      return {};
    }
    for (const json::Value& item : **items) {
      auto s = visit(&item);
      if (!s) return s;
    }
    return {};
  }

  // The items of the quantifier's collection; none when it is the graph's
  // flows, which are walked where they are.
  PolicyExpected<std::optional<std::vector<json::Value>>> items_of(const expr::Quantifier& q) const {
    const Expression& collection = *q.collection;
    std::optional<json::Value> bound;
    if (collection.kind() == ExprKind::Variable || collection.kind() == ExprKind::MemberAccess)
      bound = bound_value(collection);
    if (!bound) {
      const auto* v = collection.as<expr::Variable>();
      if (v && v->name == "flows") return std::optional<std::vector<json::Value>>();
    }
    auto items = bound ? resolve_collection(Expression::literal(std::move(*bound)), graph_)
                       : resolve_collection(collection, graph_);
    if (!items) return unexpected(std::move(items).error());
    return std::optional(std::move(*items));
  }

  // The quantifier's condition compiled once per evaluation and names
  // bound around it (a shared subtree may be reached under other names),
  // or null when it cannot be.
  const CompiledCondition* compiled_for(const expr::Quantifier& q) {
    std::vector<std::string_view> outer;
    for (const Binding& b : env_) outer.push_back(b.name());
    auto [it, inserted] = compiled_.try_emplace(&q);
    Compiled& entry = it->second;
    if (inserted || entry.outer != outer) {
      entry.outer = std::move(outer);
      auto c = CompiledCondition::compile(q, entry.outer);
      entry.condition = c ? std::make_unique<CompiledCondition>(std::move(*c)) : nullptr;
    }
    return entry.condition.get();
  }

  // The quantifier through its compiled condition: the same walk, counts
  // and fold as below, without expanding each item's condition.
  PolicyExpected<Node> expand_compiled(const expr::Quantifier& q, const CompiledCondition& compiled) {
    auto items = items_of(q);
    if (!items) return unexpected(std::move(items).error());
    std::vector<json::Value> outer_values;
    for (const CompiledCondition::OuterUse& use : compiled.outer_uses()) {
      const Binding& b = env_[use.binding];
      outer_values.push_back(use.key ? b.member(*use.key) : b.item());
    }
    auto folded = *items ? compiled.fold_items(policy_, graph_, q.quantifier, **items, outer_values)
                         : compiled.fold_flows(policy_, graph_, q.quantifier, outer_values);
    if (folded.expansion_error) return unexpected(std::move(*folded.expansion_error));
    if (q.quantifier == Quantifier::ExistsUnique) return Node::literal(json::Value(folded.true_literals == 1));
    if (folded.count == 0) return Node::literal(json::Value(q.quantifier == Quantifier::ForAll));
    Node n{Node::Kind::Chain};
    n.chain.emplace(std::move(folded.value));
    return n;
  }

  PolicyExpected<Node> expand_quantifier(const expr::Quantifier& q) {
    if (const CompiledCondition* compiled = compiled_for(q)) return expand_compiled(q, *compiled);
    if (q.quantifier == Quantifier::ExistsUnique) {
      size_t count = 0;
      auto walked = each_item(q, [&](auto item) -> PolicyStatus {
        auto condition = expand_for(q, item);
        if (!condition) return unexpected(std::move(condition).error());
        if (condition->is_literal() && condition->value.is_bool() && condition->value.as_bool()) ++count;
        return {};
      });
      if (!walked) return unexpected(std::move(walked).error());
      return Node::literal(json::Value(count == 1));
    }
    // ForAll folds And over the items from true, Exists folds Or from false;
    // the first evaluation error ends the fold but every item is still
    // expanded, since an expansion error anywhere is what is reported.
    const bool for_all = q.quantifier == Quantifier::ForAll;
    size_t count = 0;
    PolicyExpected<TriState> acc = from_bool(for_all);
    auto walked = each_item(q, [&](auto item) -> PolicyStatus {
      auto condition = expand_for(q, item);
      if (!condition) return unexpected(std::move(condition).error());
      ++count;
      if (!acc) return {};
      auto v = evaluate(*condition);
      if (!v) {
        acc = std::move(v);
      } else {
        acc = for_all ? kleene_and(*acc, *v) : kleene_or(*acc, *v);
      }
      return {};
    });
    if (!walked) return unexpected(std::move(walked).error());
    if (count == 0) return Node::literal(json::Value(for_all));
    Node n{Node::Kind::Chain};
    n.chain.emplace(std::move(acc));
    return n;
  }

  const Policy& policy_;
  const Graph& graph_;
  const bool three_valued_;
  std::vector<Binding> env_;
  struct Compiled {
    std::vector<std::string_view> outer;
    std::unique_ptr<CompiledCondition> condition;
  };
  std::map<const expr::Quantifier*, Compiled> compiled_;
};

}  // namespace

bool evaluates_with_bindings(const Expression& expression) {
  std::vector<std::pair<const Expression*, size_t>> stack{{&expression, 1}};
  while (!stack.empty()) {
    auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxBoundDepth) return false;
    for (const ExprPtr* child : detail::child_slots(*e))
      if (*child) stack.emplace_back(child->get(), depth + 1);
  }
  return true;
}

PolicyExpected<TriState> evaluate_with_bindings(const Policy& policy, const Expression& expression,
                                                const Graph& graph) {
  BoundEvaluator evaluator(policy, graph);
  std::optional<PolicyExpected<Node>> expanded;
  {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    expanded.emplace(evaluator.expand(expression));
  }
  if (!*expanded) return unexpected(std::move(*expanded).error());
  return evaluator.evaluate(**expanded);
}

}  // namespace mq
