// The bound walk's expansion of the operator spine, and the names bound around
// an expression read as substitution reads them.
#include "evaluation/bound_evaluator.h"
#include "evaluation/evaluation_work.h"

namespace mq::bound_walk {

// Expansion is shared only when expanded_once says so. The first expansion of an expression, or
// its error, is stored in kept_nodes_ under the expression's address. Later calls hand out the
// same KeptNode, so its evaluated outcome is also computed once.
PolicyExpected<Node> BoundEvaluator::expand(const Expression& e) {
  if (!expanded_once(e)) return expand_node(e);
  auto it = kept_nodes_.find(&e);
  if (it == kept_nodes_.end()) {
    auto made = expand_node(e);
    // Starts as an error only so it has a value; both branches below overwrite it.
    PolicyExpected<std::unique_ptr<KeptNode>> kept = unexpected(PolicyError{});
    if (made) kept = std::make_unique<KeptNode>(KeptNode{std::move(*made), std::nullopt});
    else kept = unexpected(std::move(made).error());
    it = kept_nodes_.emplace(&e, std::move(kept)).first;
  }
  if (!it->second) return unexpected(it->second.error());
  KeptNode& kept = **it->second;
  // A kept literal is returned by value, so callers such as expand_logic can still fold it instead
  // of seeing an opaque Kept node.
  if (kept.node.is_literal()) return Node::literal(kept.node.value);
  Node n{Node::Kind::Kept};
  n.kept = &kept;
  return n;
}

// With no bindings, or for a literal, nothing is shared. Quantifiers and groupings take the plan's
// once flag, and any other expression is shared only when the plan finds it reads none of the
// bound names.
bool BoundEvaluator::expanded_once(const Expression& e) {
  if (env_.empty()) return false;
  switch (e.kind()) {
    case ExprKind::Literal:
    case ExprKind::QuantityLiteral:
    case ExprKind::TimeLiteral:
    case ExprKind::IntervalLiteral: return false;
    case ExprKind::Quantifier: return plan_.quantifier(*e.as<expr::Quantifier>(), env_).once;
    case ExprKind::GroupBy: return plan_.grouping(*e.as<expr::GroupBy>(), env_).once;
    default: return plan_.reads_no_names(e, env_);
  }
}

// Place slots win over the expression's kind, so a slotted node comes from node_kept_by_place
// whatever it is. Otherwise And/Or build a logic node, other binaries a comparison, and a bound
// variable or member becomes a literal. An unbound one, or a grouping that gives no value, stays
// closed.
PolicyExpected<Node> BoundEvaluator::expand_node(const Expression& e) {
  if (place_slot_at(e)) return node_kept_by_place(e);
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
    case ExprKind::GroupBy: {
      auto grouped = group_by(*e.as<expr::GroupBy>());
      if (!grouped) return unexpected(std::move(grouped).error());
      if (*grouped) return Node::literal(json::Value(**grouped));
      return closed(e);
    }
    case ExprKind::Variable:
    case ExprKind::MemberAccess:
      if (auto v = bound_value(e)) return Node::literal(std::move(*v));
      return closed(e);
    default: return closed(e);
  }
}

// Both sides of a logic node are evaluated, left first, with no short circuit. The first error
// found is returned.
PolicyExpected<TriState> BoundEvaluator::evaluate(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Literal:
      // A non-bool literal is not a truth value by itself, so it goes through the closed evaluator
      // as a literal expression.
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
      // The operand's error is reported before NegateInBooleanContext, so a negate over a failing
      // operand fails with the operand's error.
      if (!v) return v;
      if (n.unary_op == UnaryOp::Negate)
        return unexpected(PolicyError{PolicyError::Kind::NegateInBooleanContext});
      return kleene_not(*v);
    }
    case Node::Kind::Chain: return *n.chain;
    case Node::Kind::Kept:
      // The first evaluation stores its result, error included, in the shared KeptNode; every
      // later Kept node pointing there reuses it.
      if (!n.kept->outcome) n.kept->outcome = evaluate(n.kept->node);
      return *n.kept->outcome;
  }
  return TriState::Unknown;
}

PolicyExpected<TriState> BoundEvaluator::evaluate_closed(const Expression& e) {
  // In two-valued mode the boolean result maps onto a TriState, so callers see one result type
  // either way.
  if (three_valued_) return evaluate_three_valued(policy_, e, graph_);
  auto r = evaluate_two_valued(policy_, e, graph_);
  if (!r) return unexpected(std::move(r).error());
  return from_bool(*r);
}

bool BoundEvaluator::hidden(size_t i) const {
  return hidden_at(i, env_.size(), [this](size_t j) { return env_[j].name(); });
}

std::optional<json::Value> BoundEvaluator::bound_value(const Expression& e) const {
  // A member access belongs to the innermost binding of its object's name,
  // which hides any outer one of that name: found from the inside out.
  if (const auto* m = e.as<expr::MemberAccess>()) {
    // Scanning from the end finds the innermost binding first. For example, with bindings [x, y,
    // x], x.a reads the third.
    for (size_t i = env_.size(); i-- > 0;)
      if (env_[i].name() == m->object) return env_[i].member(m->member);
    return std::nullopt;
  }
  // Plain variables go through resolve_use; a resolved member selects that member, otherwise the
  // whole bound item is used.
  auto use = resolve_use(e, env_.size(), [this](size_t i) { return env_[i].name(); });
  if (!use) return std::nullopt;
  const Binding& b = env_[use->binding];
  return use->member ? b.member(*use->member) : b.item();
}

PolicyExpected<Node> BoundEvaluator::closed(const Expression& e) const {
  std::optional<Expression> substituted;
  // Bindings are substituted outermost first, skipping hidden ones, each into the result of the
  // previous step. The result is then expanded against graph_ as one closed expression.
  for (size_t i = 0; i < env_.size(); ++i) {
    if (hidden(i)) continue;
    // A grouping that folded its aggregations has no other use of its
    // variable, so nothing here names it.
    if (const Group* group = env_[i].group(); group && group->plan) continue;
    substituted = substitute_variable(substituted ? *substituted : e, env_[i].name(), env_[i].item());
  }
  auto expanded = expand_expression(substituted ? *substituted : e, graph_);
  if (!expanded) return unexpected(std::move(expanded).error());
  return Node::closed(std::move(*expanded));
}

// An empty optional means the operand has no value here, and callers then keep the whole
// comparison closed. Aggregations and comprehensions run through once() when the plan marks them
// to run once.
PolicyExpected<std::optional<json::Value>> BoundEvaluator::direct_operand(const Expression& e) {
  if (const auto* l = e.as<expr::Literal>()) return std::optional(l->value);
  if (e.kind() == ExprKind::Variable || e.kind() == ExprKind::MemberAccess) return bound_value(e);
  if (place_slot_at(e)) return operand_kept_by_place(e);
  if (const auto* a = e.as<expr::Aggregation>()) {
    // A group's folded aggregation is answered by the group, before any way is chosen.
    if (const Group* group = bound_group(*a->collection); group && group->plan) return aggregate(*a);
    const EvaluationPlan::AggregationChoice& choice = plan_.aggregation(*a, env_);
    if (!choice.once) return aggregate(*a);
    return once(choice, [&] { return aggregate(*a); });
  }
  if (const auto* c = e.as<expr::AggregationComprehension>()) {
    const EvaluationPlan::ComprehensionChoice& choice = plan_.comprehension(*c, env_);
    if (!choice.once) return comprehend(*c);
    return once(choice, [&] { return comprehend(*c); });
  }
  return std::optional<json::Value>();
}

PolicyExpected<Node> BoundEvaluator::fold(BinaryOp op, const json::Value& l, const json::Value& r) const {
  auto folded = fold_literals_or_null(op, l, r);
  if (!folded) return unexpected(std::move(folded).error());
  return Node::literal(std::move(*folded));
}

namespace {

// A literal the expansion leaves as written (a quantity, a time, an
// interval): it reads no binding and never folds with the other operand.
bool kept_as_written(const Expression& e) {
  const ExprKind k = e.kind();
  return k == ExprKind::QuantityLiteral || k == ExprKind::TimeLiteral || k == ExprKind::IntervalLiteral;
}

}  // namespace

// Any operand without a direct value closes the whole comparison. A null on either side always
// goes to fold. Two non-null values fold only when folds_literal_operands allows the operator;
// otherwise they stay a closed comparison of two literals. Example: x.a > 3 with x.a bound to 5
// gives left 5 and right 3, then folds or stays closed as the operator allows.
PolicyExpected<Node> BoundEvaluator::expand_comparison(const Expression& e, const expr::Binary& b) {
  const bool left_written = kept_as_written(*b.left);
  const bool right_written = kept_as_written(*b.right);
  if (left_written && right_written) return closed(e);
  // The operands in order, the left's error first, as the expansion meets
  // them.
  PolicyExpected<std::optional<json::Value>> left = std::optional<json::Value>();
  if (!left_written) {
    left = direct_operand(*b.left);
    if (!left) return unexpected(std::move(left).error());
    if (!*left) return closed(e);
  }
  PolicyExpected<std::optional<json::Value>> right = std::optional<json::Value>();
  if (!right_written) {
    right = direct_operand(*b.right);
    if (!right) return unexpected(std::move(right).error());
    if (!*right) return closed(e);
  }
  // Beside a literal kept as written the comparison stays as the
  // expansion leaves it, the other operand's value in place: not expanded
  // again from the start.
  if (left_written) return Node::closed(Expression::binary(b.op, *b.left, Expression::literal(std::move(**right))));
  // Only one side can be written here, since both being written returned earlier.
  if (right_written) return Node::closed(Expression::binary(b.op, Expression::literal(std::move(**left)), *b.right));
  std::optional<json::Value>& l = *left;
  std::optional<json::Value>& r = *right;
  if (!l->is_null() && !r->is_null() && !folds_literal_operands(b.op))
    return Node::closed(
        Expression::binary(b.op, Expression::literal(std::move(*l)), Expression::literal(std::move(*r))));
  return fold(b.op, *l, *r);
}

// The right side is expanded only after the left succeeds. Two literal sides fold to one literal;
// anything else builds a Logic node that evaluate combines with Kleene rules.
PolicyExpected<Node> BoundEvaluator::expand_logic(const expr::Binary& b) {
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

// The guard caps nesting depth. The binding is popped before returning on success or error, so
// env_ is left as it was found.
PolicyExpected<Node> BoundEvaluator::expand_for(const expr::Quantifier& q, const ItemRef& item) {
  NestingGuard guard;
  if (!guard) return unexpected(NestingGuard::error());
  env_.emplace_back(q.variable, item, reader_);
  auto condition = expand(*q.condition);
  env_.pop_back();
  return condition;
}

// Only a bare variable can name a group; a member use of it, or no binding, gives nullptr.
const Group* BoundEvaluator::bound_group(const Expression& e) const {
  const auto* v = e.as<expr::Variable>();
  if (!v) return nullptr;
  auto use = resolve_use(v->name, false, env_.size(), [this](size_t i) { return env_[i].name(); });
  return use && !use->member ? env_[use->binding].group() : nullptr;
}

// The sources are tried in order: a bound group, then a record collection (only when the
// collection is not a bound value), then items resolved from the bound value or from the
// expression itself.
PolicyExpected<Source> BoundEvaluator::source_of(const Expression& collection) const {
  Source source;
  if ((source.group = bound_group(collection))) return source;
  std::optional<json::Value> bound;
  if (collection.kind() == ExprKind::Variable || collection.kind() == ExprKind::MemberAccess)
    bound = bound_value(collection);
  if (!bound && (source.records = RecordCollection::of(collection))) return source;
  auto items = bound ? resolve_collection(Expression::literal(std::move(*bound)), graph_)
                     : resolve_collection(collection, graph_);
  if (!items) return unexpected(std::move(items).error());
  source.items = std::move(*items);
  return source;
}

// Values follow outer_uses() order, one per use: the named member when the use has a key, else the
// whole item.
std::vector<json::Value> BoundEvaluator::outer_values(const CompiledCondition& compiled) const {
  std::vector<json::Value> values;
  for (const CompiledCondition::OuterUse& use : compiled.outer_uses()) {
    const Binding& b = env_[use.binding];
    values.push_back(use.key ? b.member(*use.key) : b.item());
  }
  return values;
}

const CompiledCondition* BoundEvaluator::compiled_for(const Expression& e, std::string_view variable) {
  return plan_.part(e, variable, env_);
}

BoundTest BoundEvaluator::bound_test(std::string_view variable, const Expression& part) {
  // An item passes only when the part expands to the literal true. A non-literal or non-boolean
  // result counts as false, not as an error.
  BoundTest each = [this, variable, &part](const ItemRef& item) -> PolicyExpected<bool> {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    EvaluationWork::walk(1);  // the part expanded under one binding
    env_.emplace_back(variable, item, reader_);
    auto expanded = expand(part);
    env_.pop_back();
    if (!expanded) return unexpected(std::move(expanded).error());
    return expanded->is_literal() && expanded->value.is_bool() && expanded->value.as_bool();
  };
  return by_reads(variable, part, std::move(each));
}

// The cache is keyed by part address and variable. A null result from ItemReads::of is stored as
// well, so of runs once per key either way.
const ItemReads* BoundEvaluator::reads_of(const Expression& part, std::string_view variable) {
  auto [it, inserted] = item_reads_.try_emplace(std::pair(&part, variable));
  if (inserted) it->second = ItemReads::of(part, variable);
  return it->second ? &*it->second : nullptr;
}

BoundValue BoundEvaluator::bound_value_of(std::string_view variable, const Expression& part) {
  return by_reads(variable, part, bound_value_each(variable, part));
}

BoundValue BoundEvaluator::bound_value_each(std::string_view variable, const Expression& part) {
  // direct_operand is tried first, and expand runs only when it succeeded without a value. The
  // binding is popped before either result is inspected. An expansion that stays non-literal gives
  // an empty optional.
  return [this, variable, &part](const ItemRef& item) -> PolicyExpected<std::optional<json::Value>> {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    EvaluationWork::walk(1);  // the part expanded under one binding
    env_.emplace_back(variable, item, reader_);
    auto direct = direct_operand(part);
    std::optional<PolicyExpected<Node>> expanded;
    if (direct && !*direct) expanded.emplace(expand(part));
    env_.pop_back();
    if (!direct) return unexpected(std::move(direct).error());
    if (*direct) return std::move(*direct);
    if (!*expanded) return unexpected(std::move(*expanded).error());
    if (!(*expanded)->is_literal()) return std::optional<json::Value>();
    return std::optional<json::Value>(std::move((*expanded)->value));
  };
}

}  // namespace mq::bound_walk
