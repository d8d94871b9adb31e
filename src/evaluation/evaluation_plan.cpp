#include "evaluation/evaluation_plan.h"

#include <type_traits>

#include "evaluation/reference/aggregate.h"
#include "evaluation/bound_names.h"
#include "evaluation/filter_key_groups.h"
#include "evaluation/item_reads.h"
#include "evaluation/key_pairs.h"
#include "policy/expression_children.h"

namespace mq {
namespace {

std::vector<std::string_view> names_of(const std::vector<Binding>& env) {
  std::vector<std::string_view> names;
  names.reserve(env.size());
  for (const Binding& b : env) names.push_back(b.name());
  return names;
}

// Whether `names` are the names `env` binds: a choice is reused under them,
// so this runs once per item of an enclosing walk and builds nothing.
bool same_names(const std::vector<std::string_view>& names, const std::vector<Binding>& env) {
  if (names.size() != env.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = env[i].name();
    // Most often the very name the list was made of.
    if (names[i].data() == name.data() && names[i].size() == name.size()) continue;
    if (names[i] != name) return false;
  }
  return true;
}

// Whether a use of `name` as a collection names one of the variables
// `outer` binds, which substitution would put in its place; the same with
// `inner` bound innermost.
bool names_binding(std::string_view name, const std::vector<std::string_view>& outer) { return captured(name, outer); }
bool names_binding(std::string_view name, std::string_view inner, const std::vector<std::string_view>& outer) {
  return mq::names_binding(name, inner) || captured(name, outer);
}

// Whether a use of a variable (or a member of one) names a binding among
// `names`, as the evaluator takes its value from the binding.
bool names_bound(const Expression& e, const std::vector<std::string_view>& names) {
  return bound_use(e, names).has_value();
}

// Whether a use of `collection` names the innermost binding of `names`
// itself (not a member of it).
bool names_innermost(const Expression& collection, const std::vector<std::string_view>& names) {
  if (!collection.as<expr::Variable>()) return false;
  auto use = bound_use(collection, names);
  return use && !use->member && use->binding + 1 == names.size();
}

// Whether `e` walks a collection anywhere (a quantifier, an aggregation, a
// comprehension or a grouping): a filter, predicate or projection that
// does is walked with its item bound, so that a join inside is looked up
// rather than walked again for each item.
bool holds_walk(const Expression& e) {
  std::vector<const Expression*> work{&e};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    switch (x->kind()) {
      case ExprKind::Quantifier:
      case ExprKind::Aggregation:
      case ExprKind::AggregationComprehension:
      case ExprKind::GroupBy: return true;
      default: break;
    }
    for (const ExprPtr* child : detail::child_slots(*x))
      if (*child) work.push_back(child->get());
  }
  return false;
}

// Whether a node whose parts are `parts` answers the same under every
// binding of `outer`: some name is bound around it, and no part mentions
// any (substitution then leaves it as it is). Its answer is then kept for
// the evaluation, where a walk around it would make it again per item.
bool mentions_none(const std::vector<const Expression*>& parts, const std::vector<std::string_view>& outer) {
  if (outer.empty()) return false;
  for (const Expression* part : parts)
    for (std::string_view name : outer)
      if (part && mentions(*part, name)) return false;
  return true;
}

// Whether `e` finds a record by a name it holds (`R.member` of a name no
// binding among `names` takes, a role or a pattern test): a condition that
// does finds it once for each distinct set of its item's read members,
// not once per item.
bool resolves_names(const Expression& e, const std::vector<std::string_view>& names) {
  std::vector<const Expression*> work{&e};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    if (x->kind() == ExprKind::MemberAccess && !names_bound(*x, names)) return true;
    if (const auto* b = x->as<expr::Binary>(); b && (b->op == BinaryOp::HasRole || b->op == BinaryOp::Matches))
      return true;
    for (const ExprPtr* child : detail::child_slots(*x))
      if (*child) work.push_back(child->get());
  }
  return false;
}

// Each aggregation a grouping folds, when every one with a filter filters
// its group's records by a key test against the names around
// (keyed_shape.h) or by a condition reading none of them (its `item`
// unnamed there, or taken by a binding around), and one does: the groups
// are then made once and each decided from what the key decision keeps of
// it. Empty otherwise.
// Whether a keyed filter keeps only records of the value's key, whatever
// the value: an `=` key test (under NOTs of its own, an even number around
// `=`) among conjuncts, with no OR above it and no NOT above an AND.
bool keeps_only_key(const KeyedShape& shape) {
  // Per operand on the stack: whether it holds the key test, whether it is
  // the test under NOTs alone, and how many NOTs the test is under.
  struct Operand {
    bool key = false;
    bool bare = false;
    unsigned negations = 0;
  };
  std::vector<Operand> stack;
  bool only = true;
  for (const KeyedShape::Step step : shape.steps) {
    switch (step) {
      case KeyedShape::Step::Key: stack.push_back({true, true, shape.key.negations}); break;
      case KeyedShape::Step::Inner:
      case KeyedShape::Step::Outer:
      case KeyedShape::Step::Both: stack.push_back({}); break;
      case KeyedShape::Step::Not:
        if (stack.back().key && stack.back().bare) ++stack.back().negations;
        else if (stack.back().key) only = false;
        break;
      case KeyedShape::Step::And:
      case KeyedShape::Step::Or: {
        Operand right = stack.back();
        stack.pop_back();
        Operand& left = stack.back();
        if (right.key) left = right;
        if (left.key && step == KeyedShape::Step::Or) only = false;
        left.bare = false;
        break;
      }
    }
  }
  return only && stack.size() == 1 && shape.key.equal == (stack.back().negations % 2 == 0);
}

std::vector<EvaluationPlan::GroupingChoice::AggregationKey> keyed_group_aggregations(
    const expr::GroupBy& g, const GroupFoldPlan& folds, const std::vector<std::string_view>& outer) {
  // The group's items are its variable's value, whose items are named as
  // those of any value.
  if (g.variable == kValueItemName) return {};
  bool item_taken = false;
  for (std::string_view name : outer) item_taken = item_taken || name == kValueItemName;
  std::vector<EvaluationPlan::GroupingChoice::AggregationKey> keys(folds.aggregations.size());
  bool filtered = false;
  for (size_t k = 0; k < keys.size(); ++k) {
    const expr::Aggregation& a = *folds.aggregations[k];
    if (!a.filter) continue;
    if (mentions(*a.filter, g.variable)) return {};
    filtered = true;
    if (item_taken || !mentions(*a.filter, kValueItemName)) {
      keys[k].reads_no_record = true;
      continue;
    }
    keys[k].shape = KeyedShape::of(*g.collection, kValueItemName, *a.filter, outer);
    if (!keys[k].shape) return {};
    keys[k].keeps_only_key = keeps_only_key(*keys[k].shape);
  }
  if (!filtered) return {};
  return keys;
}

// Whether every aggregation counts the group's records, reading none.
bool counts_only(const GroupFoldPlan& folds) {
  for (const expr::Aggregation* a : folds.aggregations)
    if (a->function != AggregateFunction::Count || a->field) return false;
  return true;
}

// Whether a grouping's filter is `g.member != value` alone.
bool unequal_alone(const KeyedShape& shape) {
  return shape.steps.size() == 1 && shape.steps[0] == KeyedShape::Step::Key && !shape.key.equal &&
         shape.key.negations == 0;
}

// Whether such a filter tests the member the grouping is keyed by: a
// group's records then hold one key, and the filter keeps each group
// whole or not at all.
bool unequal_on_own_key(const expr::GroupBy& g, const KeyedShape& shape, const std::vector<std::string_view>& outer) {
  if (!unequal_alone(shape)) return false;
  std::vector<std::string_view> names = outer;
  names.push_back(g.variable);
  const std::optional<BoundUse> key = bound_use(*g.key, names);
  return key && key->binding == names.size() - 1 && key->member == shape.key.inner_key;
}

// Whether the condition of `q`, through its ANDs, ORs and NOTs, holds a
// quantifier that a key index answers under the names bound around it
// and `q`'s variable: walking it from an item at a time keeps that, where
// a compiled walk would test every pair.
bool holds_keyed_quantifier(const expr::Quantifier& q, const std::vector<std::string_view>& outer) {
  std::vector<std::string_view> names = outer;
  names.push_back(q.variable);
  std::vector<const Expression*> work{q.condition.get()};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    if (const auto* b = x->as<expr::Binary>(); b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
      work.push_back(b->left.get());
      work.push_back(b->right.get());
    } else if (const auto* u = x->as<expr::Unary>(); u && u->op == UnaryOp::Not) {
      work.push_back(u->operand.get());
    } else if (const auto* inner = x->as<expr::Quantifier>()) {
      if (KeyedShape::of(*inner, names)) return true;
    }
  }
  return false;
}

// A grouping over a graph collection no binding names that reads the item
// `variable` (the innermost of `names`) only through key tests `=` or `!=`
// between one member of it and one member of the collection's records (in
// its filter, or in an aggregation, comprehension or quantifier over a
// group): every such test meets each record as the index of that member
// says for where the item's key falls. The test as a keyed shape over the
// collection (its key leaf the item's member), else none.
std::optional<KeyedShape> grouping_by_key(const expr::GroupBy& g, std::string_view variable,
                                          const std::vector<std::string_view>& names) {
  const auto* named = g.collection->as<expr::Variable>();
  const std::optional<RecordCollection> records = RecordCollection::of(*g.collection);
  // A name a binding around takes is that binding's, not a record's.
  auto taken = [&](std::string_view name) {
    for (std::string_view n : names)
      if (n == name) return true;
    return false;
  };
  if (!named || !records || names_binding(named->name, names) || taken(g.variable) ||
      g.variable == kValueItemName || mentions(*g.key, variable))
    return std::nullopt;
  // The item's member a use reads, where it is a use of the item.
  auto item_member = [&](const Expression& e) -> std::optional<std::string_view> {
    if (const auto* m = e.as<expr::MemberAccess>(); m && m->object == variable) return std::string_view(m->member);
    if (const auto* v = e.as<expr::Variable>(); v && is_under_dotted(v->name, variable)) {
      std::string_view member = std::string_view(v->name).substr(variable.size() + 1);
      if (member.find('.') == std::string_view::npos) return member;
    }
    return std::nullopt;
  };
  // A member of a record of the collection, under the names that hold one.
  auto record_member = [](const Expression& e, const std::vector<std::string_view>& held)
      -> std::optional<std::string_view> {
    const auto* m = e.as<expr::MemberAccess>();
    if (!m) return std::nullopt;
    for (std::string_view name : held)
      if (m->object == name) return std::string_view(m->member);
    return std::nullopt;
  };
  auto of_group = [&](const Expression& collection) {
    const auto* v = collection.as<expr::Variable>();
    return v && v->name == g.variable;
  };
  struct Step {
    const Expression* e;
    std::vector<std::string_view> held;  // the names a record of the collection goes by here
  };
  std::optional<std::string_view> item_key, record_key;
  const Expression* key_leaf = nullptr;
  std::vector<Step> work{{g.condition.get(), {}}};
  if (g.filter) work.push_back({g.filter.get(), {g.variable}});
  while (!work.empty()) {
    Step step = std::move(work.back());
    work.pop_back();
    const Expression& e = *step.e;
    if (!mentions(e, variable)) continue;
    // A name taken by a binder inside: held no more, and the item's own
    // name never taken.
    auto bind = [&](std::string_view name, bool holds) {
      std::vector<std::string_view> held;
      for (std::string_view h : step.held)
        if (h != name) held.push_back(h);
      if (holds) held.push_back(name);
      return held;
    };
    if (const auto* b = e.as<expr::Binary>(); b && (b->op == BinaryOp::Equal || b->op == BinaryOp::NotEqual)) {
      bool tested = false;
      for (const auto& [item_side, record_side] : {std::pair(b->left.get(), b->right.get()),
                                                   std::pair(b->right.get(), b->left.get())}) {
        auto mine = item_member(*item_side);
        auto theirs = record_member(*record_side, step.held);
        if (!mine || !theirs) continue;
        if ((item_key && *item_key != *mine) || (record_key && *record_key != *theirs)) return std::nullopt;
        item_key = mine;
        record_key = theirs;
        if (!key_leaf) key_leaf = item_side;
        tested = true;
        break;
      }
      if (tested) continue;
    }
    switch (e.kind()) {
      case ExprKind::Variable:
      case ExprKind::MemberAccess:
      case ExprKind::GroupBy: return std::nullopt;
      case ExprKind::Quantifier: {
        const auto* x = e.as<expr::Quantifier>();
        if (x->variable == variable) return std::nullopt;
        work.push_back({x->collection.get(), step.held});
        work.push_back({x->condition.get(), bind(x->variable, of_group(*x->collection))});
        continue;
      }
      case ExprKind::Aggregation: {
        const auto* x = e.as<expr::Aggregation>();
        const std::string_view item = of_group(*x->collection) ? kValueItemName : implicit_item_name(*x->collection);
        if (taken(item)) return std::nullopt;
        work.push_back({x->collection.get(), step.held});
        if (x->filter) work.push_back({x->filter.get(), bind(item, of_group(*x->collection))});
        continue;
      }
      case ExprKind::AggregationComprehension: {
        const auto* x = e.as<expr::AggregationComprehension>();
        if (x->variable == variable) return std::nullopt;
        work.push_back({x->collection.get(), step.held});
        const std::vector<std::string_view> held = bind(x->variable, of_group(*x->collection));
        work.push_back({x->predicate.get(), held});
        work.push_back({x->projection.get(), held});
        continue;
      }
      default:
        for (const ExprPtr* child : detail::child_slots(e))
          if (*child) work.push_back({child->get(), step.held});
    }
  }
  if (!item_key) return std::nullopt;
  KeyedShape shape;
  shape.collection = *records;
  shape.key.inner_key = std::string(*record_key);
  shape.key.value = BoundUse{names.size() - 1, std::string(*item_key)};
  shape.key_leaf = key_leaf;
  return shape;
}

// A keyed part reading the item `variable` (the innermost of `names`) only
// through its key test's value, the item's key: a quantifier, or an
// aggregation or comprehension over a graph collection no binding names
// (a comprehension's projection reading none of the item), whose key test
// reads the item and no part reads both sides. Its shape (a lookup of the
// item's key: the bare test's), the name its records take, and why.
std::optional<KeyedShape> keyed_part(const Expression& part, std::string_view variable,
                                     const std::vector<std::string_view>& names, std::string_view& item,
                                     const char*& why) {
  std::optional<KeyedShape> shape;
  auto graph_collection = [&](const Expression& collection) {
    const auto* named = collection.as<expr::Variable>();
    return named && RecordCollection::of(collection) && !names_binding(named->name, names);
  };
  if (const auto* inner = part.as<expr::Quantifier>()) {
    shape = KeyedShape::of(*inner, names);
    item = inner->variable;
    why = "a quantifier keyed by the item";
  } else if (const auto* a = part.as<expr::Aggregation>()) {
    item = implicit_item_name(*a->collection);
    bool taken = false;
    for (std::string_view name : names) taken = taken || name == item;
    if (a->filter && !taken && graph_collection(*a->collection))
      shape = KeyedShape::of(*a->collection, item, *a->filter, names);
    why = "an aggregation filtered by a key test on the item";
  } else if (const auto* grouped = part.as<expr::GroupBy>()) {
    item = grouped->variable;
    why = "a grouping whose filter, aggregations and quantifiers over a group read the item only through key "
          "tests on one member";
    return grouping_by_key(*grouped, variable, names);
  } else if (const auto* c = part.as<expr::AggregationComprehension>()) {
    // Its projection the same for every item: it reads none of it.
    if (!c->window && graph_collection(*c->collection) && !mentions(*c->projection, variable))
      shape = KeyedShape::of(*c->collection, c->variable, *c->predicate, names);
    item = c->variable;
    why = "a comprehension whose predicate holds a key test on the item";
  }
  if (!shape || !shape->both.empty() || shape->key.value.binding + 1 != names.size()) return std::nullopt;
  return shape;
}

// The member a grouping's unfiltered records are grouped by, where it
// reads the item `variable` only as the whole condition (under NOTs) of a
// quantifier over a group, or filter of a count over one: a key test
// between members of the two. Each group's answer then follows from how
// many of its records the item's key meets each way. Empty for any other.
std::string_view grouped_by_counts(const expr::GroupBy& g, std::string_view variable) {
  const auto* by = g.key->as<expr::MemberAccess>();
  if (g.filter || !by || by->object != g.variable) return {};
  auto bare_test = [&](const Expression* e, std::string_view record) {
    while (const auto* u = e->as<expr::Unary>()) {
      if (u->op != UnaryOp::Not) return false;
      e = u->operand.get();
    }
    const auto* b = e->as<expr::Binary>();
    if (!b || (b->op != BinaryOp::Equal && b->op != BinaryOp::NotEqual)) return false;
    const auto* l = b->left->as<expr::MemberAccess>();
    const auto* r = b->right->as<expr::MemberAccess>();
    return l && r &&
           ((l->object == variable && r->object == record) || (r->object == variable && l->object == record));
  };
  auto of_group = [&](const Expression& collection) {
    const auto* v = collection.as<expr::Variable>();
    return v && v->name == g.variable;
  };
  std::vector<const Expression*> work{g.condition.get()};
  while (!work.empty()) {
    const Expression& e = *work.back();
    work.pop_back();
    if (!mentions(e, variable)) continue;
    if (const auto* x = e.as<expr::Quantifier>()) {
      if (x->variable == variable || x->variable == g.variable || !of_group(*x->collection) ||
          !bare_test(x->condition.get(), x->variable))
        return {};
      continue;
    }
    if (const auto* x = e.as<expr::Aggregation>()) {
      if (x->function != AggregateFunction::Count || x->field || !x->filter || !of_group(*x->collection) ||
          !bare_test(x->filter.get(), kValueItemName))
        return {};
      continue;
    }
    switch (e.kind()) {
      case ExprKind::Unary:
      case ExprKind::Binary:
        for (const ExprPtr* child : detail::child_slots(e))
          if (*child) work.push_back(child->get());
        continue;
      default: return {};
    }
  }
  return by->member;
}

std::vector<const Expression*> parts_of(const expr::Quantifier& q) {
  return {q.collection.get(), q.condition.get()};
}
std::vector<const Expression*> parts_of(const expr::Aggregation& a) {
  return {a.collection.get(), a.filter.get()};
}
std::vector<const Expression*> parts_of(const expr::AggregationComprehension& c) {
  return {c.collection.get(), c.predicate.get(), c.projection.get()};
}
std::vector<const Expression*> parts_of(const expr::GroupBy& g) {
  return {g.collection.get(), g.filter.get(), g.key.get(), g.condition.get()};
}

std::string label(const expr::Quantifier& q) { return "Quantifier " + q.variable; }
std::string label(const expr::Aggregation&) { return "Aggregation"; }
std::string label(const expr::AggregationComprehension& c) { return "Comprehension " + c.variable; }
std::string label(const expr::GroupBy& g) { return "GroupBy " + g.variable; }

// How a keyed decision meets the parts on both sides that are key tests
// of their own: by their keys' numbers where every part on both sides is
// one (key_pairs.h), else each expanded on a record of each class a value
// reaches. None without such a part.
std::optional<Route> part_keys_route(const KeyedShape& shape) {
  bool any = false;
  for (const std::optional<KeyTest>& test : shape.both_keys) any = any || test.has_value();
  if (!any) return std::nullopt;
  return parts_on_both_are_key_tests(shape) ? Route::ByKeyNumbers : Route::Expanded;
}

}  // namespace

Route way_row(Way way) {
  switch (way) {
    case Way::Compiled: return Route::Compiled;
    case Way::Join: return Route::Join;
    case Way::Lookup: return Route::Lookup;
    case Way::Keyed: return Route::Keyed;
    case Way::Once: return Route::Once;
    case Way::InPlace: return Route::InPlace;
    case Way::Bound: return Route::Bound;
    case Way::Distinct: return Route::Distinct;
    case Way::ItemByItem: break;
  }
  return Route::ItemByItem;
}

KeyedDecision KeyedDecision::of(const KeyedShape& shape) {
  // Records are grouped by what their conjuncts on the item expand to and
  // by what decides the parts on both sides but a comparison's bool: only
  // such a bool can tell a group's records apart for one value.
  bool compares = false;
  for (const Expression* member : shape.both_item) compares = compares || member;
  if (compares) return {KeyedRoute::ByGroupElseClass, Route::ByGroupElseClass};
  if (!shape.both.empty()) return {KeyedRoute::ByGroup, Route::ByGroupBoth};
  if (!shape.outer.empty()) return {KeyedRoute::ByGroup, Route::ByGroupNoBoth};
  return {KeyedRoute::ByGroup, Route::ByGroupNoOuter};
}

void EvaluationPlan::keyed_ran(const void* node, std::string_view variable, bool by_class, bool by_order) {
  if (!tracing_) return;
  Keyed& keyed = keyed_[node];
  if (by_order && !keyed.by_order)
    note("Keyed " + std::string(variable) + route_why(Route::ByOrder), Route::ByOrder);
  keyed.by_order = keyed.by_order || by_order;
  if (by_class && !keyed.by_class)
    note("Keyed " + std::string(variable) + route_why(Route::ByClass), Route::ByClass);
  keyed.by_class = by_class;
}

void EvaluationPlan::keyed_first_ran(const void* node, std::string_view variable) {
  if (!tracing_) return;
  bool& ran = keyed_[node].first_records;
  if (!ran)
    note("Keyed " + std::string(variable) + route_why(Route::FirstRecordsRan), Route::FirstRecordsRan);
  ran = true;
}

const EvaluationPlan::QuantifierChoice& EvaluationPlan::quantifier(const expr::Quantifier& q,
                                                                   const std::vector<Binding>& env) {
  auto [it, inserted] = quantifiers_.try_emplace(&q);
  Quantified& entry = it->second;
  if (!inserted && same_names(entry.outer, env)) return entry.choice;
  entry.outer = names_of(env);
  entry.choice = {};
  entry.condition = nullptr;
  choose_quantifier(q, entry);
  entry.choice.once = mentions_none(parts_of(q), entry.outer);
  // A keyed quantifier, or a join whose inner condition holds parts beside
  // the test, is decided by the key engine's walk: its route named. The
  // bare test is decided by its key's counts, no route past the way.
  const KeyedShape* keyed = entry.choice.keyed && !entry.choice.keyed->bare() ? &*entry.choice.keyed : nullptr;
  if (keyed) entry.choice.keyed_by = KeyedDecision::of(*keyed);
  if (tracing_) note(label(q), way_row(entry.choice.way));
  if (tracing_ && keyed)
    note(label(q) + " keyed: " + route_why(entry.choice.keyed_by.row), entry.choice.keyed_by.row);
  if (tracing_ && keyed)
    if (auto parts = part_keys_route(*keyed)) note(label(q) + route_why(*parts), *parts);
  if (tracing_ && entry.choice.by_key_place_part)
    note(label(q) + by_key_place_why(entry.choice.by_key_place_why,
                                                     !entry.choice.by_key_place_parts.empty(),
                                                     entry.choice.by_key_place_counts,
                                                     !entry.choice.by_key_place_groups.empty()),
                         Route::ByKeyPlaceDistinct);
  if (tracing_ && keyed && entry.choice.way == Way::Keyed && q.quantifier == Quantifier::ExistsUnique &&
      entry.choice.keyed_by.route == KeyedRoute::ByGroupElseClass)
    note(label(q) + route_why(Route::FirstRecordsPlanned), Route::FirstRecordsPlanned);
  if (tracing_ && entry.choice.once) note(label(q) + " answer", Route::AnswerOnce);
  return entry.choice;
}

void EvaluationPlan::choose_quantifier(const expr::Quantifier& q, Quantified& entry) {
  // A test against a bound value alone is one lookup, where a compiled
  // walk would test every item; among other conjuncts, the records of one
  // key and one of each class of the others decided, where a compiled walk
  // would decide every record.
  if (auto keyed = KeyedShape::of(q, entry.outer)) {
    entry.choice.way = keyed->bare() ? Way::Lookup : Way::Keyed;
    entry.choice.keyed = std::move(keyed);
    return;
  }
  std::optional<CompiledCondition> c;
  if (!holds_keyed_quantifier(q, entry.outer)) c = CompiledCondition::compile(q, entry.outer);
  entry.condition = c ? std::make_unique<CompiledCondition>(std::move(*c)) : nullptr;
  if (entry.condition) {
    entry.choice.way = Way::Compiled;
    entry.choice.compiled = entry.condition.get();
    return;
  }
  // A join walks the records of a graph collection and looks each up in
  // another: not where a binding names either collection, whose items are
  // then that binding's value.
  auto join = KeyedJoin::of(q, entry.outer);
  if (!join || !RecordCollection::of(*q.collection)) return distinct_or_not(q, entry);
  const auto* outer = q.collection->as<expr::Variable>();
  const auto* inner = join->inner->collection->as<expr::Variable>();
  if (names_binding(outer->name, entry.outer)) return distinct_or_not(q, entry);
  if (!inner || names_binding(inner->name, q.variable, entry.outer)) return distinct_or_not(q, entry);
  entry.choice.way = Way::Join;
  entry.choice.joined = join->inner;
  entry.choice.keyed = std::move(join->shape);
}

void EvaluationPlan::distinct_or_not(const expr::Quantifier& q, Quantified& entry) {
  // A condition that walks nothing and finds nothing by name costs no
  // more than telling its items apart.
  std::vector<std::string_view> names = entry.outer;
  names.push_back(q.variable);
  if ((holds_walk(*q.condition) || resolves_names(*q.condition, names)) && ItemReads::of(*q.condition, q.variable))
    entry.choice.way = Way::Distinct;
  // The condition read through one keyed part, reached as the expansion
  // reaches it: under ANDs, ORs and NOTs, a quantifier, or an aggregation
  // or comprehension as an operand of a comparison whose other operand the
  // expansion reads directly; every other part walking nothing.
  if (entry.choice.way != Way::Distinct) return;
  const Expression* part = nullptr;
  std::vector<const Expression*> beside;
  bool operand = false;  // whether beside[0] is the operand compared with the part
  std::vector<const Expression*> work{q.condition.get()};
  auto direct = [](const Expression& e) {
    switch (e.kind()) {
      case ExprKind::Literal:
      case ExprKind::QuantityLiteral:
      case ExprKind::TimeLiteral:
      case ExprKind::IntervalLiteral:
      case ExprKind::Variable:
      case ExprKind::MemberAccess: return true;
      default: return false;
    }
  };
  auto folded = [](const Expression& e) {
    return e.kind() == ExprKind::Aggregation || e.kind() == ExprKind::AggregationComprehension;
  };
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    const auto* b = x->as<expr::Binary>();
    if (b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
      work.push_back(b->right.get());
      work.push_back(b->left.get());
    } else if (const auto* u = x->as<expr::Unary>()) {
      work.push_back(u->operand.get());
    } else if ((x->kind() == ExprKind::Quantifier || x->kind() == ExprKind::GroupBy) && !part) {
      part = x;
    } else if (b && !part && folded(*b->left) && direct(*b->right)) {
      part = b->left.get();
      beside.insert(beside.begin(), b->right.get());
      operand = true;
    } else if (b && !part && folded(*b->right) && direct(*b->left)) {
      part = b->right.get();
      beside.insert(beside.begin(), b->left.get());
      operand = true;
    } else if (holds_walk(*x)) {
      return;
    } else {
      beside.push_back(x);
    }
  }
  if (!part) return;
  std::string_view item;
  const char* why = "";
  auto shape = keyed_part(*part, q.variable, names, item, why);
  if (!shape) return;
  // The other parts reading the item, the operand compared with the part
  // first; those reading none of it expand alike for every item.
  std::vector<const Expression*> reading;
  size_t operands = 0;
  for (size_t i = 0; i < beside.size(); ++i) {
    if (!mentions(*beside[i], q.variable)) continue;
    if (i == 0 && operand) ++operands;
    reading.push_back(beside[i]);
  }
  entry.choice.by_key_place = std::move(shape);
  entry.choice.by_key_place_part = part;
  entry.choice.by_key_place_item = item;
  entry.choice.by_key_place_parts = std::move(reading);
  entry.choice.by_key_place_operands = operands;
  entry.choice.by_key_place_why = why;
  const auto* a = part->as<expr::Aggregation>();
  const auto* c = part->as<expr::AggregationComprehension>();
  const auto* grouped = part->as<expr::GroupBy>();
  if (!entry.choice.by_key_place_parts.empty()) return;
  if (grouped) entry.choice.by_key_place_groups = grouped_by_counts(*grouped, q.variable);
  entry.choice.by_key_place_counts =
      grouped ? !entry.choice.by_key_place_groups.empty()
              : entry.choice.by_key_place->bare() &&
                    (part->kind() == ExprKind::Quantifier ||
                     (a && a->function == AggregateFunction::Count && !a->field) ||
                     (c && !mentions(*c->projection, c->variable)));
}

template <class Choice, class Node, class Choose>
const Choice& EvaluationPlan::chosen(std::map<const Node*, Chosen<Choice>>& chosen, const Node& node,
                                     const std::vector<Binding>& env, Choose&& choose) {
  auto [it, inserted] = chosen.try_emplace(&node);
  Chosen<Choice>& entry = it->second;
  if (inserted || !same_names(entry.outer, env)) {
    entry.outer = names_of(env);
    entry.choice = choose();
    entry.choice.once = mentions_none(parts_of(node), entry.outer);
    if (entry.choice.keyed) entry.choice.keyed_by = KeyedDecision::of(*entry.choice.keyed);
    if (tracing_) note(label(node), way_row(entry.choice.way));
    if (tracing_ && entry.choice.keyed)
      note(label(node) + " keyed: " + route_why(entry.choice.keyed_by.row), entry.choice.keyed_by.row);
    if (tracing_ && entry.choice.keyed)
      if (auto parts = part_keys_route(*entry.choice.keyed))
        note(label(node) + route_why(*parts), *parts);
    // A grouping's aggregations keyed by their filters, each named alike.
    if constexpr (requires { entry.choice.aggregation_keys; })
      for (const auto& keyed : entry.choice.aggregation_keys)
        if (tracing_ && keyed.shape)
          if (auto parts = part_keys_route(*keyed.shape))
            note(label(node) + " aggregation" + route_why(*parts), *parts);
    if constexpr (std::is_same_v<Choice, ComprehensionChoice>)
      if (tracing_ && entry.choice.projection_by_key_place)
        note(label(node) + projection_by_key_place_why(entry.choice.projection_by_key_place_counts),
             Route::ByKeyPlaceProjection);
    if (tracing_ && entry.choice.once) note(label(node) + " answer", Route::AnswerOnce);
  }
  return entry.choice;
}

const EvaluationPlan::AggregationChoice& EvaluationPlan::aggregation(const expr::Aggregation& a,
                                                                     const std::vector<Binding>& env) {
  return chosen(aggregations_, a, env, [&] {
    AggregationChoice choice;
    // A collection named by a bound variable is, once substituted, that
    // variable's value, whose items are named as those of any value.
    choice.item_name = implicit_item_name(*a.collection);
    if (const auto* v = a.collection->as<expr::Variable>())
      for (const Binding& b : env)
        if (b.name() == v->name) choice.item_name = kValueItemName;
    bool taken = false;
    for (const Binding& b : env) taken = taken || b.name() == choice.item_name;
    // A graph collection no binding names: its items and their number are
    // the same under any binding.
    const auto* named = a.collection->as<expr::Variable>();
    const std::vector<std::string_view> names = names_of(env);
    if (a.filter && named && RecordCollection::of(*a.collection) && !names_binding(named->name, names)) {
      if (taken || !mentions(*a.filter, choice.item_name)) {
        choice.way = Way::Once;
        return choice;
      }
      if ((choice.keyed = KeyedShape::of(*a.collection, choice.item_name, *a.filter, names))) {
        choice.way = Way::Keyed;
        return choice;
      }
    }
    if (taken) return choice;
    if (a.filter && !(choice.filter = part(*a.filter, choice.item_name, env))) {
      if (holds_walk(*a.filter)) choice.way = Way::Bound;
      return choice;
    }
    choice.way = Way::InPlace;
    return choice;
  });
}

const EvaluationPlan::ComprehensionChoice& EvaluationPlan::comprehension(const expr::AggregationComprehension& c,
                                                                         const std::vector<Binding>& env) {
  return chosen(comprehensions_, c, env, [&] {
    ComprehensionChoice choice;
    choice.projection = part(*c.projection, c.variable, env);
    const auto* named = c.collection->as<expr::Variable>();
    const std::vector<std::string_view> names = names_of(env);
    if (!c.window && named && RecordCollection::of(*c.collection) && !names_binding(named->name, names) &&
        (choice.projection || holds_walk(*c.projection)) &&
        (choice.keyed = KeyedShape::of(*c.collection, c.variable, *c.predicate, names))) {
      choice.way = Way::Keyed;
      return choice;
    }
    choice.predicate = part(*c.predicate, c.variable, env);
    if (choice.predicate && choice.projection) choice.way = Way::InPlace;
    else if ((choice.projection || holds_walk(*c.projection)) && (choice.predicate || holds_walk(*c.predicate)))
      choice.way = Way::Bound;
    // A projection that is a keyed part reading the item only through its
    // key, with no part on the names around: its value follows from where
    // the item's key falls in its index.
    if (choice.way == Way::Bound && !choice.projection) {
      std::vector<std::string_view> inside = names;
      inside.push_back(c.variable);
      std::string_view item;
      const char* why = "";
      auto shape = keyed_part(*c.projection, c.variable, inside, item, why);
      if (shape && shape->outer.empty() && !c.projection->as<expr::Quantifier>()) {
        const auto* a = c.projection->as<expr::Aggregation>();
        const auto* inner = c.projection->as<expr::AggregationComprehension>();
        choice.projection_by_key_place_counts =
            shape->bare() && ((a && a->function == AggregateFunction::Count && !a->field) ||
                              (inner && !mentions(*inner->projection, inner->variable)));
        choice.projection_by_key_place = std::move(shape);
      }
    }
    return choice;
  });
}

template <class Choice, class Label, class Decide>
const EvaluationPlan::KeyFoldChoice& EvaluationPlan::fold_of(const Choice& made, Label&& label, Decide&& decide) {
  if (made.fold) return *made.fold;
  auto choice = std::make_unique<const KeyFoldChoice>(decide());
  // Traced under the walk's reason, where the values give it.
  if (tracing_) note(label() + " fold", choice->row, choice->walk ? choice->walk : route_why(choice->row));
  made.fold = std::move(choice);
  return *made.fold;
}

const EvaluationPlan::KeyFoldChoice& EvaluationPlan::key_fold(const expr::Aggregation& a,
                                                              const std::vector<Binding>& env) {
  const AggregationChoice& made = aggregation(a, env);
  return fold_of(made, [&] { return label(a); }, [&] {
    const KeyedShape& shape = *made.keyed;
    KeyFoldChoice choice;
    const KeyIndex& index = key_index(shape.collection, shape.key.inner_key);
    auto values = std::make_shared<const KeyFoldValues>(KeyFoldValues::of_member(index, RecordReader(graph_), *a.field));
    choice.walk = values->walks(a.function);
    if (choice.walk) choice.row = Route::FoldWalkGivenWay;
    else choice.values = std::move(values);
    return choice;
  });
}

const EvaluationPlan::KeyFoldChoice& EvaluationPlan::key_fold(const expr::AggregationComprehension& c,
                                                              const std::vector<Binding>& env,
                                                              const KeyFoldValues::Project& project) {
  const ComprehensionChoice& made = comprehension(c, env);
  return fold_of(made, [&] { return label(c); }, [&] {
    KeyFoldChoice choice;
    const std::vector<std::string_view> names = names_of(env);
    // A projection that reads the names around gives each binding its own
    // values; a binding of the variable's name takes its uses.
    auto walk = [&](Route row) {
      choice.row = row;
      choice.walk = route_why(row);
    };
    for (std::string_view name : names)
      if (name == c.variable) walk(Route::FoldWalkNameTaken);
    if (!choice.walk && !made.projection) walk(Route::FoldWalkProjectionApart);
    for (std::string_view name : names)
      if (!choice.walk && mentions(*c.projection, name)) walk(Route::FoldWalkProjectionReadsNames);
    if (choice.walk) return choice;
    const KeyIndex& index = key_index(made.keyed->collection, made.keyed->key.inner_key);
    auto values = std::make_shared<const KeyFoldValues>(
        KeyFoldValues::of_projection(index, project, c.target_unit.get()));
    choice.walk = values->walks(c.function);
    if (choice.walk) choice.row = Route::FoldWalkGivenWay;
    else choice.values = std::move(values);
    return choice;
  });
}

const EvaluationPlan::GroupingChoice& EvaluationPlan::grouping(const expr::GroupBy& g,
                                                               const std::vector<Binding>& env) {
  return chosen(groupings_, g, env, [&] {
    GroupingChoice choice;
    choice.folds = plan_group_folds(g);
    choice.key = part(*g.key, g.variable, env);
    if (!choice.key) return choice;
    choice.way = Way::InPlace;
    const auto* named = g.collection->as<expr::Variable>();
    if (g.filter && named && RecordCollection::of(*g.collection) && !names_binding(named->name, names_of(env)) &&
        (choice.keyed = KeyedShape::of(*g.collection, g.variable, *g.filter, names_of(env)))) {
      choice.way = Way::Keyed;
      choice.keeps_only_key = keeps_only_key(*choice.keyed);
    } else if (g.filter && !(choice.filter = part(*g.filter, g.variable, env))) {
      if (!holds_walk(*g.filter)) return GroupingChoice{.folds = std::move(choice.folds)};
      choice.way = Way::Bound;
    }
    if (!choice.folds && choice.way == Way::InPlace && named && RecordCollection::of(*g.collection) &&
        !names_binding(named->name, names_of(env)))
      key_quantifiers(g, choice, env);
    if (const std::optional<GroupFoldPlan>& folds = choice.folds) {
      // Each group's condition is expanded with the group bound innermost.
      std::vector<std::string_view> names = names_of(env);
      names.push_back(g.variable);
      GroupCondition::Scope scope{
          [&](const Expression& e) { return names_bound(e, names); },
          [&](const expr::Aggregation& a) -> std::optional<size_t> {
            if (!names_innermost(*a.collection, names)) return std::nullopt;
            return folds->index_of(a);
          }};
      choice.condition = GroupCondition::compile(*g.condition, scope);
      if (choice.way == Way::InPlace && choice.condition && named && RecordCollection::of(*g.collection) &&
          !names_binding(named->name, names_of(env))) {
        choice.aggregation_keys = keyed_group_aggregations(g, *folds, names_of(env));
        if (!choice.aggregation_keys.empty()) choice.way = Way::Keyed;
      }
    }
    choose_grouping_route(g, choice, env);
    first_groups(g, choice, env);
    return choice;
  });
}

namespace {

// Whether a test in the condition, reached through And, Or and Not, has an
// operand the expansion keeps as written (a quantity, a time, an interval
// literal): it never folds with the other operand, so that the condition
// of no group expands to a literal.
bool tests_a_written_literal(const Expression& condition) {
  std::vector<const Expression*> work{&condition};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    if (const auto* u = x->as<expr::Unary>()) {
      work.push_back(u->operand.get());
      continue;
    }
    const auto* b = x->as<expr::Binary>();
    if (!b) continue;
    if (b->op == BinaryOp::And || b->op == BinaryOp::Or) {
      work.push_back(b->left.get());
      work.push_back(b->right.get());
      continue;
    }
    for (const Expression* operand : {b->left.get(), b->right.get()})
      if (operand->kind() == ExprKind::QuantityLiteral || operand->kind() == ExprKind::TimeLiteral ||
          operand->kind() == ExprKind::IntervalLiteral)
        return true;
  }
  return false;
}

}  // namespace

void EvaluationPlan::first_groups(const expr::GroupBy& g, GroupingChoice& choice, const std::vector<Binding>& env) {
  // The groups alike under every binding: a graph collection no name
  // around takes, grouped by a key and kept by a filter (if any) that read
  // none of the names around.
  const auto* named = g.collection->as<expr::Variable>();
  if (!named || !RecordCollection::of(*g.collection) || names_binding(named->name, names_of(env))) return;
  if (choice.way == Way::Bound || choice.keyed || !choice.key->outer_uses().empty()) return;
  if (g.filter && (!choice.filter || !choice.filter->outer_uses().empty())) return;
  if (!tests_a_written_literal(*g.condition)) return;
  choice.then = choice.route;
  choice.then_row = choice.row;
  choice.take(Route::FirstGroups);
}

void EvaluationPlan::choose_grouping_route(const expr::GroupBy& g, GroupingChoice& choice,
                                           const std::vector<Binding>& env) {
  if (!choice.quantified.empty()) return choice.take(Route::KeyQuantifiers);
  if (choice.way != Way::Keyed)
    return choice.way == Way::Bound ? choice.take(Route::WalkFilterWalks) : choice.take(Route::WalkNoKeyTest);
  const std::optional<GroupFoldPlan>& folds = choice.folds;
  const bool folded = choice.condition && folds && !folds->aggregations.empty();
  // Groups made once stand for every binding only when nothing but the
  // key tests reads the names around (the aggregations' key tests, or the
  // grouping filter's, which the key decision answers).
  const bool once = folded && choice.key->outer_uses().empty() && g.variable != kValueItemName;
  if (choice.keyed) {
    // Each group taken whole: no aggregation filters its records.
    bool unfiltered = choice.condition && folds && choice.key->outer_uses().empty() && g.variable != kValueItemName;
    if (unfiltered)
      for (const expr::Aggregation* a : folds->aggregations) unfiltered = unfiltered && !a->filter;
    const bool whole = unfiltered && once;
    if (unfiltered && folds->bound_operands.empty() && unequal_on_own_key(g, *choice.keyed, names_of(env))) {
      choice.own_key = true;
      return choice.take(Route::ButKeyOwnKey);
    }
    // Grouped by another member (one per record, say), each group whole
    // where its records hold one key; else the key decision by group.
    if (whole && folds->bound_operands.empty() && unequal_alone(*choice.keyed))
      return choice.take(Route::ButKeyOneKeyGroups);
    // Every part on both sides a key test or a comparison, the groups
    // read by count: a record holding none of the value's keys is
    // decided by what the parts on the item and on the names give it.
    if (whole && folds->bound_operands.empty() && counts_only(*folds) && FilterKeyGroups::takes(*choice.keyed))
      return choice.take(Route::FilterKeys);
    return whole ? choice.take(Route::KeyedPartsFilter) : choice.take(Route::KeptByKeyFilter);
  }
  if (!once || (choice.filter && !choice.filter->outer_uses().empty())) return choice.take(Route::WalkReadsNames);
  // Each aggregation's filter a key test alone (against a use of a
  // binding), the items' name taken by no binding: each key's share.
  std::vector<std::string_view> names = names_of(env);
  bool item_taken = false;
  for (std::string_view name : names) item_taken = item_taken || name == kValueItemName;
  names.push_back(kValueItemName);
  std::vector<std::optional<KeyTest>> tests;
  bool shares = !item_taken, keyed_any = false, per_group = false;
  for (const expr::Aggregation* a : folds->aggregations) {
    if (!shares) break;
    if (!a->filter) {
      tests.emplace_back();
      per_group = true;
      continue;
    }
    auto test = key_test(*a->filter, names);
    shares = test && part(*a->filter, kValueItemName, env);
    if (!shares) break;
    // Plain `!=` keeps what each group holds but the key's share: a group
    // holding none of the key keeps its own records.
    per_group = per_group || (test->negations == 0 && !test->equal);
    keyed_any = true;
    tests.push_back(std::move(*test));
  }
  // A group's own records decided once for every binding: only when no
  // bound operand beside them takes a binding's value.
  if (shares && keyed_any && !(per_group && !folds->bound_operands.empty())) {
    choice.key_tests = std::move(tests);
    return choice.take(Route::KeyShares);
  }
  bool by_key_groups = !item_taken && !choice.aggregation_keys.empty();
  for (size_t k = 0; k < choice.aggregation_keys.size() && by_key_groups; ++k) {
    const std::optional<KeyedShape>& shape = choice.aggregation_keys[k].shape;
    by_key_groups = shape && part(*folds->aggregations[k]->filter, kValueItemName, env);
    for (size_t i = 0; by_key_groups && i < shape->both.size(); ++i)
      by_key_groups = shape->both_keys[i] || part(*shape->both[i], kValueItemName, env);
  }
  choice.by_key_groups = by_key_groups;
  if (by_key_groups) choice.take(Route::KeyGroupsWalked);
  else choice.take(Route::KeyedPartsAggregations);
}

void EvaluationPlan::key_quantifiers(const expr::GroupBy& g, GroupingChoice& choice,
                                     const std::vector<Binding>& env) {
  // Groups made once stand for every binding only when nothing but the
  // quantifiers' key tests reads the names around.
  if (g.variable == kValueItemName || !choice.key->outer_uses().empty()) return;
  if (choice.filter && !choice.filter->outer_uses().empty()) return;
  const std::vector<std::string_view> outer = names_of(env);
  std::vector<GroupingChoice::QuantifiedKey> quantified;
  GroupCondition::Scope scope{
      [](const Expression&) { return false; }, [](const expr::Aggregation&) { return std::optional<size_t>(); },
      [&](const expr::Quantifier& q) -> std::optional<size_t> {
        const auto* over = q.collection->as<expr::Variable>();
        if (!over || over->name != g.variable || q.variable == g.variable) return std::nullopt;
        // The condition reads the group not at all, and its item's name is
        // no name around: tied to the names around by key tests alone.
        if (mentions(*q.condition, g.variable)) return std::nullopt;
        for (std::string_view name : outer)
          if (name == q.variable) return std::nullopt;
        std::optional<KeyedShape> shape = KeyedShape::of(*g.collection, q.variable, *q.condition, outer);
        if (!shape || shape->key.value.binding >= outer.size()) return std::nullopt;
        // Each other part on both a key test, or a comparison of the item's
        // member with what reads no item (decided by what the member holds).
        for (size_t b = 0; b < shape->both.size(); ++b) {
          const std::optional<KeyTest>& test = shape->both_keys[b];
          if (test ? test->value.binding >= outer.size() : !shape->both_item[b]) return std::nullopt;
        }
        GroupingChoice::QuantifiedKey key{&q, std::move(*shape)};
        quantified.push_back(std::move(key));
        return quantified.size() - 1;
      }};
  std::optional<GroupCondition> condition = GroupCondition::compile(*g.condition, scope);
  // The groups decided once are kept per set of null values, a bit each.
  if (!condition || quantified.empty() || quantified.size() > 64) return;
  choice.condition = std::move(condition);
  choice.quantified = std::move(quantified);
}

GroupingRoute grouping_route_of(Route row) {
  switch (row) {
    case Route::KeptByKeyFilter:
    case Route::KeptByKeyFewer:
    case Route::KeptByKeyAggregations: return GroupingRoute::KeptByKey;
    case Route::KeyShares: return GroupingRoute::KeyShares;
    case Route::KeyedPartsFilter:
    case Route::KeyedPartsAggregations:
    case Route::KeyedPartsSeveralKeys:
    case Route::KeyedPartsByClasses:
    case Route::KeyGroupsWalked:
    case Route::KeyGroupsWalkedButOne:
    case Route::KeyGroupsByCandidates:
    case Route::KeyGroupsByCandidatesButOne:
    case Route::KeyedPartsForKeyGroups: return GroupingRoute::KeyedParts;
    case Route::KeyQuantifiers: return GroupingRoute::KeyQuantifiers;
    case Route::ButKeyOwnKey:
    case Route::ButKeyOneKeyGroups: return GroupingRoute::ButKey;
    case Route::FilterKeys: return GroupingRoute::FilterKeys;
    case Route::FirstGroups: return GroupingRoute::FirstGroups;
    default: return GroupingRoute::Walk;
  }
}

void EvaluationPlan::ran(const expr::GroupBy& g, RanRow row) {
  if (!tracing_) return;
  const Route route = row;
  std::optional<Route>& ran = entry_of(groupings_, g).choice.ran;
  if (ran == route) return;
  ran = route;
  note(label(g) + " ran: " + route_why(route), route);
}

void EvaluationPlan::note(std::string node, Route row, const char* shown) {
  routes_.emplace_back(std::move(node), shown ? shown : route_name(row));
  rows_.push_back(row);
}

const CompiledCondition* EvaluationPlan::part(const Expression& e, std::string_view variable,
                                              const std::vector<Binding>& env) {
  std::vector<Compiled>& compiled = parts_[std::pair(&e, variable)];
  for (const Compiled& entry : compiled)
    if (same_names(entry.outer, env)) return entry.condition.get();
  Compiled& entry = compiled.emplace_back();
  entry.outer = names_of(env);
  auto c = CompiledCondition::compile(variable, e, entry.outer);
  entry.condition = c ? std::make_unique<CompiledCondition>(std::move(*c)) : nullptr;
  return entry.condition.get();
}

bool EvaluationPlan::reads_no_names(const Expression& e, const std::vector<Binding>& env) {
  // Asked on every expansion of the node: its entry found again without
  // a search while it stays in its slot.
  NoNamesSlot& slot = no_names_slots_[(reinterpret_cast<uintptr_t>(&e) >> 4) % no_names_slots_.size()];
  if (slot.node == &e && same_names(slot.entry->outer, env)) return slot.entry->choice;
  auto [it, inserted] = expressions_.try_emplace(&e);
  slot = NoNamesSlot{&e, &it->second};
  if (inserted || !same_names(it->second.outer, env)) {
    it->second.outer = names_of(env);
    it->second.choice = mentions_none({&e}, it->second.outer);
    if (tracing_ && it->second.choice) note("Expression answer", Route::AnswerOnce);
  }
  return it->second.choice;
}

const KeyIndex& EvaluationPlan::key_index(const RecordCollection& collection, std::string_view key) {
  // Found by views, as a lookup inside a walk asks once per binding: no
  // text is copied to find an index already built.
  std::optional<std::string_view> type;
  if (collection.entity_type) type = *collection.entity_type;
  if (auto found = key_indexes_.find(KeyIndexView(collection.kind, type, key)); found != key_indexes_.end())
    return *found->second;
  auto [it, inserted] = key_indexes_.try_emplace(std::tuple(collection.kind, collection.entity_type, std::string(key)));
  it->second = std::make_unique<KeyIndex>(KeyIndex::build(graph_, collection, key));
  return *it->second;
}

KeyedRecords* EvaluationPlan::keyed_records(const void* node, const KeyedShape& shape) {
  auto it = keyed_.find(node);
  if (it == keyed_.end()) return nullptr;
  for (const auto& records : it->second.records)
    if (records->built_for(shape)) return records.get();
  return nullptr;
}

KeyedRecords& EvaluationPlan::keep_keyed_records(const void* node, KeyedRecords records) {
  return *keyed_[node].records.emplace_back(std::make_unique<KeyedRecords>(std::move(records)));
}

const std::optional<GroupFoldPlan>& EvaluationPlan::group_folds(const expr::GroupBy& g) {
  return entry_of(groupings_, g).choice.folds;
}

}  // namespace mq
