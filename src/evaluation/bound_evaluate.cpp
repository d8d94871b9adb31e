#include "evaluation/bound_evaluate.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "evaluation/reference/aggregate.h"
#include "evaluation/aggregate_in_place.h"
#include "evaluation/bindings.h"
#include "evaluation/reference/collections.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/evaluation_plan.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/group_condition.h"
#include "policy/expression_text.h"
#include "evaluation/records.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/key_folds.h"
#include "evaluation/key_index.h"
#include "evaluation/reference/expand.h"
#include "evaluation/group_walk.h"
#include "evaluation/item_reads.h"
#include "evaluation/join_answer.h"
#include "evaluation/join_walk.h"
#include "evaluation/keyed_walk.h"
#include "policy/expression_children.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "support/dotted_name.h"

namespace mq {
namespace {

// Deeper expressions take the expanding path, whose walks need no native
// stack per level.
constexpr size_t kMaxBoundDepth = 64;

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
      : policy_(policy), graph_(graph), three_valued_(graph.use_three_valued_logic()), reader_(graph), plan_(graph) {}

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

  EvaluationPlan& plan() { return plan_; }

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
      if (is_under_dotted(*v, name))
        return b.member(std::string_view(*v).substr(name.size() + 1));
    }
    return std::nullopt;
  }

  // The items a walk over `source` meets.
  size_t items_in(const Source& source) const {
    if (source.group) return source.group->records.size() + source.group->items.size();
    if (!source.records) return source.items.size();
    if (!source.records->entity_type) return record_count(graph_, source.records->kind);
    size_t n = 0;
    source.records->each(graph_, [&](const RecordRef&) { return ++n, true; }, false);
    return n;
  }

  // The items a walk over `source` meets, into the work tallied.
  void tally(const Source& source) const {
    if (EvaluationWork* work = EvaluationWork::tallied()) work->walked += items_in(source);
  }

  // The records the expansion of `e` walks, into the work tallied: each
  // graph collection's records once for each item of the walks around it.
  void tally_expansion(const Expression& e) const {
    EvaluationWork* work = EvaluationWork::tallied();
    if (!work) return;
    constexpr uint64_t kMost = uint64_t{1} << 50;
    std::vector<std::pair<const Expression*, uint64_t>> nodes{{&e, 1}};
    while (!nodes.empty()) {
      auto [x, times] = nodes.back();
      nodes.pop_back();
      const Expression* collection = nullptr;
      if (const auto* q = x->as<expr::Quantifier>()) collection = q->collection.get();
      else if (const auto* a = x->as<expr::Aggregation>()) collection = a->collection.get();
      else if (const auto* c = x->as<expr::AggregationComprehension>()) collection = c->collection.get();
      else if (const auto* g = x->as<expr::GroupBy>()) collection = g->collection.get();
      uint64_t inside = times;
      if (collection)
        if (auto records = RecordCollection::of(*collection)) {
          const uint64_t n = items_in(Source{.records = std::move(records)});
          work->walked += times * n;
          inside = std::min(kMost, times * std::max<uint64_t>(n, 1));
        }
      for (const ExprPtr* child : detail::child_slots(*x))
        if (*child) nodes.emplace_back(child->get(), child->get() == collection ? times : inside);
    }
  }

  // Any other node: every binding substituted (an inner binding of a name
  // hides the outer ones), then expanded the usual way.
  PolicyExpected<Node> closed(const Expression& e) const {
    tally_expansion(e);
    std::optional<Expression> substituted;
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

  // An operand that is a literal, a use of a bound variable or an
  // aggregation walked in place, as the literal it expands to; none when
  // it is something else (the caller then expands the usual way), or the
  // operand's expansion error.
  PolicyExpected<std::optional<json::Value>> direct_operand(const Expression& e) {
    if (const auto* l = e.as<expr::Literal>()) return std::optional(l->value);
    if (e.kind() == ExprKind::Variable || e.kind() == ExprKind::MemberAccess) return bound_value(e);
    if (const auto* a = e.as<expr::Aggregation>()) return aggregate(*a);
    if (const auto* c = e.as<expr::AggregationComprehension>()) return comprehend(*c);
    return std::optional<json::Value>();
  }

  PolicyExpected<Node> fold(BinaryOp op, const json::Value& l, const json::Value& r) const {
    auto folded = fold_literals_or_null(op, l, r);
    if (!folded) return unexpected(std::move(folded).error());
    return Node::literal(std::move(*folded));
  }

  PolicyExpected<Node> expand_comparison(const Expression& e, const expr::Binary& b) {
    auto left = direct_operand(*b.left);
    if (!left) return unexpected(std::move(left).error());
    if (!*left) return closed(e);
    auto right = direct_operand(*b.right);
    if (!right) return unexpected(std::move(right).error());
    if (!*right) return closed(e);
    std::optional<json::Value>& l = *left;
    std::optional<json::Value>& r = *right;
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
  PolicyExpected<Node> expand_for(const expr::Quantifier& q, const ItemRef& item) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    env_.emplace_back(q.variable, item, reader_);
    auto condition = expand(*q.condition);
    env_.pop_back();
    return condition;
  }

  // The binding a use of a variable names, when it is a group's and the use
  // is the variable itself (not a member of it).
  const Group* bound_group(const Expression& e) const {
    const auto* v = e.as<expr::Variable>();
    if (!v) return nullptr;
    for (size_t i = 0; i < env_.size(); ++i) {
      if (hidden(i)) continue;
      std::string_view name = env_[i].name();
      if (v->name == name) return env_[i].group();
      if (is_under_dotted(v->name, name)) return nullptr;
    }
    return nullptr;
  }

  // The items of a collection expression, with bound variables in place.
  PolicyExpected<Source> source_of(const Expression& collection) const {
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

  template <class Visit>
  void visit(const Source& source, Visit&& visit, bool reads_records = true) const {
    source.each(graph_, visit, reads_records);
  }

  // Calls visit(item) for each item of the quantifier's collection; the
  // first error of the collection or of a visit ends the walk.
  template <class Visit>
  PolicyStatus each_item(const expr::Quantifier& q, Visit&& visit_item) {
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    PolicyStatus status;
    visit(*source, [&](const ItemRef& item) {
      status = visit_item(item);
      return bool(status);
    });
    return status;
  }

  // The values of a compiled program's uses of enclosing variables.
  std::vector<json::Value> outer_values(const CompiledCondition& compiled) const {
    std::vector<json::Value> values;
    for (const CompiledCondition::OuterUse& use : compiled.outer_uses()) {
      const Binding& b = env_[use.binding];
      values.push_back(use.key ? b.member(*use.key) : b.item());
    }
    return values;
  }

  // A filter, key, predicate or projection compiled once per evaluation
  // with `variable` bound to each item, or null when it cannot be.
  const CompiledCondition* compiled_for(const Expression& e, std::string_view variable) {
    return plan_.part(e, variable, env_);
  }

  // ------------------------------------------------ aggregations in place

  // A filter or predicate expanded with `variable` bound innermost to each
  // item, as substitution binds it after every enclosing variable: whether
  // it expands to exactly the literal true.
  // Items whose read members are alike share one answer (item_reads.h).
  BoundTest bound_test(std::string_view variable, const Expression& part) {
    BoundTest each = [this, variable, &part](const ItemRef& item) -> PolicyExpected<bool> {
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
      env_.emplace_back(variable, item, reader_);
      auto expanded = expand(part);
      env_.pop_back();
      if (!expanded) return unexpected(std::move(expanded).error());
      return expanded->is_literal() && expanded->value.is_bool() && expanded->value.as_bool();
    };
    return by_reads(variable, part, std::move(each));
  }

  // `each` answered once for each distinct value of the members `part`
  // reads of the item bound to `variable`; `each` itself when it reads the
  // whole item.
  template <class Answer>
  std::function<Answer(const ItemRef&)> by_reads(std::string_view variable, const Expression& part,
                                                 std::function<Answer(const ItemRef&)> each) {
    const ItemReads* reads = reads_of(part, variable);
    if (!reads) return each;
    auto answers = std::make_shared<DistinctItems<Answer>>(*reads, reader_, variable);
    return [answers, each = std::move(each)](const ItemRef& item) -> Answer {
      if (const Answer* kept = answers->find(item)) return *kept;
      return answers->put(each(item));
    };
  }

  // What `part` reads of the item bound to `variable`, worked out once per
  // evaluation; null when it reads the whole item.
  const ItemReads* reads_of(const Expression& part, std::string_view variable) {
    auto [it, inserted] = item_reads_.try_emplace(std::pair(&part, variable));
    if (inserted) it->second = ItemReads::of(part, variable);
    return it->second ? &*it->second : nullptr;
  }

  // A projection expanded with `variable` bound innermost to each item:
  // the literal it expands to (an aggregation inside walked as an operand
  // is), none when it is no literal.
  BoundValue bound_value_of(std::string_view variable, const Expression& part) {
    BoundValue each = [this, variable, &part](const ItemRef& item) -> PolicyExpected<std::optional<json::Value>> {
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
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
    return by_reads(variable, part, std::move(each));
  }

  // A simple aggregation over its items where they are; none when its
  // filter is not compiled or an enclosing variable has the filter's item
  // name (substitution gives such uses to the enclosing variable).
  PolicyExpected<std::optional<json::Value>> aggregate(const expr::Aggregation& a) {
    using Result = std::optional<json::Value>;
    if (const Group* group = bound_group(*a.collection); group && group->plan) {
      if (auto index = group->plan->index_of(a)) {
        auto value = group->folder->result(group->folded, *index);
        if (!value) return unexpected(std::move(value).error());
        return Result(std::move(*value));
      }
    }
    const EvaluationPlan::AggregationChoice& choice = plan_.aggregation(a, env_);
    if (choice.way == Way::Keyed) return aggregate_keyed(a, choice);
    if (choice.way == Way::Once) return aggregate_once(a);
    if (choice.way != Way::InPlace && choice.way != Way::Bound) return Result();
    const CompiledCondition* filter = choice.filter;
    auto source = source_of(*a.collection);
    if (!source) return unexpected(std::move(source).error());
    std::optional<CompiledCondition::Walker> walker;
    if (filter) walker.emplace(*filter, policy_, graph_, outer_values(*filter), source->record_kind());
    BoundTest bound;
    if (choice.way == Way::Bound) bound = bound_test(choice.item_name, *a.filter);

    tally(*source);
    auto value = aggregate_in_place(a, *source, filter, walker ? &*walker : nullptr, reader_,
                                    choice.way == Way::Bound ? &bound : nullptr);
    if (!value) return unexpected(std::move(value).error());
    return Result(std::move(*value));
  }

  // An aggregation whose filter holds a key test among conjuncts: the
  // records the filter keeps, found by key and class, aggregated.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> aggregate_keyed(
      const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice) {
    using Result = std::optional<json::Value>;
    Group kept;
    const bool counts = a.function == AggregateFunction::Count;
    if (!counts && a.field) {
      // Integers folded by key and class, where the records hold no other values.
      KeptParts parts;
      const KeyedRecords* records = nullptr;
      auto outcome = decide_keyed(&a, choice.item_name, *choice.keyed, Quantifier::ExistsUnique, nullptr, &parts,
                                  &records);
      if (!outcome) return unexpected(std::move(outcome).error());
      if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
      if (records) {
        auto [it, inserted] = key_folds_.try_emplace(std::pair(records, *a.field));
        if (inserted) it->second = KeyFolds::build(*records, reader_, *a.field);
        if (it->second) {
          DecimalFold fold(a.function);
          it->second->fold(*records, parts, fold);
          auto value = simple_aggregation_result(a.function, true, 0, fold);
          if (!value) return unexpected(std::move(value).error());
          return Result(std::move(*value));
        }
      }
    }
    auto outcome = decide_keyed(&a, choice.item_name, *choice.keyed, Quantifier::ExistsUnique,
                                counts ? nullptr : &kept.records);
    if (!outcome) return unexpected(std::move(outcome).error());
    if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
    if (counts) return Result(json::Value(static_cast<uint64_t>(outcome->true_literals)));
    const Source kept_source{.group = &kept};
    tally(kept_source);
    auto value = aggregate_in_place(a, kept_source, nullptr, nullptr, reader_);
    if (!value) return unexpected(std::move(value).error());
    return Result(std::move(*value));
  }

  // An aggregation whose filter reads none of its items: the filter
  // expanded once for these bindings (as for each item, when there is
  // one), the aggregation over all its records or none of them decided
  // once for the evaluation.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> aggregate_once(const expr::Aggregation& a) {
    using Result = std::optional<json::Value>;
    const std::optional<RecordCollection> records = RecordCollection::of(*a.collection);
    bool any = false;
    records->each(graph_, [&](const RecordRef&) { return !(any = true); }, false);
    bool all = false;
    if (any) {
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
      auto filter = expand(*a.filter);
      if (!filter) return unexpected(std::move(filter).error());
      all = filter->is_literal() && filter->value.is_bool() && filter->value.as_bool();
    }
    auto [it, inserted] = whole_aggregations_.try_emplace(std::pair(&a, all), json::Value());
    if (inserted) {
      const Group none;
      const Source source = all ? Source{.records = records} : Source{.group = &none};
      tally(source);
      it->second = aggregate_in_place(a, source, nullptr, nullptr, reader_);
    }
    if (!it->second) return unexpected(it->second.error());
    return Result(*it->second);
  }

  // A comprehension over its items where they are, each value folded as
  // it arrives (converted into the target unit, when there is one); none
  // when its predicate or projection is not compiled.
  PolicyExpected<std::optional<json::Value>> comprehend(const expr::AggregationComprehension& c) {
    using Result = std::optional<json::Value>;
    const EvaluationPlan::ComprehensionChoice& choice = plan_.comprehension(c, env_);
    if (choice.way == Way::Keyed) return comprehend_keyed(c, choice);
    if (choice.way != Way::InPlace && choice.way != Way::Bound) return Result();
    const CompiledCondition* predicate = choice.predicate;
    const CompiledCondition* projection = choice.projection;
    auto source = source_of(*c.collection);
    if (!source) return unexpected(std::move(source).error());
    std::optional<CompiledCondition::Walker> selects;
    if (predicate) selects.emplace(*predicate, policy_, graph_, outer_values(*predicate), source->record_kind());
    std::optional<CompiledCondition::Walker> projects;
    if (projection)
      projects.emplace(*projection, policy_, graph_, outer_values(*projection), source->record_kind());
    BoundTest bound;
    if (!predicate) bound = bound_test(c.variable, *c.predicate);
    BoundValue bound_projection;
    if (!projection) bound_projection = bound_value_of(c.variable, *c.projection);
    tally(*source);
    auto value = comprehend_in_place(c, *source, selects ? &*selects : nullptr, projects ? &*projects : nullptr,
                                     reader_, predicate ? nullptr : &bound,
                                     projection ? nullptr : &bound_projection);
    if (!value) return unexpected(std::move(value).error());
    return Result(std::move(*value));
  }

  // A comprehension whose predicate holds a key test among other parts:
  // the records it selects found by key and class, then projected and
  // folded. Where a record's predicate fails to expand, the projections of
  // the records selected before it come first.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> comprehend_keyed(
      const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice) {
    using Result = std::optional<json::Value>;
    Group kept;
    auto outcome = decide_keyed(&c, c.variable, *choice.keyed, Quantifier::ExistsUnique, &kept.records);
    if (!outcome) return unexpected(std::move(outcome).error());
    const Source selected{.group = &kept};
    std::optional<CompiledCondition::Walker> projects;
    if (choice.projection)
      projects.emplace(*choice.projection, policy_, graph_, outer_values(*choice.projection), selected.record_kind());
    BoundValue bound_projection;
    if (!choice.projection) bound_projection = bound_value_of(c.variable, *c.projection);
    tally(selected);
    const bool failed = bool(outcome->expansion_error);
    auto value = comprehend_in_place(c, selected, nullptr, projects ? &*projects : nullptr, reader_, nullptr,
                                     choice.projection ? nullptr : &bound_projection, failed);
    if (!value) return unexpected(std::move(value).error());
    if (failed) return unexpected(std::move(*outcome->expansion_error));
    return Result(std::move(*value));
  }

  // The folder of a grouping's aggregations for a walk over `source`, when
  // its condition uses the variable only through aggregations that fold
  // and each of them would be walked in place (its filter compiles, no
  // binding takes its item name); none otherwise.
  std::optional<GroupFolder> group_folder(const expr::GroupBy& g, const Source& source) {
    const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
    if (!folds) return std::nullopt;
    const GroupFoldPlan& plan = *folds;
    for (const Expression* operand : plan.bound_operands)
      if (!bound_value(*operand)) return std::nullopt;
    // The group's items are its variable's value, whose items are named as
    // those of any value; a binding of that name would take the filters' uses.
    if (g.variable == kValueItemName) return std::nullopt;
    for (const Binding& b : env_)
      if (b.name() == kValueItemName) return std::nullopt;
    std::vector<std::unique_ptr<CompiledCondition::Walker>> filters;
    for (const expr::Aggregation* a : plan.aggregations) {
      filters.emplace_back();
      if (!a->filter) continue;
      const CompiledCondition* filter = compiled_for(*a->filter, kValueItemName);
      if (!filter) return std::nullopt;
      filters.back() = std::make_unique<CompiledCondition::Walker>(*filter, policy_, graph_, outer_values(*filter),
                                                                   source.record_kind());
    }
    // The records walked: a graph collection's, or an enclosing group's.
    return std::optional<GroupFolder>(std::in_place, plan, std::move(filters), reader_, source.record_kind());
  }

  // A grouping over its items where they are: the items kept by the filter
  // are grouped by their key's text, groups in order of first appearance;
  // the outcome is whether every group's condition expands to the literal
  // true. None when the filter or key is not compiled.
  PolicyExpected<std::optional<bool>> group_by(const expr::GroupBy& g) {
    using Result = std::optional<bool>;
    const EvaluationPlan::GroupingChoice& choice = plan_.grouping(g, env_);
    if (choice.way != Way::InPlace && choice.way != Way::Bound && choice.way != Way::Keyed) return Result();
    const CompiledCondition* key = choice.key;
    const CompiledCondition* filter = choice.filter;
    auto source = source_of(*g.collection);
    if (!source) return unexpected(std::move(source).error());
    // A filter holding a quantifier: every item tested first, with the
    // group's variable bound (where a join inside is looked up), and the
    // items it keeps grouped.
    Group kept;
    if (choice.way == Way::Keyed) {
      auto outcome = decide_keyed(&g, g.variable, *choice.keyed, Quantifier::ExistsUnique, &kept.records);
      if (!outcome) return unexpected(std::move(outcome).error());
      if (outcome->expansion_error) return unexpected(std::move(*outcome->expansion_error));
    } else if (choice.way == Way::Bound) {
      tally(*source);
      BoundTest keeps_item = bound_test(g.variable, *g.filter);
      PolicyStatus status;
      visit(*source, [&](const ItemRef& item) {
        auto holds = keeps_item(item);
        if (!holds) status = unexpected(std::move(holds).error());
        else if (*holds) kept.add(item);
        return bool(status);
      });
      if (!status) return unexpected(std::move(status).error());
    }
    const Source kept_source{.group = &kept};
    const Source& walked = choice.way == Way::InPlace ? *source : kept_source;
    std::optional<CompiledCondition::Walker> keeps;
    if (filter) keeps.emplace(*filter, policy_, graph_, outer_values(*filter), walked.record_kind());
    CompiledCondition::Walker keys(*key, policy_, graph_, outer_values(*key), walked.record_kind());

    // Aggregations folded as the walk meets the items keep the groups empty.
    std::optional<GroupFolder> folder = group_folder(g, walked);
    tally(walked);
    auto grouped = group_in_place(g, walked, keeps ? &*keeps : nullptr, keys, folder ? &*folder : nullptr, reader_);
    if (!grouped) return unexpected(std::move(grouped).error());
    // A folded group is its folds.
    auto folded_group = [&](size_t i) {
      Group group;
      group.plan = &folder->plan();
      group.folder = &*folder;
      group.folded = i;
      return group;
    };
    if (folder && choice.condition && grouped->count > 0) {
      // The bound variables' values, read as each group's condition reads
      // them: with a group bound innermost.
      const Group first = folded_group(0);
      env_.emplace_back(g.variable, &first, reader_);
      const GroupCondition condition =
          choice.condition->with_values([this](const Expression& e) { return *bound_value(e); });
      env_.pop_back();
      // Every group's condition reaches the same depth.
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
      auto holds = condition.every_group(*folder, grouped->count);
      if (!holds) return unexpected(std::move(holds).error());
      return Result(*holds);
    }
    for (size_t i = 0; i < grouped->count; ++i) {
      const Group folded = folder ? folded_group(i) : Group();
      const Group& group = folder ? folded : grouped->groups[i];
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
      env_.emplace_back(g.variable, &group, reader_);
      auto condition = expand(*g.condition);
      env_.pop_back();
      if (!condition) return unexpected(std::move(condition).error());
      if (!(condition->is_literal() && condition->value.is_bool() && condition->value.as_bool())) return Result(false);
    }
    return Result(true);
  }

  // The quantifier through its compiled condition: the same walk, counts
  // and fold as below, without expanding each item's condition.
  PolicyExpected<Node> expand_compiled(const expr::Quantifier& q, const CompiledCondition& compiled) {
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    if (source->group) {
      for (const RecordRef& r : source->group->records) source->items.push_back(reader_.whole(r));
      for (const json::Value* v : source->group->items) source->items.push_back(*v);
    }
    const std::vector<json::Value> outer = outer_values(compiled);
    return quantified(q, source->records
                             ? compiled.fold_records(policy_, graph_, q.quantifier, *source->records, outer)
                             : compiled.fold_items(policy_, graph_, q.quantifier, source->items, outer));
  }

  // What a quantifier expands to, from its items' folded outcome: the
  // literal ExistsUnique counts, the literal of an empty chain, or the
  // chain's evaluated outcome.
  static PolicyExpected<Node> quantified(const expr::Quantifier& q, QuantifierOutcome folded) {
    if (folded.expansion_error) return unexpected(std::move(*folded.expansion_error));
    if (q.quantifier == Quantifier::ExistsUnique) return Node::literal(json::Value(folded.true_literals == 1));
    if (folded.count == 0) return Node::literal(json::Value(q.quantifier == Quantifier::ForAll));
    Node n{Node::Kind::Chain};
    n.chain.emplace(std::move(folded.value));
    return n;
  }

  // One item's expanded condition into the fold, evaluated when its
  // outcome is wanted.
  void fold_condition(QuantifierFold& fold, const Node& condition) {
    fold.add_item(condition.is_literal() && condition.value.is_bool() && condition.value.as_bool());
    if (!fold.wants_value()) return;
    auto v = evaluate(condition);
    if (!v) fold.fail(std::move(v).error());
    else fold.add_value(*v);
  }

  // A quantifier joining its records to a graph collection, through the
  // join walk. Kept out of expand, whose large frame slows a walk inlined
  // there.
  [[gnu::noinline]] PolicyExpected<Node> expand_join(const expr::Quantifier& q, const JoinShape& join) {
    // The plan takes this way only for a graph collection no binding names.
    const std::optional<RecordCollection> records = RecordCollection::of(*q.collection);
    const KeyIndex& index = plan_.key_index(join.collection, join.inner_key);
    return quantified(q, join_walk(q.quantifier, join, *records, index, reader_, three_valued_));
  }

  // A quantifier testing a member of its records against a bound value:
  // one lookup of the value in the collection's index.
  PolicyExpected<Node> expand_lookup(const expr::Quantifier& q, const LookupShape& lookup) {
    const KeyIndex& index = plan_.key_index(lookup.collection, lookup.inner_key);
    // Expanding an item's condition would go one level deeper.
    if (index.size() > 0) {
      NestingGuard guard;
      if (!guard) return unexpected(NestingGuard::error());
    }
    const Binding& b = env_[lookup.binding];
    const json::Value value = lookup.key ? b.member(*lookup.key) : b.item();
    EvaluationWork* work = EvaluationWork::tallied();
    if (work) ++work->looked_up;
    uint64_t compared = 0;
    const KeyValue found = index.find(value, compared);
    if (work) work->compared += compared;
    const JoinAnswer answer = join_answer(q.quantifier, lookup.equal, index.outcomes(found));
    if (answer.literal) return Node::literal(json::Value(answer.literal_true));
    Node n{Node::Kind::Chain};
    n.chain.emplace(answer.evaluated(three_valued_));
    return n;
  }

  // What a literal is to the evaluation of an expanded condition.
  PolicyExpected<TriState> literal_truth(const json::Value& v) {
    if (v.is_bool()) return from_bool(v.as_bool());
    return evaluate_closed(Expression::literal(v));
  }

  // What one conjunct of a condition expands to under the bindings, and
  // its outcome.
  Conjunct conjunct(const Expression& e) {
    Conjunct c;
    auto node = expand(e);
    if (!node) {
      c.failed = std::move(node).error();
      return c;
    }
    if (node->is_literal()) {
      c.value = literal_truth(node->value);
      c.literal = std::move(node->value);
      return c;
    }
    c.value = evaluate(*node);
    return c;
  }

  // A condition holding a key test among other conjuncts, with `variable`
  // bound to each record of its collection: the records kept by key and by
  // what their conjuncts on the item expand to, the conjuncts on the
  // bindings around expanded once for this value; `node` keeps the records
  // for the evaluation.
  PolicyExpected<QuantifierOutcome> decide_keyed(const void* node, std::string_view variable,
                                                 const KeyedShape& shape, Quantifier quantifier,
                                                 std::vector<RecordRef>* kept = nullptr,
                                                 KeptParts* parts = nullptr,
                                                 const KeyedRecords** decided_by = nullptr) {
    // An item's condition is expanded one level deeper.
    NestingGuard guard;
    const KeyedRecords* records = plan_.keyed_records(node, shape);
    if (!records) {
      if (!guard) {
        bool any = false;
        shape.collection.each(graph_, [&](const RecordRef&) { return !(any = true); }, false);
        if (any) return unexpected(NestingGuard::error());
        return QuantifierOutcome{};
      }
      const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
      records = &plan_.keep_keyed_records(
          node, KeyedRecords::build(index, shape, [&](const RecordRef& r, std::vector<Conjunct>& out) {
            env_.emplace_back(variable, r, reader_);
            for (const Expression* part : shape.inner) out.push_back(conjunct(*part));
            env_.pop_back();
          }));
    }
    if (records->size() == 0) return QuantifierOutcome{};
    if (!guard) return unexpected(NestingGuard::error());
    json::Value value;
    {
      const Binding& b = env_[shape.key.value.binding];
      value = shape.key.value.member ? b.member(*shape.key.value.member) : b.item();
    }
    // Bound as an item's condition is, so that the plan's choices inside
    // are those made under the same names.
    std::vector<Conjunct> outer;
    if (!shape.outer.empty()) {
      env_.emplace_back(variable, records->record(0), reader_);
      for (const Expression* part : shape.outer) outer.push_back(conjunct(*part));
      env_.pop_back();
    }
    if (decided_by) *decided_by = records;
    return records->decide(quantifier, shape, value, outer, truth_, kept, parts);
  }

  [[gnu::noinline]] PolicyExpected<Node> expand_keyed(const expr::Quantifier& q, const KeyedShape& shape) {
    auto outcome = decide_keyed(&q, q.variable, shape, q.quantifier);
    if (!outcome) return unexpected(std::move(outcome).error());
    return quantified(q, std::move(*outcome));
  }

  // A quantifier whose condition reads its item only through members:
  // the items walked and folded in order as below, the condition expanded
  // and evaluated once for each distinct value of those members (an
  // expansion error ends the walk at its first item).
  [[gnu::noinline]] PolicyExpected<Node> expand_distinct(const expr::Quantifier& q) {
    const ItemReads* reads = reads_of(*q.condition, q.variable);
    struct Decided {
      bool true_literal = false;
      std::optional<PolicyExpected<TriState>> value;  // when the fold wanted it
    };
    DistinctItems<Decided> decided(*reads, reader_, q.variable);
    QuantifierFold fold(q.quantifier);
    auto walked = each_item(q, [&](const ItemRef& item) -> PolicyStatus {
      const Decided* d = decided.find(item);
      if (!d) {
        auto condition = expand_for(q, item);
        if (!condition) return unexpected(std::move(condition).error());
        Decided mine;
        mine.true_literal = condition->is_literal() && condition->value.is_bool() && condition->value.as_bool();
        // A fold that no longer wants values never wants them again.
        if (fold.wants_value()) mine.value = evaluate(*condition);
        d = &decided.put(std::move(mine));
      }
      fold_decided(fold, *d);
      return {};
    });
    if (!walked) return unexpected(std::move(walked).error());
    return quantified(q, fold.finish());
  }

  template <class Decided>
  static void fold_decided(QuantifierFold& fold, const Decided& d) {
    fold.add_item(d.true_literal);
    if (!fold.wants_value()) return;
    if (!*d.value) fold.fail(d.value->error());
    else fold.add_value(**d.value);
  }

  PolicyExpected<Node> expand_quantifier(const expr::Quantifier& q) {
    const EvaluationPlan::QuantifierChoice& choice = plan_.quantifier(q, env_);
    switch (choice.way) {
      case Way::Compiled: return expand_compiled(q, *choice.compiled);
      case Way::Join: return expand_join(q, *choice.join);
      case Way::Lookup: return expand_lookup(q, *choice.lookup);
      case Way::Keyed: return expand_keyed(q, *choice.keyed);
      case Way::Distinct: return expand_distinct(q);
      default: break;
    }
    // Every item is expanded, since an expansion error anywhere is what is
    // reported; the first evaluation error ends only the fold.
    QuantifierFold fold(q.quantifier);
    auto walked = each_item(q, [&](const ItemRef& item) -> PolicyStatus {
      auto condition = expand_for(q, item);
      if (!condition) return unexpected(std::move(condition).error());
      fold_condition(fold, *condition);
      return {};
    });
    if (!walked) return unexpected(std::move(walked).error());
    return quantified(q, fold.finish());
  }

  const Policy& policy_;
  const Graph& graph_;
  const bool three_valued_;
  RecordReader reader_;
  std::vector<Binding> env_;
  EvaluationPlan plan_;
  const LiteralTruth truth_ = [this](const json::Value& v) { return literal_truth(v); };
  std::map<std::pair<const Expression*, std::string_view>, std::optional<ItemReads>> item_reads_;
  // The folds of a keyed walk's records by member, where they fold.
  std::map<std::pair<const KeyedRecords*, std::string>, std::optional<KeyFolds>> key_folds_;
  // Aggregations over all of their records (true) or none, with no filter.
  std::map<std::pair<const expr::Aggregation*, bool>, PolicyExpected<json::Value>> whole_aggregations_;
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
                                                const Graph& graph,
                                                std::vector<std::pair<std::string, std::string>>* routes) {
  BoundEvaluator evaluator(policy, graph);
  if (routes) evaluator.plan().trace();
  std::optional<PolicyExpected<Node>> expanded;
  {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    expanded.emplace(evaluator.expand(expression));
  }
  if (routes)
    for (const auto& [node, way] : evaluator.plan().routes()) routes->emplace_back(node, way);
  if (!*expanded) return unexpected(std::move(*expanded).error());
  return evaluator.evaluate(**expanded);
}

}  // namespace mq
