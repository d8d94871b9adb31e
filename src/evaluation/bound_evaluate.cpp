#include "evaluation/bound_evaluate.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unordered_map>

#include "graph/graph.h"
#include "evaluation/aggregate.h"
#include "evaluation/bindings.h"
#include "evaluation/collections.h"
#include "evaluation/column_aggregate.h"
#include "evaluation/column_filter.h"
#include "evaluation/column_selection.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/contribution_fold.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/group_condition.h"
#include "policy/expression_text.h"
#include "evaluation/records.h"
#include "evaluation/key_column.h"
#include "evaluation/quantity_column.h"
#include "evaluation/record_index.h"
#include "evaluation/window_column.h"
#include "evaluation/expand.h"
#include "policy/expression_children.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"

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

// Group keys are looked up by their text without building a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

class BoundEvaluator {
 public:
  BoundEvaluator(const Policy& policy, const Graph& graph)
      : policy_(policy), graph_(graph), three_valued_(graph.use_three_valued_logic()), reader_(graph) {}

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
    if (l.is_null() || r.is_null()) return Node::literal(json::Value());
    auto folded = fold_literal_values(op, l, r);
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
  template <class Item>
  PolicyExpected<Node> expand_for(const expr::Quantifier& q, Item item) {
    NestingGuard guard;
    if (!guard) return unexpected(NestingGuard::error());
    env_.emplace_back(q.variable, item, reader_);
    auto condition = expand(*q.condition);
    env_.pop_back();
    return condition;
  }

  // The name a simple aggregation's filter gives its item. A collection
  // named by a bound variable is, once substituted, that variable's value,
  // whose items are named as those of any value.
  std::string_view item_name_of(const Expression& collection) const {
    if (const auto* v = collection.as<expr::Variable>())
      for (const Binding& b : env_)
        if (b.name() == v->name) return kValueItemName;
    return implicit_item_name(collection);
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
      if (v->name.size() > name.size() && v->name.starts_with(name) && v->name[name.size()] == '.') return nullptr;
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

  // Calls visit(item) for each item in order, item a RecordRef or a JSON
  // value, while it returns true.
  template <class Visit>
  void visit(const Source& source, Visit&& visit, bool reads_records = true) const {
    if (source.records) {
      source.records->each(graph_, visit, reads_records);
      return;
    }
    if (source.group) {
      for (const RecordRef& r : source.group->records)
        if (!visit(r)) return;
      for (const json::Value* v : source.group->items)
        if (!visit(*v)) return;
      return;
    }
    for (const json::Value& item : source.items)
      if (!visit(item)) return;
  }

  // Calls visit(item) for each item of the quantifier's collection; the
  // first error of the collection or of a visit ends the walk.
  template <class Visit>
  PolicyStatus each_item(const expr::Quantifier& q, Visit&& visit_item) {
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    PolicyStatus status;
    visit(*source, [&](const auto& item) {
      if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>) status = visit_item(item);
      else status = visit_item(&item);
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

  std::vector<std::string_view> bound_names() const {
    std::vector<std::string_view> names;
    for (const Binding& b : env_) names.push_back(b.name());
    return names;
  }
  // Whether `names` are the bound names, innermost last: a compiled part is
  // reused under them, so this runs once per item of an enclosing walk and
  // builds nothing.
  bool bound_names_are(const std::vector<std::string_view>& names) const {
    if (names.size() != env_.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] != env_[i].name()) return false;
    return true;
  }

  // A filter, key, predicate or projection compiled once per evaluation
  // with `variable` bound to each item, or null when it cannot be.
  const CompiledCondition* compiled_for(const Expression& e, std::string_view variable) {
    auto [it, inserted] = compiled_parts_.try_emplace(std::pair(&e, variable));
    Compiled& entry = it->second;
    if (inserted || !bound_names_are(entry.outer)) {
      entry.outer = bound_names();
      auto c = CompiledCondition::compile(variable, e, entry.outer);
      entry.condition = c ? std::make_unique<CompiledCondition>(std::move(*c)) : nullptr;
    }
    return entry.condition.get();
  }

  // ------------------------------------------------ aggregations in place

  // The item's expansion as a literal's value; none, with `error` set, when
  // it fails or is no literal (then the error is of `not_literal`).
  template <class Item>
  static std::optional<json::Value> literal_of(CompiledCondition::Walker& expression, const Item& item,
                                               PolicyError::Kind not_literal, std::optional<PolicyError>& error) {
    auto value = expression.value(item);
    if (!value) {
      error = std::move(value).error();
      return std::nullopt;
    }
    if (!*value) error = PolicyError{not_literal};
    return std::move(*value);
  }

  // Whether the item's filter expands to the literal true (every item
  // passes without a filter); none, with `error` set, when it fails.
  template <class Item>
  static std::optional<bool> passes(CompiledCondition::Walker* filter, const Item& item,
                                    std::optional<PolicyError>& error) {
    if (!filter) return true;
    auto holds = filter->holds(item);
    if (!holds) {
      error = std::move(holds).error();
      return std::nullopt;
    }
    return *holds;
  }

  // A simple aggregation over its items where they are; none when its
  // filter is not compiled or an enclosing variable has the filter's item
  // name (substitution gives such uses to the enclosing variable).
  PolicyExpected<std::optional<json::Value>> aggregate(const expr::Aggregation& a) {
    using Result = std::optional<json::Value>;
    if (const Group* group = bound_group(*a.collection); group && group->plan) {
      if (auto index = group->plan->index_of(a)) {
        auto value = group->folds[*index].result(a);
        if (!value) return unexpected(std::move(value).error());
        return Result(std::move(*value));
      }
    }
    const std::string_view name = item_name_of(*a.collection);
    for (const Binding& b : env_)
      if (b.name() == name) return Result();
    const CompiledCondition* filter = nullptr;
    if (a.filter && !(filter = compiled_for(*a.filter, name))) return Result();
    auto source = source_of(*a.collection);
    if (!source) return unexpected(std::move(source).error());
    std::optional<CompiledCondition::Walker> walker;
    if (filter) walker.emplace(*filter, policy_, graph_, outer_values(*filter), source->kind());

    const bool reads = a.function != AggregateFunction::Count && a.field;
    const RecordField field = reads ? record_field(source->kind(), *a.field) : RecordField::Absent;
    // Counting every record of a whole collection reads none of them.
    if (!walker && a.function == AggregateFunction::Count && source->records && !source->records->entity_type)
      return Result(json::Value(static_cast<uint64_t>(record_count(graph_, source->records->kind))));
    if (!walker && a.function == AggregateFunction::Count && source->group)
      return Result(json::Value(static_cast<uint64_t>(source->group->records.size() + source->group->items.size())));
    if (source->records && (!walker || walker->column_filter())) {
      auto value = aggregate_by_columns(a.function, a.field, *source->records, walker ? &*walker : nullptr, reader_);
      if (!value) return unexpected(std::move(value).error());
      return Result(std::move(*value));
    }
    const bool reads_records = (filter && !(source->kind() == RecordKind::Flow && filter->reads_only_quantities())) ||
                               (reads && field != RecordField::Quantity);
    size_t kept = 0;
    DecimalFold fold(a.function);
    std::optional<PolicyError> error;
    visit(*source, [&](const auto& item) {
      auto pass = passes(walker ? &*walker : nullptr, item, error);
      if (!pass) return false;
      if (!*pass) return true;
      ++kept;
      if (!reads) return true;
      if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>) {
        add_record_field(fold, reader_, item, field, *a.field);
      } else {
        if (auto d = item_field_decimal(*a.field, item)) fold.add(*d);
      }
      return true;
    }, reads_records);
    if (error) return unexpected(std::move(*error));
    auto value = simple_aggregation_result(a.function, a.field.has_value(), kept, fold);
    if (!value) return unexpected(std::move(value).error());
    return Result(std::move(*value));
  }

  // A comprehension over its items where they are, each value folded as
  // it arrives (converted into the target unit, when there is one); none
  // when its predicate or projection is not compiled.
  PolicyExpected<std::optional<json::Value>> comprehend(const expr::AggregationComprehension& c) {
    using Result = std::optional<json::Value>;
    const CompiledCondition* predicate = compiled_for(*c.predicate, c.variable);
    const CompiledCondition* projection = predicate ? compiled_for(*c.projection, c.variable) : nullptr;
    if (!projection) return Result();
    auto source = source_of(*c.collection);
    if (!source) return unexpected(std::move(source).error());
    std::optional<DateTime> cutoff;
    if (c.window) {
      auto from = window_cutoff(*c.window);
      if (!from) return unexpected(std::move(from).error());
      cutoff = *from;
    }
    CompiledCondition::Walker selects(*predicate, policy_, graph_, outer_values(*predicate), source->kind());
    CompiledCondition::Walker projects(*projection, policy_, graph_, outer_values(*projection), source->kind());
    // Records' stamps are read from the graph's column of instants.
    std::shared_ptr<const InstantColumn> instants;
    if (cutoff && source->visits_records()) instants = record_instants(reader_, source->kind());

    const bool counts = c.function == AggregateFunction::Count;
    const auto* projected_member = c.projection->as<expr::MemberAccess>();
    if (projected_member && projected_member->object != c.variable) projected_member = nullptr;
    const RecordField projected_field =
        projected_member ? record_field(source->kind(), projected_member->member) : RecordField::Absent;
    // An attribute's quantities, read once for the graph rather than per item.
    std::shared_ptr<const AttributeQuantityColumn> quantities;
    if (c.target_unit && !counts && projected_field == RecordField::Attribute &&
        source->visits_records())
      quantities = record_quantities(reader_, source->kind(), projected_member->member);
    // A flow's quantity, or without a target unit an integer attribute,
    // projected from a record is read from the graph's column.
    const double* quantity_column = nullptr;
    std::shared_ptr<const NumberColumn> number_column;
    if (source->records && projected_field == RecordField::Quantity)
      quantity_column = graph_.flow_quantities().data();
    if (!c.target_unit && source->records && projected_field == RecordField::Attribute && !counts)
      number_column = attribute_number_column(reader_, source->kind(), projected_member->member);
    size_t contributed = 0;
    ContributionFold fold(c.function, c.target_unit.get());
    std::optional<PolicyError> error;
    // The item's projection into the fold; false, with `error` set, when it
    // fails. Past a value that cannot be read only the walk's own errors
    // matter, so the values are no longer read.
    auto contribute = [&](const auto& item) {
      if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>) {
        if (quantity_column || (number_column && number_column->is_number[item.position] == NumberColumn::kInteger)) {
          ++contributed;
          if (counts || !fold.readable()) return true;
          if (number_column) fold.add_integer(static_cast<int64_t>(number_column->values[item.position]));
          else fold.add_number(quantity_column[item.position]);
          return true;
        }
        // A member the record keeps is projected where it is.
        if (c.target_unit && projected_member) {
          if (quantities && quantities->held_plain(item.position)) {
            ++contributed;
            if (counts || !fold.readable()) return true;
            fold.add_held(*quantities, item.position);
            return true;
          }
          if (const json::Value* stored = reader_.stored(item, projected_field, projected_member->member)) {
            ++contributed;
            if (!counts) fold.add(*stored);
            return true;
          }
        }
      }
      auto value = literal_of(projects, item, PolicyError::Kind::ProjectionNotLiteral, error);
      if (!value) return false;
      ++contributed;
      if (!counts) fold.add(*value);
      return true;
    };
    if (source->records && selects.column_filter()) {
      auto walked = each_selected_record(graph_, *source->records, instants.get(), cutoff, selects,
                                         [&](const RecordRef& r) { return contribute(r); });
      if (!walked) error = std::move(walked).error();
    } else {
      visit(*source, [&](const auto& item) {
        if (cutoff) {
          bool inside;
          if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>)
            inside = instants->inside(item.position, *cutoff);
          else
            inside = inside_window(item, *cutoff);
          if (!inside) return true;
        }
        auto pass = passes(&selects, item, error);
        if (!pass) return false;
        if (!*pass) return true;
        return contribute(item);
      });
    }
    if (error) return unexpected(std::move(*error));
    if (counts) return Result(json::Value(static_cast<uint64_t>(contributed)));
    auto value = fold.result();
    if (!value) return unexpected(std::move(value).error());
    return Result(std::move(*value));
  }

  // The folder of a grouping's aggregations for a walk over `source`, when
  // its condition uses the variable only through aggregations that fold
  // and each of them would be walked in place (its filter compiles, no
  // binding takes its item name); none otherwise.
  std::optional<GroupFolder> group_folder(const expr::GroupBy& g, const Source& source) {
    auto [it, inserted] = group_plans_.try_emplace(&g);
    if (inserted) it->second = plan_group_folds(g);
    if (!it->second) return std::nullopt;
    const GroupFoldPlan& plan = *it->second;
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
                                                                   source.kind());
    }
    // The records walked: a graph collection's, or an enclosing group's.
    std::optional<RecordKind> kind;
    if (source.visits_records()) kind = source.kind();
    return std::optional<GroupFolder>(std::in_place, plan, std::move(filters), reader_, kind);
  }

  // A grouping's walk over records whose keys are numbered in `column`,
  // the grouping's filter (`keeps`, may be null) and the folder's filters
  // decided from the graph's columns a block at a time: a record is read
  // only where a column leaves it undecided. `group_of(number)` gives the
  // group of a key number, making it on first sight. The grouping filter's
  // first error ends the walk.
  template <class GroupOf>
  PolicyStatus fold_by_columns(const RecordCollection& records, const KeyColumn& column,
                               CompiledCondition::Walker* keeps, GroupFolder& folder, GroupOf&& group_of) const {
    ColumnFilter* kept_by = keeps ? keeps->column_filter() : nullptr;
    // A filter that expands to no literal holds for no record it decides.
    const uint8_t decided_holds = keeps && !keeps->literal() ? 0 : 1;
    const std::vector<uint32_t>& numbers = column.keys;
    uint16_t index[ColumnFilter::kBlock];
    uint32_t block[ColumnFilter::kBlock];
    std::optional<PolicyError> error;
    for (size_t start = 0; start < numbers.size(); start += ColumnFilter::kBlock) {
      const size_t len = std::min(ColumnFilter::kBlock, numbers.size() - start);
      const uint8_t* answers = kept_by ? kept_by->decide(start, len) : nullptr;
      size_t kept = 0;
      for (size_t i = 0; i < len; ++i) {
        const uint8_t answer = answers ? answers[i] : 1;
        if (answer != ColumnFilter::kUndecided && !(answer & decided_holds)) continue;
        if (records.entity_type || answer == ColumnFilter::kUndecided) {
          const RecordRef r = record_at(graph_, records.kind, start + i);
          if (!records.contains(r)) continue;
          if (answer == ColumnFilter::kUndecided) {
            auto pass = passes(keeps, r, error);
            if (!pass) return unexpected(std::move(*error));
            if (!*pass) continue;
          }
        }
        index[kept] = static_cast<uint16_t>(i);
        block[kept++] = group_of(numbers[start + i]);
      }
      folder.add_block(start, len, index, block, kept);
    }
    return {};
  }

  // A grouping over its items where they are: the items kept by the filter
  // are grouped by their key's text, groups in order of first appearance;
  // the outcome is whether every group's condition expands to the literal
  // true. None when the filter or key is not compiled.
  PolicyExpected<std::optional<bool>> group_by(const expr::GroupBy& g) {
    using Result = std::optional<bool>;
    const CompiledCondition* key = compiled_for(*g.key, g.variable);
    if (!key) return Result();
    const CompiledCondition* filter = nullptr;
    if (g.filter && !(filter = compiled_for(*g.filter, g.variable))) return Result();
    auto source = source_of(*g.collection);
    if (!source) return unexpected(std::move(source).error());
    std::optional<CompiledCondition::Walker> keeps;
    if (filter) keeps.emplace(*filter, policy_, graph_, outer_values(*filter), source->kind());
    CompiledCondition::Walker keys(*key, policy_, graph_, outer_values(*key), source->kind());

    std::vector<Group> groups;
    // Aggregations folded as the walk meets the items keep the groups empty.
    std::optional<GroupFolder> folder = group_folder(g, *source);
    // A grouping that folds keeps no items per group, only the folds.
    size_t group_count = 0;
    auto new_group = [&] {
      ++group_count;
      if (folder) folder->add_group();
      else groups.emplace_back();
    };
    auto add = [&](size_t group, const auto& item) {
      if (folder) folder->add(group, item);
      else if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>) groups[group].records.push_back(item);
      else groups[group].items.push_back(&item);
    };
    std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> group_of_key;
    // Keys that are identifiers of records are grouped by the identifier;
    // a member is an identifier for every record of a kind or for none, so
    // no text key can spell one of these.
    std::unordered_map<Uuid, size_t> group_of_id;
    std::optional<PolicyError> error;
    // A key that is a member of the item, over a graph collection whose
    // every record holds it as an identifier or a text, is read from the
    // graph's column of key numbers.
    std::shared_ptr<const KeyColumn> column;
    const auto* member = g.key->as<expr::MemberAccess>();
    if (source->records && member && member->object == g.variable) {
      column = record_keys(reader_, source->records->kind, member->member);
      if (!column->regular) column.reset();
    }
    std::vector<uint32_t> group_of_number(column ? column->distinct : 0, UINT32_MAX);
    // At most one group per distinct key: room for them all at once.
    if (column && folder) folder->reserve(column->distinct);
    // Keys from their column and filters decided from columns a block at a
    // time: the walk reads a record only where a column leaves it undecided.
    auto group_of = [&](uint32_t number) {
      uint32_t& group = group_of_number[number];
      if (group == UINT32_MAX) {
        group = static_cast<uint32_t>(group_count);
        new_group();
      }
      return group;
    };
    if (folder && column && (!keeps || keeps->column_filter()) && folder->filters_by_columns()) {
      auto walked = fold_by_columns(*source->records, *column, keeps ? &*keeps : nullptr, *folder, group_of);
      if (!walked) error = std::move(walked).error();
    } else {
      visit(*source, [&](const auto& item) {
        auto pass = passes(keeps ? &*keeps : nullptr, item, error);
        if (!pass) return false;
        if (!*pass) return true;
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, RecordRef>) {
          if (column) {
            add(group_of(column->keys[item.position]), item);
            return true;
          }
          if (const Uuid* id = keys.identifier(item)) {
            auto [it, inserted] = group_of_id.try_emplace(*id, group_count);
            if (inserted) new_group();
            add(it->second, item);
            return true;
          }
        }
        char buffer[36];
        std::string_view text;
        std::string owned;
        if (!keys.text(item, buffer, text)) {
          auto value = literal_of(keys, item, PolicyError::Kind::GroupKeyNotLiteral, error);
          if (!value) return false;
          auto named = group_key_text(*value);
          if (!named) {
            error = std::move(named).error();
            return false;
          }
          owned = std::move(*named);
          text = owned;
        }
        auto it = group_of_key.find(text);
        if (it == group_of_key.end()) {
          it = group_of_key.emplace(std::string(text), group_count).first;
          new_group();
        }
        add(it->second, item);
        return true;
      }, !column || keeps || (folder && folder->reads_records()));
    }
    if (error) return unexpected(std::move(*error));
    // A folded group is its folds.
    auto folded_group = [&](size_t i) {
      Group group;
      group.plan = &folder->plan();
      group.folds = folder->folds_of(i);
      return group;
    };
    if (folder && group_count > 0) {
      if (auto condition = group_condition(g, folded_group(0))) {
        // Every group's condition reaches the same depth.
        NestingGuard guard;
        if (!guard) return unexpected(NestingGuard::error());
        for (size_t i = 0; i < group_count; ++i) {
          if (const int t = condition->truth(folder->folds_of(i)); t >= 0) {
            if (t == 0) return Result(false);
            continue;
          }
          auto c = condition->expand(folder->folds_of(i));
          if (!c) return unexpected(std::move(c).error());
          if (!(*c && (*c)->is_bool() && (*c)->as_bool())) return Result(false);
        }
        return Result(true);
      }
    }
    for (size_t i = 0; i < group_count; ++i) {
      const Group folded = folder ? folded_group(i) : Group();
      const Group& group = folder ? folded : groups[i];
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

  // The grouping's condition over the groups' folds, when each of its
  // operands is a literal, a bound variable or a folded aggregation:
  // resolved with `group` bound, as each group's condition is.
  std::optional<GroupCondition> group_condition(const expr::GroupBy& g, const Group& group) {
    env_.emplace_back(g.variable, &group, reader_);
    GroupCondition::Scope scope{
        [this](const Expression& e) { return bound_value(e); },
        [this, &group](const expr::Aggregation& a) -> std::optional<size_t> {
          if (bound_group(*a.collection) != &group) return std::nullopt;
          return group.plan->index_of(a);
        }};
    auto condition = GroupCondition::compile(*g.condition, scope);
    env_.pop_back();
    return condition;
  }

  // The quantifier's condition compiled once per evaluation and names
  // bound around it (a shared subtree may be reached under other names),
  // or null when it cannot be.
  const CompiledCondition* compiled_for(const expr::Quantifier& q) {
    auto [it, inserted] = compiled_.try_emplace(&q);
    Compiled& entry = it->second;
    if (inserted || !bound_names_are(entry.outer)) {
      entry.outer = bound_names();
      auto c = CompiledCondition::compile(q, entry.outer);
      entry.condition = c ? std::make_unique<CompiledCondition>(std::move(*c)) : nullptr;
    }
    return entry.condition.get();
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
    auto folded = source->records ? compiled.fold_records(policy_, graph_, q.quantifier, *source->records, outer)
                                  : compiled.fold_items(policy_, graph_, q.quantifier, source->items, outer);
    if (folded.expansion_error) return unexpected(std::move(*folded.expansion_error));
    if (q.quantifier == Quantifier::ExistsUnique) return Node::literal(json::Value(folded.true_literals == 1));
    if (folded.count == 0) return Node::literal(json::Value(q.quantifier == Quantifier::ForAll));
    Node n{Node::Kind::Chain};
    n.chain.emplace(std::move(folded.value));
    return n;
  }

  // Whether a use of `name` as a collection names a bound variable (with
  // `inner` bound innermost), which substitution would put in its place.
  bool names_binding(std::string_view name, std::string_view inner) const {
    if (names_variable(name, inner)) return true;
    for (const Binding& b : env_)
      if (names_variable(name, b.name())) return true;
    return false;
  }

  // The index of a join's inner collection, built on first use in this
  // evaluation; null when its members are not all texts.
  const RecordIndex* join_index(const JoinShape& join) {
    auto [it, inserted] = join_indexes_.try_emplace(join.inner);
    if (inserted) it->second = RecordIndex::build(graph_, join.collection, join.inner_key);
    return it->second ? &*it->second : nullptr;
  }

  // A quantifier over records whose condition is a quantifier joining the
  // item to a graph collection by equality of members: each item whose
  // member is a text is decided by a lookup in the inner collection's
  // index, as the inner walk would decide it (every inner item's test
  // folds to true or false); any other item is expanded as usual. None when
  // the quantifier has another shape. Kept out of expand: inlined there,
  // its walk shares expand's large frame and runs measurably slower.
  [[gnu::noinline]] std::optional<PolicyExpected<Node>> expand_join(const expr::Quantifier& q) {
    auto join = JoinShape::of(q);
    if (!join) return std::nullopt;
    const auto* collection = join->inner->collection->as<expr::Variable>();
    if (!collection || names_binding(collection->name, q.variable)) return std::nullopt;
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    if (!source->records) return std::nullopt;
    const RecordIndex* index = join_index(*join);
    if (!index) return std::nullopt;

    const Quantifier inner = join->inner->quantifier;
    const RecordField outer_field = record_field(source->records->kind, join->outer_key);
    // The inner quantifier's outcome for one outer item, from how many inner
    // items its test holds for; whether that outcome is the literal true.
    auto decide = [&](size_t holds) {
      const size_t n = index->size();
      if (n == 0) return std::pair(inner == Quantifier::ForAll, inner == Quantifier::ForAll);
      if (inner == Quantifier::ExistsUnique) return std::pair(holds == 1, holds == 1);
      return std::pair(inner == Quantifier::ForAll ? holds == n : holds > 0, false);
    };
    auto lookup = [&](const RecordRef& r) -> std::optional<size_t> {
      size_t equal;
      if (const Uuid* id = reader_.uuid(r, outer_field)) {
        equal = index->count(*id);
      } else {
        char buffer[36];
        std::string_view text;
        if (!reader_.text(r, outer_field, join->outer_key, buffer, text)) return std::nullopt;
        equal = index->count(text);
      }
      return join->equal ? equal : index->size() - equal;
    };
    // Records whose members are the same identifier or text decide alike:
    // with the collection's key column (kept beside the graph) each distinct
    // key is looked up once, and the walk reads a number per record.
    const std::shared_ptr<const KeyColumn> keys = record_keys(reader_, source->records->kind, join->outer_key);
    const bool by_key = !keys->keys.empty();
    constexpr size_t kUnread = SIZE_MAX, kUndecided = SIZE_MAX - 1;
    std::vector<size_t> decided(by_key ? keys->distinct : 0, kUnread);
    auto decided_at = [&](const RecordRef& r) -> std::optional<size_t> {
      if (!by_key) return lookup(r);
      size_t& d = decided[keys->keys[r.position]];
      if (d == kUnread) d = lookup(r).value_or(kUndecided);
      if (d == kUndecided) return std::nullopt;
      return d;
    };

    const bool unique = q.quantifier == Quantifier::ExistsUnique;
    const bool for_all = q.quantifier == Quantifier::ForAll;
    size_t count = 0, true_literals = 0;
    PolicyExpected<TriState> acc = from_bool(for_all);
    std::optional<PolicyError> error;
    bool depth_checked = false;
    source->records->each(graph_, [&](const RecordRef& r) {
      std::optional<TriState> value;
      if (auto holds = decided_at(r)) {
        // The depth an expansion of this item's condition would reach: the
        // same for every item of the walk, so checked at the first.
        if (!depth_checked) {
          NestingGuard guard;
          if (!guard) {
            error = NestingGuard::error();
            return false;
          }
          depth_checked = true;
        }
        auto [truth, literal] = decide(*holds);
        true_literals += literal ? 1 : 0;
        value = from_bool(truth);
      } else {
        auto condition = expand_for(q, r);
        if (!condition) {
          error = std::move(condition).error();
          return false;
        }
        if (unique) {
          true_literals += condition->is_literal() && condition->value.is_bool() && condition->value.as_bool();
        } else if (acc) {
          auto v = evaluate(*condition);
          if (!v) acc = unexpected(std::move(v).error());
          else value = *v;
        }
      }
      ++count;
      if (!unique && acc && value) *acc = for_all ? kleene_and(*acc, *value) : kleene_or(*acc, *value);
      return true;
    }, !by_key && outer_field == RecordField::Attribute);
    if (error) return unexpected(std::move(*error));
    if (unique) return Node::literal(json::Value(true_literals == 1));
    if (count == 0) return Node::literal(json::Value(for_all));
    Node n{Node::Kind::Chain};
    n.chain.emplace(std::move(acc));
    return n;
  }

  PolicyExpected<Node> expand_quantifier(const expr::Quantifier& q) {
    if (const CompiledCondition* compiled = compiled_for(q)) return expand_compiled(q, *compiled);
    if (auto joined = expand_join(q)) return std::move(*joined);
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
  RecordReader reader_;
  std::vector<Binding> env_;
  struct Compiled {
    std::vector<std::string_view> outer;
    std::unique_ptr<CompiledCondition> condition;
  };
  std::map<const expr::Quantifier*, Compiled> compiled_;
  std::map<std::pair<const Expression*, std::string_view>, Compiled> compiled_parts_;
  std::map<const expr::Quantifier*, std::optional<RecordIndex>> join_indexes_;
  std::map<const expr::GroupBy*, std::optional<GroupFoldPlan>> group_plans_;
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
