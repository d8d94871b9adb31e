// Which way the evaluator takes through each quantifier, aggregation,
// comprehension and grouping, and the compiled parts, join indexes and
// grouping plans its ways use: each decided from a node's shape and the
// names bound around it, once per evaluation for each set of names the node
// is reached under, and kept for the evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/entry_kept.h"
#include "evaluation/group_condition.h"
#include "evaluation/group_folds.h"
#include "evaluation/key_folds.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/key_index.h"
#include "evaluation/route_table.h"
#include "evaluation/traced_rows.h"
#include "policy/expression.h"

namespace mq {

class Graph;

enum class Way : uint8_t {
  Compiled,    // a quantifier's condition compiled once into a program run on each item
  Join,        // a quantifier joining its records to a keyed quantifier by a member (KeyedJoin): each record
               // decided by the place its key has in the inner collection's index, once per place (the bare
               // test from that place's counts, else by the key engine's decision)
  Lookup,      // a keyed quantifier whose condition is the key test alone (KeyedShape::bare), decided by one
               // lookup of the bound value in its collection's index
  Keyed,       // a quantifier whose condition holds such a test among other conjuncts: the records of the
               // value's key and each class of the others decided once (keyed_walk.h)
  InPlace,     // an aggregation, comprehension or grouping walked where its items are, its parts compiled
               // (decided from the graph's columns where they can be)
  Once,        // an aggregation whose filter reads none of its items: the filter expanded once, the
               // aggregation over all or none of them decided once for the evaluation
  Bound,       // an aggregation or comprehension walked where its items are, each item bound in turn and its
               // filter or predicate expanded by the bound walk (where a join inside is looked up), once for
               // each distinct value of the members it reads (item_reads.h)
  Distinct,    // a quantifier whose condition walks a collection and reads its item only through members:
               // each distinct value of those members expanded once, by the bound walk (item_reads.h); where
               // the condition reads the item only through one keyed part's key test and parts walking nothing,
               // each item told by where its key falls and what the parts on it expand to (traced
               // "<node> distinct" with "ByKeyPlace", and why)
  ItemByItem,  // each item's parts substituted and expanded, as the expansion walks them
};

// How a grouping is decided, once its way is chosen: walked where its
// items are (in place or bound); its filter's key test keeping the records
// that are then grouped; or its groups made once for the evaluation and
// each decided from each key's share of it (aggregations filtered by a key
// test alone, `=` or `!=`) or from the parts a key decision keeps of it;
// or, the groups made once, each decided from its records of the values'
// keys: a quantifier over a group whose condition is tied to the names
// around by key tests, each group holding none of the values' keys decided
// once (KeyQuantifiers), or a filter `!=` on the grouping's own key, which
// keeps every group but the value's key's, whole (ButKey). Where a literal
// kept as written (a quantity, a time, an interval) leaves no group's
// condition a literal, the first group's condition decides: the groups made
// once, each binding expands the conditions in order until one is not the
// literal true (FirstGroups).
enum class GroupingRoute : uint8_t {
  Walk,
  KeptByKey,
  KeyShares,
  KeyedParts,
  KeyQuantifiers,
  ButKey,
  FilterKeys,
  FirstGroups
};

// The route that runs a row's grouping (KeyedParts for KeyGroups, whose
// strategy is reached through it; Walk for a row of the walk).
GroupingRoute grouping_route_of(Route row);

// How a keyed decision (keyed_walk.h) decides a value's records past its
// key's and its part keys' candidates: each group of records alike in
// what decides them once (ByGroup); or, where a comparison on both sides
// can give a group's records different bools, each group once unless
// those bools change its outcome, then that group by its classes
// (ByGroupElseClass). Chosen with the way from the shape, traced as
// "<node> keyed" with the route's name; a value that took a group by its
// classes is traced as "<node> by class" with the reason and "ByClass".
enum class KeyedRoute : uint8_t { ByGroup, ByGroupElseClass };
struct KeyedDecision {
  KeyedRoute route = KeyedRoute::ByGroup;
  Route row = Route::ByGroupNoOuter;  // its name and why, as the trace shows them
  static KeyedDecision of(const KeyedShape& shape);
};

class EvaluationPlan {
 public:
  explicit EvaluationPlan(const Graph& graph) : graph_(graph) {}

  struct QuantifierChoice {
    Way way = Way::ItemByItem;
    const CompiledCondition* compiled = nullptr;  // Compiled
    // Keyed, Lookup (the bare test), Join (the inner quantifier's)
    std::optional<KeyedShape> keyed;
    const expr::Quantifier* joined = nullptr;     // Join: the inner quantifier
    KeyedDecision keyed_by;                       // Keyed, or Join beside parts
    // Distinct, the condition reading the item through one keyed part
    // (a quantifier, or an aggregation or comprehension compared with a
    // part walking nothing) whose key test reads the item's key and no
    // part reads both sides, under ANDs, ORs and NOTs beside parts walking
    // nothing: that part's expansion then follows from where the item's
    // key falls in its index and what the parts on the names around
    // expand to, kept for each of those; each item's decision made from
    // it and the other parts that read the item, kept by both while
    // those repeat. `by_key_place` is the part's shape (a lookup of the
    // item's key: the bare test's), `by_key_place_item` the name its
    // records take, `by_key_place_parts` the other parts reading the item
    // (the first `by_key_place_operands` of them compared with the part,
    // whose value, not only truth, tells items apart).
    std::optional<KeyedShape> by_key_place;
    const Expression* by_key_place_part = nullptr;
    std::string_view by_key_place_item;
    std::vector<const Expression*> by_key_place_parts;
    size_t by_key_place_operands = 0;
    const char* by_key_place_why = "";
    // With no other part reading the item, whether the part's condition
    // is its key test alone and its value reads none of its records (a
    // quantifier, a count, a comprehension's projection): a place's
    // decision then follows from how many records its key meets, places
    // meeting as many decided alike.
    bool by_key_place_counts = false;
    // The same for a grouping of unfiltered records by a member of theirs
    // (this one), reading the item only as the whole condition of a
    // quantifier or a count over a group: its places decided alike where
    // their keys' records fall in the same groups as many times.
    std::string_view by_key_place_groups;
    // Whether, under these names, it reads none of them: its answer is
    // then the same under every binding, made once and kept for the
    // evaluation, whatever its way.
    bool once = false;
  };
  // The way of `q` under the variables `env` binds (outermost first).
  const QuantifierChoice& quantifier(const expr::Quantifier& q, const std::vector<Binding>& env);

  // How a keyed aggregation (with a field, not a count) or comprehension
  // folds what each decision keeps: from the parts of its values, read once
  // for the evaluation (key_folds.h), or, where item order can change the
  // result, by walking the kept records in order (`walk` says why). Decided
  // on first use under the names its choice was made under, and traced as
  // "<node> fold" with "ByParts" or the walk's reason. `project` gives a
  // comprehension's projection of a record, with no names around it read.
  struct KeyFoldChoice {
    std::shared_ptr<const KeyFoldValues> values;  // by parts
    const char* walk = nullptr;
    Route row = Route::FoldByParts;  // the row the trace names
  };
  // In place when the filter compiles (or there is none) and no binding
  // takes the name the filter gives its item (substitution gives such uses
  // to the binding); bound when, with no such binding, the filter does not
  // compile but walks a collection (a quantifier, an aggregation, ...).
  // Keyed when its filter holds a key test among conjuncts (as a
  // quantifier's condition); once when the filter reads none of its items
  // (a binding takes their name, or the filter never names them).
  struct AggregationChoice {
    Way way = Way::ItemByItem;
    std::string_view item_name;                 // the name the filter gives its item
    const CompiledCondition* filter = nullptr;  // InPlace, when there is a filter
    std::optional<KeyedShape> keyed;            // Keyed
    KeyedDecision keyed_by;                     // Keyed
    bool once = false;                          // as a quantifier's
    mutable std::shared_ptr<EntryKept> kept;    // as a grouping's
    // Keyed, with a field: how it folds, decided on first use (key_fold()).
    mutable std::unique_ptr<const KeyFoldChoice> fold;
  };
  const AggregationChoice& aggregation(const expr::Aggregation& a, const std::vector<Binding>& env);
  // In place when the predicate and the projection compile; bound when
  // the predicate compiles or walks a collection and the projection
  // compiles or walks a collection (each that does not is expanded with
  // the item bound).
  // Keyed when, with no window, its predicate holds a key test (as a
  // quantifier's condition) and its projection compiles or walks a
  // collection.
  struct ComprehensionChoice {
    Way way = Way::ItemByItem;
    const CompiledCondition* predicate = nullptr;
    const CompiledCondition* projection = nullptr;
    std::optional<KeyedShape> keyed;  // Keyed
    KeyedDecision keyed_by;           // Keyed
    // Bound, the projection an aggregation or comprehension keyed by the
    // item (its key test reading the item's key, no part on the names
    // around or on both sides): its shape. Its value then follows from
    // where the item's key falls in its index, kept for each place
    // (traced "<node> projection" with "ByKeyPlace").
    std::optional<KeyedShape> projection_by_key_place;
    // Whether its condition is its key test alone and its value reads none
    // of its records (a count, a comprehension's projection): its value
    // then follows from how many records the key meets, places meeting as
    // many given one value.
    bool projection_by_key_place_counts = false;
    bool once = false;                // as an aggregation's
    mutable std::shared_ptr<EntryKept> kept;  // as a grouping's
    mutable std::unique_ptr<const KeyFoldChoice> fold;  // as an aggregation's
  };
  const ComprehensionChoice& comprehension(const expr::AggregationComprehension& c, const std::vector<Binding>& env);
  const KeyFoldChoice& key_fold(const expr::Aggregation& a, const std::vector<Binding>& env);
  const KeyFoldChoice& key_fold(const expr::AggregationComprehension& c, const std::vector<Binding>& env,
                                const KeyFoldValues::Project& project);
  // In place when the key and the filter (if any) compile; bound when
  // only the key does and the filter walks a collection. When its
  // aggregations fold and every operand of its condition is a literal, a
  // bound variable or a folded aggregation, each group's condition is
  // decided from the group's folds by `condition`. Keyed when the key
  // compiles and the filter holds a key test (as a quantifier's
  // condition, `keyed`): the items it keeps are found by key, then
  // grouped, or each group folded from the key decision's parts; or when
  // in place but some aggregation the condition folds filters by a key
  // test or reads none of the group's records: the groups are made once
  // and each decided from each key's share of it, or from the parts a
  // key decision keeps of it (walked in place where neither can be).
  struct GroupingChoice {
    Way way = Way::ItemByItem;
    const CompiledCondition* key = nullptr;
    const CompiledCondition* filter = nullptr;
    std::optional<GroupCondition> condition;  // InPlace, Bound or Keyed, over the folds
    std::optional<KeyedShape> keyed;          // Keyed
    KeyedDecision keyed_by;                   // Keyed, by its filter
    // Keyed: whether the filter keeps only records of the value's key (an
    // `=` key test among conjuncts alone, no OR or NOT around it).
    bool keeps_only_key = false;
    // ButKey: whether the grouping is keyed by the member its filter tests;
    // else, where a group holds records of several keys, each binding
    // takes the filter's key decision by group (KeyedParts).
    bool own_key = false;
    // Keyed by its aggregations: for each one the condition folds, its
    // filter's key test over the collection's records, or whether it reads
    // none of them; neither for one without a filter.
    struct AggregationKey {
      std::optional<KeyedShape> shape;
      bool reads_no_record = false;
      bool keeps_only_key = false;  // as the grouping filter's
    };
    std::vector<AggregationKey> aggregation_keys;
    // KeyedParts, every aggregation keyed: whether each filter compiles
    // and each of its parts on both sides is a key test or compiles, so
    // that a record's filter differs between two values alike in what
    // those parts read of the names around only where one of their keys
    // is the record's. The groups holding none of a value's keys are then
    // decided once for each set of what else the filters and the
    // condition read of the names around, and the groups holding one by
    // walking their records; the answer kept for each set of keys.
    bool by_key_groups = false;
    // The route and its row (its name and why, as a trace shows them),
    // set together by take().
    GroupingRoute route = GroupingRoute::Walk;
    PlanRow row = Route::WalkNoKeyTest;
    void take(PlanRow chosen) {
      row = chosen;
      route = grouping_route_of(chosen);
    }
    // FirstGroups: the route (and its row) the grouping takes once the
    // first groups it read under the bindings so far have cost what it
    // costs.
    GroupingRoute then = GroupingRoute::Walk;
    PlanRow then_row = Route::WalkNoKeyTest;
    // KeyShares: each folded aggregation's key test, none for one
    // without a filter.
    std::vector<std::optional<KeyTest>> key_tests;
    // KeyQuantifiers: the quantifiers over the group the condition decides
    // apart, in the order `condition` numbers them, each with its condition
    // as a keyed shape over the grouping's collection: key tests against
    // the names around (the shape's key and its parts on both), parts
    // reading the item alone and parts reading the names around alone.
    struct QuantifiedKey {
      const expr::Quantifier* quantifier = nullptr;
      KeyedShape shape;
    };
    std::vector<QuantifiedKey> quantified;
    bool once = false;  // as an aggregation's
    // The row that last ran it, as the trace noted it (ran()).
    std::optional<Route> ran;
    // How its aggregations fold as it walks; none when they cannot.
    std::optional<GroupFoldPlan> folds;
    // The evaluator's, not the plan's: what its routes keep for this entry.
    mutable std::shared_ptr<EntryKept> kept;
  };
  const GroupingChoice& grouping(const expr::GroupBy& g, const std::vector<Binding>& env);
  // A filter, key, predicate or projection compiled with `variable` bound
  // to each item under `env`, or null when it cannot be.
  const CompiledCondition* part(const Expression& e, std::string_view variable, const std::vector<Binding>& env);
  // Whether `e` (any node but a binder) reads none of the names `env`
  // binds, some being bound: its expansion is then kept for the
  // evaluation, traced as "Expression answer" with "Once".
  bool reads_no_names(const Expression& e, const std::vector<Binding>& env);
  // The collection's records by the member `key`: one index for every
  // walk over them tied to the names around it by that member, built on
  // first use.
  const KeyIndex& key_index(const RecordCollection& collection, std::string_view key);
  // The records a keyed quantifier walks, by key and by class, when they
  // were kept for its shape; else null.
  KeyedRecords* keyed_records(const void* node, const KeyedShape& shape);
  KeyedRecords& keep_keyed_records(const void* node, KeyedRecords records);
  // Keeps each way chosen from now on, for routes().
  void trace() { tracing_ = true; }
  // Each way chosen while tracing, in the order chosen: the node
  // ("Quantifier x", "Aggregation", "Comprehension x", "GroupBy x") and
  // the way's name; then, for a node whose answer is kept for the
  // evaluation, the node's with " answer" and "Once" ("Expression answer"
  // for a node that is no walk).
  const std::vector<std::pair<std::string, const char*>>& routes() const { return routes_; }
  // The row of each of routes(), in the same order.
  const std::vector<Route>& rows() const { return rows_; }
  // Notes, while tracing, the route a grouping took (the walk a route
  // gives way to included), when its row differs from the last one it
  // took: the node "GroupBy g ran: " and the row's why, and its name. The
  // row is the choice's own, or one met at run time (traced_rows.h).
  void ran(const expr::GroupBy& g, RanRow row);
  // Notes, while tracing, a keyed decision reached at `node` by the item
  // `variable` that took some group by its classes (`by_class`), the first
  // time one does after one that did not: "Keyed <variable> by class"
  // and the reason, with "ByClass"; and the first time one took some
  // group by its classes in a compared member's order (`by_order`),
  // "Keyed <variable> by order" and why, with "ByOrder".
  void keyed_ran(const void* node, std::string_view variable, bool by_class, bool by_order = false);
  // Notes, while tracing, the first time a value's first records answered
  // an exactly-one keyed decision at `node`: "Keyed <variable> by its
  // first records" and why, with "FirstRecords".
  void keyed_first_ran(const void* node, std::string_view variable);
  // How a grouping's aggregations fold as it walks (GroupingChoice::folds),
  // once it is chosen; none when they cannot.
  const std::optional<GroupFoldPlan>& group_folds(const expr::GroupBy& g);

 private:
  struct Compiled {
    std::vector<std::string_view> outer;  // the names bound when it was made
    std::unique_ptr<CompiledCondition> condition;
  };
  struct Quantified {
    std::vector<std::string_view> outer;
    std::unique_ptr<CompiledCondition> condition;
    QuantifierChoice choice;
  };
  // Keeps, while tracing, the node and the row's name (or `shown`, a
  // reason standing for it), and the row.
  void note(std::string node, Route row, const char* shown = nullptr);
  void choose_quantifier(const expr::Quantifier& q, Quantified& entry);
  // The route of a grouping whose way is chosen, under `env`.
  void choose_grouping_route(const expr::GroupBy& g, GroupingChoice& choice, const std::vector<Binding>& env);
  // FirstGroups before the route chosen, where the condition holds a test
  // beside a literal kept as written and the groups are alike under every
  // binding.
  void first_groups(const expr::GroupBy& g, GroupingChoice& choice, const std::vector<Binding>& env);
  // A grouping whose condition reads the group only through quantifiers
  // each of whose conditions reads the names around through key tests,
  // parts on them alone and comparisons with the item's members (a keyed
  // shape), and whose key and filter read none of them: its condition
  // compiled with those quantifiers decided apart (GroupingChoice::quantified).
  void key_quantifiers(const expr::GroupBy& g, GroupingChoice& choice, const std::vector<Binding>& env);
  // Distinct when a walk in the condition would be repeated for items
  // whose read members are alike; else item by item.
  static void distinct_or_not(const expr::Quantifier& q, Quantified& entry);
  template <class Choice>
  struct Chosen {
    std::vector<std::string_view> outer;
    Choice choice;
  };
  // The entry of `node` in `chosen`, for what is asked of a node once it
  // is chosen (a grouping's routes run under its choice).
  template <class Choice, class Node>
  static Chosen<Choice>& entry_of(std::map<const Node*, Chosen<Choice>>& chosen, const Node& node) {
    return chosen.at(&node);
  }
  // The entry of `node` in `chosen`, made afresh by `choose` when it is new
  // or was made under other names.
  template <class Choice, class Node, class Choose>
  const Choice& chosen(std::map<const Node*, Chosen<Choice>>& chosen, const Node& node,
                       const std::vector<Binding>& env, Choose&& choose);

  const Graph& graph_;
  std::map<const expr::Quantifier*, Quantified> quantifiers_;
  // One per set of names a part was compiled under: a choice made under
  // some names keeps pointing at its part while the same part is compiled
  // under others (a grouping's folder and each group's aggregations reach
  // one filter under names without and with the group).
  std::map<std::pair<const Expression*, std::string_view>, std::vector<Compiled>> parts_;
  std::map<const expr::Aggregation*, Chosen<AggregationChoice>> aggregations_;
  std::map<const expr::AggregationComprehension*, Chosen<ComprehensionChoice>> comprehensions_;
  // The fold `made` keeps, made by `decide` on first use and traced under
  // `label()`.
  template <class Choice, class Label, class Decide>
  const KeyFoldChoice& fold_of(const Choice& made, Label&& label, Decide&& decide);
  std::map<const expr::GroupBy*, Chosen<GroupingChoice>> groupings_;
  std::map<const Expression*, Chosen<bool>> expressions_;
  // The entries of expressions_ last asked, by the node's address.
  struct NoNamesSlot {
    const Expression* node = nullptr;
    Chosen<bool>* entry = nullptr;
  };
  std::array<NoNamesSlot, 64> no_names_slots_{};
  // By the collection's kind, its entity type (when it has one) and the member;
  // found by views of them, so that a lookup copies no text.
  using KeyIndexKey = std::tuple<RecordKind, std::optional<std::string>, std::string>;
  using KeyIndexView = std::tuple<RecordKind, std::optional<std::string_view>, std::string_view>;
  struct KeyIndexOrder {
    using is_transparent = void;
    static KeyIndexView view(const KeyIndexKey& k) {
      const auto& type = std::get<1>(k);
      return {std::get<0>(k), type ? std::optional<std::string_view>(*type) : std::nullopt, std::get<2>(k)};
    }
    static const KeyIndexView& view(const KeyIndexView& v) { return v; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) < view(b); }
  };
  std::map<KeyIndexKey, std::unique_ptr<KeyIndex>, KeyIndexOrder> key_indexes_;
  // What is kept for a node a keyed decision is reached at: its records
  // for each shape it was keyed by (a walk holds them while its conjuncts
  // evaluate others) and what the trace noted of its decisions. By node
  // for the evaluation, not on an entry: the node is an entry's or a part
  // of one (a grouping's filter, an aggregation it folds, a join's inner
  // quantifier), which its address does not tell, and records built from
  // the graph for a shape serve every set of names.
  struct Keyed {
    std::vector<std::unique_ptr<KeyedRecords>> records;
    bool by_class = false;       // the last decision took some group by its classes
    bool by_order = false;       // some decision took one in a compared member's order
    bool first_records = false;  // some value's first records answered
  };
  std::map<const void*, Keyed> keyed_;
  bool tracing_ = false;
  std::vector<std::pair<std::string, const char*>> routes_;
  std::vector<Route> rows_;
};

}  // namespace mq
