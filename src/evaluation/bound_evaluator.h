// The bound walk (bound_evaluate.h): each quantifier's, aggregation's,
// comprehension's and grouping's items bound in an environment in turn and
// their parts expanded and evaluated where they stand, each node by the way
// the plan chose for it. Its parts are kept by kind of node: the expansion
// of the operator spine and the names bound around it
// (bound_expansion.cpp), quantifiers (bound_quantifiers.cpp), aggregations
// and comprehensions (bound_aggregations.cpp), groupings
// (bound_groupings.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "evaluation/aggregate_in_place.h"
#include "evaluation/bindings.h"
#include "evaluation/bound_names.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/decimal_fold.h"
#include "evaluation/evaluation_plan.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/filter_key_groups.h"
#include "evaluation/group_condition.h"
#include "evaluation/group_key_shares.h"
#include "evaluation/group_walk.h"
#include "evaluation/item_reads.h"
#include "evaluation/join_answer.h"
#include "evaluation/join_walk.h"
#include "evaluation/key_folds.h"
#include "evaluation/key_group_parts.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/operator_truth.h"
#include "evaluation/records.h"
#include "evaluation/reference/aggregate.h"
#include "evaluation/reference/collections.h"
#include "evaluation/reference/expand.h"
#include "graph/graph.h"
#include "policy/expression_children.h"
#include "policy/expression_text.h"
#include "policy/operator_facts.h"
#include "support/dotted_name.h"
#include "support/hash_tables.h"

namespace mq::bound_walk {

struct KeptNode;

// The expanded form of a subexpression, kept only as long as its item's
// condition is looked at.
struct Node {
  enum class Kind { Literal, Leaf, Logic, Not, Chain, Kept } kind;
  json::Value value;                  // Literal
  std::unique_ptr<Expression> leaf;   // Leaf: a closed expression for the evaluator
  BinaryOp op = BinaryOp::And;        // Logic
  UnaryOp unary_op = UnaryOp::Not;    // Not
  std::unique_ptr<Node> left, right;  // Logic: both; Not: left
  std::optional<PolicyExpected<TriState>> chain;  // Chain: the evaluated And/Or chain of a quantifier
  KeptNode* kept = nullptr;                       // Kept: the expansion made once for the evaluation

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

// The expansion of a subexpression that reads none of the names bound
// around it, made once for the evaluation and evaluated where it is first
// wanted, as each item's own would be.
struct KeptNode {
  Node node;
  std::optional<PolicyExpected<TriState>> outcome;
};

inline TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

// What a part of a quantifier's condition over a group, or the whole
// condition, expands to for one record: the error (an index into the
// grouping's errors), or a literal, or another expression.
struct QuantifiedPiece {
  int32_t error = -1;
  std::optional<json::Value> literal;
};
// What decides a comparison on both for a record or a binding, but for
// its bool: its side failing to expand (`key` the error's), no literal,
// null, a number, or another literal (`key` its value).
struct QuantifiedSide {
  enum class Kind : uint8_t { Failed, NotLiteral, Null, Number, Other };
  Kind kind = Kind::NotLiteral;
  DecisionKey key;
  bool operator==(const QuantifiedSide&) const = default;
};

class BoundEvaluator {
 public:
  BoundEvaluator(const Policy& policy, const Graph& graph)
      : policy_(policy), graph_(graph), three_valued_(graph.use_three_valued_logic()), reader_(graph), plan_(graph) {}

  PolicyExpected<Node> expand(const Expression& e);

  EvaluationPlan& plan() { return plan_; }

  PolicyExpected<TriState> evaluate(const Node& n);

 private:
  PolicyExpected<TriState> evaluate_closed(const Expression& e);

  // Whether an inner binding of the same name hides binding i.
  bool hidden(size_t i) const;

  // A Variable or MemberAccess that names a bound variable: the item or its
  // member. Bindings are tried as substitution applies them, outermost
  // first, skipping hidden ones: a dotted use "a.b" belongs to a binding
  // "a" around one named "a.b".
  std::optional<json::Value> bound_value(const Expression& e) const;

  // Any other node: every binding substituted (an inner binding of a name
  // hides the outer ones), then expanded the usual way.
  PolicyExpected<Node> closed(const Expression& e) const;

  // An operand that is a literal, a use of a bound variable or an
  // aggregation walked in place, as the literal it expands to; none when
  // it is something else (the caller then expands the usual way), or the
  // operand's expansion error.
  PolicyExpected<std::optional<json::Value>> direct_operand(const Expression& e);

  PolicyExpected<Node> fold(BinaryOp op, const json::Value& l, const json::Value& r) const;

  // What an aggregation's or comprehension's plan entry keeps: its answer
  // where it reads none of the names around it, and an aggregation's over
  // all of its records or none of them (`whole`, by all).
  struct AnswerKept final : EntryKept {
    std::optional<PolicyExpected<std::optional<json::Value>>> answer;
    std::optional<PolicyExpected<json::Value>> whole[2];
  };
  // The answer of a node that reads none of the names bound around it
  // (its entry's `once`): made by `answer` on first use, then kept by the
  // entry, its error included.
  template <class Choice, class Make>
  PolicyExpected<std::optional<json::Value>> once(const Choice& choice, Make&& answer) {
    // Held: answering may reach the node under other names, which drops the entry.
    const std::shared_ptr<AnswerKept> kept = kept_of<AnswerKept>(choice);
    if (!kept->answer) kept->answer = answer();
    return *kept->answer;
  }
  // Whether the plan keeps the expansion of `e` for the evaluation: it
  // reads none of the names bound around it.
  bool expanded_once(const Expression& e);
  // The expansion of `e` by its kind.
  PolicyExpected<Node> expand_node(const Expression& e);
  // What a plan entry keeps for the evaluator (`Kept`, one type for each
  // kind of choice), made on first use.
  template <class Kept, class Choice>
  static std::shared_ptr<Kept> kept_of(const Choice& choice) {
    if (!choice.kept) choice.kept = std::make_shared<Kept>();
    return std::static_pointer_cast<Kept>(choice.kept);
  }

  PolicyExpected<Node> expand_comparison(const Expression& e, const expr::Binary& b);

  PolicyExpected<Node> expand_logic(const expr::Binary& b);

  // The condition with the variable bound to one item, expanded.
  PolicyExpected<Node> expand_for(const expr::Quantifier& q, const ItemRef& item);

  // The binding a use of a variable names, when it is a group's and the use
  // is the variable itself (not a member of it).
  const Group* bound_group(const Expression& e) const;

  // The items of a collection expression, with bound variables in place.
  PolicyExpected<Source> source_of(const Expression& collection) const;

  template <class Visit>
  void visit(const Source& source, Visit&& visit, bool reads_records = true) const {
    source.each(graph_, visit, reads_records);
  }

  // Calls visit(item) for each item of the quantifier's collection; the
  // first error of the collection or of a visit ends the walk. A visit
  // gives a PolicyStatus, or an ItemFailure: a status holds an error's
  // room (its texts made and freed) even when it holds none, which a walk
  // pays on every item.
  using ItemFailure = std::optional<PolicyError>;
  template <class Visit>
  PolicyStatus each_item(const expr::Quantifier& q, Visit&& visit_item) {
    auto source = source_of(*q.collection);
    if (!source) return unexpected(std::move(source).error());
    PolicyStatus status;
    // Only a failing visit's status is kept.
    visit(*source, [&](const ItemRef& item) {
      if constexpr (std::is_same_v<decltype(visit_item(item)), ItemFailure>) {
        ItemFailure failed = visit_item(item);
        if (!failed) return true;
        status = unexpected(std::move(*failed));
      } else {
        PolicyStatus visited = visit_item(item);
        if (visited) return true;
        status = std::move(visited);
      }
      return false;
    });
    return status;
  }

  // The values of a compiled program's uses of enclosing variables.
  std::vector<json::Value> outer_values(const CompiledCondition& compiled) const;

  // A filter, key, predicate or projection compiled once per evaluation
  // with `variable` bound to each item, or null when it cannot be.
  const CompiledCondition* compiled_for(const Expression& e, std::string_view variable);

  // ------------------------------------------------ aggregations in place

  // A filter or predicate expanded with `variable` bound innermost to each
  // item, as substitution binds it after every enclosing variable: whether
  // it expands to exactly the literal true.
  // Items whose read members are alike share one answer (item_reads.h).
  BoundTest bound_test(std::string_view variable, const Expression& part);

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
  const ItemReads* reads_of(const Expression& part, std::string_view variable);

  // A projection expanded with `variable` bound innermost to each item:
  // the literal it expands to (an aggregation inside walked as an operand
  // is), none when it is no literal.
  BoundValue bound_value_of(std::string_view variable, const Expression& part);
  // The same for each item in turn, nothing kept.
  BoundValue bound_value_each(std::string_view variable, const Expression& part);
  // The same for a projection keyed by the item (`shape`, as the plan's
  // projection_by_key_place): kept for each place the item's key falls at;
  // `by_count`, made once for the places whose key meets as many records.
  BoundValue bound_value_by_key_place(std::string_view variable, const Expression& part, const KeyedShape& shape,
                                      bool by_count);

  // A simple aggregation over its items where they are; none when its
  // filter is not compiled or an enclosing variable has the filter's item
  // name (substitution gives such uses to the enclosing variable).
  PolicyExpected<std::optional<json::Value>> aggregate(const expr::Aggregation& a);

  // An aggregation whose filter holds a key test among conjuncts: the
  // records the filter keeps, found by key and class, aggregated.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> aggregate_keyed(
      const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice);

  // An aggregation whose filter reads none of its items: the filter
  // expanded once for these bindings (as for each item, when there is
  // one), the aggregation over all its records or none of them decided
  // once for the evaluation.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> aggregate_once(
      const expr::Aggregation& a, const EvaluationPlan::AggregationChoice& choice);

  // A comprehension over its items where they are, each value folded as
  // it arrives (converted into the target unit, when there is one); none
  // when its predicate or projection is not compiled.
  PolicyExpected<std::optional<json::Value>> comprehend(const expr::AggregationComprehension& c);

  // A comprehension whose predicate holds a key test among other parts:
  // the records it selects found by key and class, then projected and
  // folded. Where a record's predicate fails to expand, the projections of
  // the records selected before it come first.
  [[gnu::noinline]] PolicyExpected<std::optional<json::Value>> comprehend_keyed(
      const expr::AggregationComprehension& c, const EvaluationPlan::ComprehensionChoice& choice);

  // The same folded from the parts the key decision keeps, as the plan
  // chose (`fold`): the values read once, each part's folded once.
  PolicyExpected<std::optional<json::Value>> comprehend_by_parts(const expr::AggregationComprehension& c,
                                                                 const EvaluationPlan::ComprehensionChoice& choice,
                                                                 const EvaluationPlan::KeyFoldChoice& fold);
  // The folds by parts of the values of the node `records` were decided
  // for, made on first use.
  KeyFolds& folds_by_parts(KeyedRecords& records, const EvaluationPlan::KeyFoldChoice& fold);

  // The folder of a grouping's aggregations for a walk over `source`, when
  // its condition uses the variable only through aggregations that fold
  // and each of them would be walked in place (its filter compiles, no
  // binding takes its item name); none otherwise.
  std::optional<GroupFolder> group_folder(const expr::GroupBy& g, const Source& source);

  // A grouping's condition with its bound operands' values read as each
  // group's condition reads them: with `group` bound innermost.
  // Whether the grouping's condition, `group` bound to its name, expands
  // to the literal true.
  PolicyExpected<bool> condition_holds(const expr::GroupBy& g, const Group& group);
  GroupCondition with_bound_values(const expr::GroupBy& g, const GroupCondition& condition, const Group& group);

  // A grouping over its items where they are: the items kept by the filter
  // are grouped by their key's text, groups in order of first appearance;
  // the outcome is whether every group's condition expands to the literal
  // true. None when the filter or key is not compiled. It takes the route
  // the plan names (evaluation_plan.h).
  PolicyExpected<std::optional<bool>> group_by(const expr::GroupBy& g);
  using Grouped = PolicyExpected<std::optional<bool>>;
  // The walk: the items grouped under this binding (those the filter's key
  // test keeps, with KeptByKey), each group's condition expanded.
  Grouped group_by_walk(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice, const Source& source);
  // The walk where a route gives way to it at run time, noted in the
  // trace under the row that says why (WalkOnError or WalkGivenWay).
  Grouped walk_instead(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice, const Source& source,
                       RunTimeRow row);

  // A grouping whose key and filter read none of the names bound around
  // it, and each of whose folded aggregations filters by a key test
  // against those names (`=`, `!=`, under NOTs): its groups and each key's
  // share of them made once per evaluation, each group's condition
  // decided from the share of the value's key; the groups holding none of
  // it decided once (per binding, or per evaluation when a group's own
  // records decide an aggregation).
  struct GroupingKept;
  Grouped group_by_key_shares(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                              const Source& source, GroupingKept& kept);
  // What aggregation k (`!=`) keeps of a group holding the value's key
  // `key`: the group's records of other keys, folded from the key folds
  // where they fold, else walked.
  struct KeyedGroups;
  AggregationFold fold_but_key(const expr::GroupBy& g, KeyedGroups& keyed, GroupKeyShares& shares, size_t k,
                               uint32_t group, uint32_t key);

  // The same for a grouping whose aggregations' filters are keyed
  // conditions (keyed_shape.h), or whose own filter is one while its
  // aggregations have none: the collection's records grouped once, each
  // group a partition of the keyed records, so that under a binding each
  // group's aggregations fold from the parts the decision keeps of it. The
  // walk where a record's condition fails to expand (it finds the error
  // where it stands) or a value does not fold by key.
  Grouped group_by_keyed_parts(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                               const Source& source, GroupingKept& kept);
  // The same, decided afresh; group_by_keyed_parts() keeps the answers of
  // a grouping whose own filter holds the key test by what they follow.
  Grouped keyed_parts_decided(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                              const Source& source, GroupingKept& kept);
  struct KeyedPartsDecision;  // its steps under one binding
  // What the answer of such a grouping follows, its filter reading no
  // member of its records beside a name around: the value's key `found`,
  // what the conjuncts on the names around expand to, and the values of
  // the bound operands of its condition. None where it reads more.
  std::optional<DecisionKey> keyed_filter_answer_of(const expr::GroupBy& g, const KeyedShape& shape,
                                                   const KeyIndex& index, const KeyValue& found);
  struct PartitionedGroups;
  // Its aggregations each keyed: under this binding every group decided
  // from the parts each decision keeps of it, traced under `row`: the
  // choice's, or one met at run time where the key groups give way.
  // With `reading`, what the filters read of the names around but the
  // keys (group_by_key_groups): values reading alike cost their
  // candidates alone where the records of no key of theirs keep none,
  // noted in `noted` (that grouping's).
  struct KeyGroups;
  Grouped keyed_parts_by_value(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                               const Source& source, PartitionedGroups& groups,
                               RanRow row, const std::string* reading = nullptr, KeyGroups* noted_in = nullptr);
  // The same where the plan found each record's filter changed only by
  // the values' keys (GroupingChoice::by_key_groups): the groups holding
  // none of them decided once for what else is read of the names around,
  // those holding one walked, and the answer kept for the keys found. A
  // value it cannot so decide, or not as cheaply, gives way to the above,
  // traced as met at run time (KeyedPartsForKeyGroups).
  Grouped group_by_key_groups(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                              const Source& source, PartitionedGroups& groups, KeyGroups& made);
  struct KeyGroupsDecision;  // its steps under one binding

  // A grouping whose filter holds key tests and no other part on both
  // sides, whose condition counts the groups' records (FilterKeys): its
  // records grouped once, the groups holding none of the values' keys
  // decided once per outcome of the names around, those holding them per
  // value (filter_key_groups.h).
  Grouped group_by_filter_keys(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                               const Source& source, GroupingKept& kept);

  // A grouping whose condition reads the group through quantifiers whose
  // conditions are tied to the names around by key tests (KeyQuantifiers):
  // its groups and each record's parts on the item made once per
  // evaluation; the groups holding none of the values' keys decided once
  // per situation, those holding a value's candidates per value from the
  // candidates alone.
  Grouped group_by_key_quantifiers(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                                   const Source& source, GroupingKept& kept);
  // A grouping whose filter is `g.k != value` (ButKey): every record
  // grouped once, each group's condition over its records of a key decided
  // once per evaluation; a value's key takes its records out of the groups
  // holding them, those groups decided again once per key. Grouped by
  // another member, only where each group holds one key.
  Grouped group_by_but_key(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                           const Source& source, GroupingKept& kept);

  // A grouping whose condition no group expands to a literal for, its
  // groups alike under every binding (FirstGroups): the groups made once,
  // each binding expanding their conditions in order until one is not the
  // literal true (the first, but for an error). Past reading the
  // collection's records kFirstGroupReads times over, the route the plan
  // chose after it.
  Grouped group_by_first_groups(const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice,
                                const Source& source, GroupingKept& kept);

  // The quantifier through its compiled condition: the same walk, counts
  // and fold as below, without expanding each item's condition.
  PolicyExpected<Node> expand_compiled(const expr::Quantifier& q, const CompiledCondition& compiled);

  // What a quantifier expands to, from its items' folded outcome: the
  // literal ExistsUnique counts, the literal of an empty chain, or the
  // chain's evaluated outcome.
  static PolicyExpected<Node> quantified(const expr::Quantifier& q, QuantifierOutcome folded);

  // One item's expanded condition into the fold, evaluated when its
  // outcome is wanted.
  void fold_condition(QuantifierFold& fold, const Node& condition);

  // A quantifier joining its records to a graph collection, through the
  // join walk: each place a record's key has in the index decided once,
  // the bare test from its key's counts, else the inner quantifier by the
  // key engine with the place's first record bound. Kept out of expand,
  // whose large frame slows a walk inlined there.
  [[gnu::noinline]] PolicyExpected<Node> expand_join(const expr::Quantifier& q, const expr::Quantifier& inner,
                                                     const KeyedShape& shape);

  // The bare key test (KeyedShape::bare) against a bound value: one
  // lookup of the value in the collection's index.
  PolicyExpected<Node> expand_lookup(const expr::Quantifier& q, const KeyedShape& shape);

  // What a literal is to the evaluation of an expanded condition.
  PolicyExpected<TriState> literal_truth(const json::Value& v);

  // What one conjunct of a condition expands to under the bindings, and
  // its outcome. One that `reads_item` (the innermost binding) is never
  // expanded once for the evaluation, so that is not asked of the plan.
  Conjunct conjunct(const Expression& e, bool reads_item = false);

  // What decides a part on both sides of a keyed walk for a record bound
  // innermost, for every value but a comparison's bool: the kind of the
  // member `compared` reads (KeyedRecords::kNullRead, kNumberRead,
  // kOtherRead), else all the part reads of it (kNotCompared).
  uint8_t both_read_as(const Expression* compared);

  // A condition holding a key test among other conjuncts, with `variable`
  // bound to each record of its collection: the records kept by key and by
  // what their conjuncts on the item expand to, the conjuncts on the
  // bindings around expanded once for this value; `node` keeps the records
  // for the evaluation. With `partition` (a partition number by record
  // position, KeyedRecords::kApart for none), records of different
  // partitions are kept in different parts.
  PolicyExpected<QuantifierOutcome> decide_keyed(const void* node, std::string_view variable,
                                                 const KeyedShape& shape, Quantifier quantifier,
                                                 std::vector<RecordRef>* kept = nullptr,
                                                 KeptParts* parts = nullptr,
                                                 KeyedRecords** decided_by = nullptr,
                                                 const std::vector<uint32_t>* partition = nullptr,
                                                 KeyedRecords::Reading* reading = nullptr);
  // Its steps: a shape's records built, and one value decided by them.
  struct KeyedRecordsMaker;
  struct KeyedValue;

  [[gnu::noinline]] PolicyExpected<Node> expand_keyed(const expr::Quantifier& q, const KeyedShape& shape);

  // A quantifier whose condition reads its item only through members:
  // the items walked and folded in order as below, the condition expanded
  // and evaluated once for each distinct value of those members (an
  // expansion error ends the walk at its first item).
  [[gnu::noinline]] PolicyExpected<Node> expand_distinct(const expr::Quantifier& q);

  // What an item's condition decided, once expanded under its binding:
  // whether it is the literal true, and its value when the fold wanted it.
  struct ItemDecision {
    bool true_literal = false;
    std::optional<PolicyExpected<TriState>> value;
  };
  // The condition of `q` expanded with `item` bound (one walked binding).
  PolicyExpected<ItemDecision> decide_item(const expr::Quantifier& q, const ItemRef& item, const QuantifierFold& fold);

  template <class Decided>
  static void fold_decided(QuantifierFold& fold, const Decided& d) {
    fold.add_item(d.true_literal);
    if (!fold.wants_value()) return;
    if (!*d.value) fold.fail(d.value->error());
    else fold.add_value(**d.value);
  }

  PolicyExpected<Node> expand_quantifier(const expr::Quantifier& q);
  // A Distinct walk whose condition reads the item through one keyed part
  // and parts walking nothing (choice.by_key_place): the part's expansion
  // kept by where the item's key falls in its index and what the parts on
  // the names around expand to, and each item's condition expanded with
  // it (each decision kept by those where no other part reads the item).
  PolicyExpected<Node> expand_by_key_place(const expr::Quantifier& q, const EvaluationPlan::QuantifierChoice& choice);
  struct PlaceAloneWalk;
  struct PlaceToldWalk;
  // While a walk told by key place expands an item's condition, the keyed
  // part's expansion for the item's place: given back where the expansion
  // reaches the part at the item's depth, made there on first reach.
  struct PlaceKept {
    std::optional<PolicyExpected<Node>> node;                           // a quantifier's
    std::optional<PolicyExpected<std::optional<json::Value>>> operand;  // an aggregation's or comprehension's
  };
  struct PlaceSlot {
    const Expression* part = nullptr;
    size_t depth = 0;
    PlaceKept* kept = nullptr;
  };
  PlaceSlot* place_slot_ = nullptr;
  bool place_slot_at(const Expression& e) const {
    return place_slot_ && place_slot_->part == &e && place_slot_->depth == env_.size();
  }
  PolicyExpected<Node> node_kept_by_place(const Expression& e);
  PolicyExpected<std::optional<json::Value>> operand_kept_by_place(const Expression& e);
  // Each item's condition expanded with the item bound, and folded.
  PolicyExpected<Node> expand_item_by_item(const expr::Quantifier& q);

  const Policy& policy_;
  const Graph& graph_;
  const bool three_valued_;
  RecordReader reader_;
  std::vector<Binding> env_;
  EvaluationPlan plan_;
  const LiteralTruth truth_ = [this](const json::Value& v) { return literal_truth(v); };
  // Room of decide_keyed() kept across values.
  std::vector<json::Value> keyed_part_values_;
  std::vector<Conjunct> keyed_outer_;
  // A part on both sides that compares a member of the item (`key`, at
  // `field` of records of `kind`) with a member of a binding around
  // (`bound`, its value `other` read once for the value): each record's
  // part folded of the two values as the expansion folds them, with no
  // name resolved per record. Not `usable` for any other part, which is
  // expanded whole.
  struct DirectPart {
    bool usable = false;
    bool item_left = false;
    BinaryOp op = BinaryOp::Equal;
    std::string_view key;
    RecordKind kind = RecordKind::Flow;
    RecordField field{};
    const Expression* bound = nullptr;
    json::Value other;
    // The item's member where records store it: each record's read once
    // for the evaluation (stored_members_); else null, read each time.
    std::vector<const json::Value*>* stored = nullptr;
    // Where the other side is a member of a record bound around: that
    // member's column kept beside the graph, and its value by content,
    // read once per content for the evaluation.
    RecordKind bound_kind = RecordKind::Flow;
    std::shared_ptr<const ContentKeyColumn> bound_column;
    std::vector<std::optional<json::Value>> bound_values;
  };
  // The parts of one shape, found once and read again for each value.
  // Known by the parts themselves, which the policy holds for the
  // evaluation, not by the shape naming them.
  struct DirectParts {
    std::vector<const Expression*> both;
    std::vector<const Expression*> both_item;
    std::string_view variable;
    RecordKind kind = RecordKind::Flow;
    std::vector<DirectPart> parts;
    // For the value: what each part folds to, known off a record's reads.
    KeyedRecords::PartLiterals literals;
  };
  void direct_parts(const KeyedShape& shape, std::string_view variable, RecordKind kind, DirectParts& out);
  // A part on both sides of record `r`, as conjunct(part, true) makes it,
  // from `direct`.
  Conjunct direct_conjunct(const DirectPart& direct, const RecordRef& r);
  // The other side's value of `direct` for the bindings around, where it
  // is a member of a record, off its column's content; else null.
  const json::Value* bound_by_content(DirectPart& direct);
  DirectParts keyed_direct_;
  // Whether a keyed decision uses keyed_direct_ in place: one reached
  // while it does makes its own.
  bool keyed_direct_busy_ = false;
  // A stored member of records of one kind by position: the value the
  // record stores (null for none), or kUnread until first read.
  static const json::Value kUnread;
  std::map<std::pair<RecordKind, std::string_view>, std::vector<const json::Value*>> stored_members_;
  // A keyed decision with no part on both sides and nothing kept, by the
  // records it reads: its outcome by where the value falls in their index
  // and what the conjuncts on the names around expand to (a text of
  // them), which is all that tells two values' decisions apart; and
  // whether it took a group by its classes, for the trace.
  struct KeyedOutcome {
    QuantifierOutcome outcome;
    bool by_class = false;
    bool by_order = false;
  };
  // Kept while it pays: once many values were decided and few of them met
  // a decision kept before, the rest are decided without keeping.
  struct KeyedOutcomes {
    // Kept by: the quantifier, where the value falls in the index (a key,
    // null, or none's), and each conjunct on the names around (what it
    // expands to and how it is met).
    TextMap<KeyedOutcome> by_text;
    size_t asked = 0;
    size_t found = 0;
    bool pays() const { return asked < kTried || found * 8 >= asked; }
  };
  static constexpr size_t kTried = 256;
  DecisionKey keyed_outcome_key_;
  std::map<std::pair<const Expression*, std::string_view>, std::optional<ItemReads>> item_reads_;
  // What is kept beside a keyed walk's records (KeyedRecords::kept), whose
  // node is the one they were decided for: the outcomes of values decided
  // alike, the folds of its records by member (by the member's name), where
  // they fold, and those of its keyed aggregation's or comprehension's values.
  struct RecordsKept final : EntryKept {
    KeyedOutcomes outcomes;
    std::map<std::string, std::optional<KeyFolds>> folds;
    std::unique_ptr<KeyFolds> by_parts;
  };
  static RecordsKept& kept_beside(KeyedRecords& records) {
    if (!records.kept) records.kept = std::make_shared<RecordsKept>();
    return static_cast<RecordsKept&>(*records.kept);
  }
  // The folds of `records` by `member`, made on first use; none where they do not fold.
  std::optional<KeyFolds>& key_folds(KeyedRecords& records, const std::string& member);
  // Groupings decided from each key's share of their groups, with the
  // collection they were made from; no shares when making them failed.
  struct KeyedGroups {
    RecordCollection collection;
    std::vector<std::string> members;  // each aggregation's key member
    std::optional<GroupKeyShares> shares;
    // Those of the groups that aggregations without a filter decide apart,
    // whose condition is not the literal true, with what it is.
    // By which `!=` aggregations meet a null value (a bit each, keeping
    // nothing then).
    std::map<uint64_t, std::vector<std::pair<uint32_t, PolicyExpected<bool>>>> unsettled;
    std::vector<Group> groups;
    // Per `!=` aggregation, the key folds of the groups' records (each
    // group a partition), when its values fold by key.
    std::vector<std::unique_ptr<KeyedRecords>> records;
    std::vector<std::optional<KeyFolds>> folds;
    std::vector<std::vector<uint32_t>> class_of_group;
    // The answer by the values' keys and the bound operands' values.
    // Kept by: each test's key of the value (null, a key, or none's), and
    // each bound operand's value.
    std::map<std::string, Grouped> answers;
  };
  // Groupings whose records were grouped once for keyed parts: each
  // record's group by position (kApart outside every group), and the
  // folds of the aggregations without a filter; none when grouping failed.
  struct PartitionedGroups {
    std::vector<uint32_t> group_at;
    size_t groups = 0;
    std::optional<GroupKeyShares> wholes;
    // Room of a decision by keyed parts kept across bindings, so that a
    // binding allocates nothing; held by one decision at a time (one
    // nested inside while it is held makes its own).
    struct Room {
      bool held = false;
      KeptParts parts, grouped;
      uint32_t generation = 0;
      std::vector<uint32_t> seen, first_of, slot_of;  // by group; seen: the generation that met it
      std::vector<uint32_t> met, slots, order, into;
      std::vector<std::pair<uint32_t, uint32_t>> firsts;
      std::vector<std::vector<AggregationFold>> by_group;
      std::vector<std::vector<uint32_t>> reached;
      std::vector<uint8_t> keeps_all;
      std::vector<size_t> cursor;
      std::vector<DecimalFold> values;
      std::optional<GroupCondition> condition;
    };
    Room room;
  };
  // Groupings whose first groups decide (FirstGroups): their groups, the
  // records grouped, the group records the bindings read so far, and the
  // plan's choice with the route taken past them; no groups when grouping
  // failed.
  struct FirstGroups {
    std::optional<std::vector<Group>> groups;
    size_t records = 0;
    size_t read = 0;
    std::unique_ptr<EvaluationPlan::GroupingChoice> then;
  };
  static constexpr size_t kFirstGroupReads = 8;
  // The answers of groupings whose own filter holds the key test, by what
  // they follow (keyed_filter_answer_of()), under the names they were
  // reached under (other names: other answers).
  // A value's answer is kept only once its key recurs (`seen` by key: null,
  // none's, then each key, of `index`: 1 met, 2 an answer kept), so that
  // keys met once cost no more; and no more once a few dozen keys met
  // again with other values around (`missed`) found few answers (`found`).
  struct KeyedFilterAnswers {
    std::vector<std::string> names;
    std::vector<std::string_view> views;  // where they were read: met there again, the same
    const KeyIndex* index = nullptr;
    std::vector<uint8_t> seen;
    size_t missed = 0;
    size_t found = 0;
    // Kept by: the value's key, each conjunct on the names around (what it
    // expands to and how it is met), and each bound operand's value.
    std::map<std::string, Grouped> answers;
  };
  // Groupings decided by the groups holding each value's keys
  // (group_by_key_groups): each group's records; each member a key test
  // reads (a dimension), its index, its records' keys by position, the
  // groups holding each key and their records, and a value no record's
  // key equals; per
  // aggregation its keyed records and the dimension of its key test and
  // of each part on both sides; by what is read of the names around but
  // the keys, the groups whose condition is not the literal true where
  // they hold none of the values' keys (none where deciding them fails to
  // expand); the answer by that and the keys found.
  struct KeyGroups {
    struct Dimension {
      const KeyIndex* index = nullptr;
      std::vector<uint32_t> key_at;
      std::vector<std::vector<uint32_t>> groups;
      std::vector<size_t> held;  // by key: the records of its groups
      std::vector<size_t> paid;  // by key: the records its groups' walks read
      json::Value absent;
    };
    std::vector<std::vector<RecordRef>> records;
    std::vector<Dimension> dimensions;
    std::vector<KeyedRecords*> keyed;
    size_t classes = 0;  // of every aggregation's keyed records
    bool by_classes = false;  // a value's keys held as many records
    size_t classes_decided = 0;  // by values decided by them but fewer
    bool laid_out = false;  // the dimensions and each group's records made
    std::vector<size_t> key_dimension;
    std::vector<std::vector<size_t>> part_dimensions;
    // What the filters read but the keys (`read`): per aggregation,
    // whether its value and each part key's value are null, the values
    // each other part on both reads of the names around, and each
    // conjunct on the names around (what it expands to and how it is
    // met); then each bound operand's value.
    // Kept by: `read`, and where a dimension is primary, its number and
    // the keys found of it (the key test's and the part keys').
    TextMap<std::optional<std::vector<std::pair<uint32_t, PolicyExpected<bool>>>>> unsettled;
    // Kept by: `read`, and every key found (each aggregation's key test's,
    // then its part keys').
    TextMap<Grouped> answers;
    // By `read`, each aggregation's note of its records of no key of the
    // value (KeyedRecords::Reading); at most kReadingsNoted of them.
    TextMap<std::vector<KeyedRecords::Reading>> readings;
    // The bindings it was reached under, and the records read deciding
    // the groups holding none of the keys.
    size_t bindings = 0;
    size_t decided_records = 0;
    // What each aggregation keeps where no key is held, for deciding a
    // value by its candidates.
    KeyGroupParts parts;
  };
  // Whether every aggregation of `made` folds from its candidates (a
  // count, an exact sum or average, a least or greatest).
  bool candidates_fold(const expr::GroupBy& g, KeyGroups& made);
  // Under this binding, the groups holding the candidates of the keys
  // `tested` (dimension, key) but those of dimension `apart` (met deciding
  // `absent`) decided from what `absent` keeps of them
  // less the candidates' part plus what the candidates keep under the
  // value, met among the groups `unsettled` lists where they stand.
  PolicyExpected<bool> decide_by_candidates(const expr::GroupBy& g, KeyGroups& made, const PartitionedGroups& groups,
                                            std::vector<KeyGroupParts::Kept>& absent,
                                            const std::vector<std::pair<size_t, KeyValue>>& tested, size_t apart,
                                            const std::vector<std::pair<uint32_t, PolicyExpected<bool>>>& unsettled,
                                            const GroupCondition& condition,
                                            std::vector<std::unique_ptr<CompiledCondition::Walker>>& filters);
  // How many times the records and the bindings a grouping was reached
  // under its groups holding none of the keys may be decided from.
  static constexpr size_t kDecidedOnce = 16;
  static constexpr size_t kReadingsNoted = 64;
  // Groupings decided by quantifiers over each group (KeyQuantifiers):
  // the groups' records in group order (a group's records together, each
  // in walk order), and per quantifier what each record's condition
  // expands to wherever no key test holds on it, by class (the records
  // whose parts on the item expand alike and whose keys are null alike),
  // found once per situation (which values are null, what the parts on the
  // names around expand to); a value's candidates (the records whose key
  // it equals, by test) decided apart. None when grouping failed.
  struct QuantifiedGroups {
    using Piece = QuantifiedPiece;
    using SideProfile = QuantifiedSide;
    struct Situation {
      std::vector<Piece> outer;         // the parts on the names around
      std::vector<Piece> by_class;      // each class's condition where no key test holds
      std::vector<uint32_t> trues;      // by group: its records whose condition is the literal true
      std::vector<uint32_t> failing_start;  // by group, into `failing`
      std::vector<uint32_t> failing;    // the records whose condition fails to expand, in group order
      bool quiet = false;               // no record's condition fails to expand, whatever its tests meet
      // Some class's records told apart by a comparison's bool: the walk.
      bool undecided = false;
      // The other side of each comparison on both (as side_profile gives it),
      // and where it fails to expand, its error (by number in `errors`):
      // every record's comparison then fails with it.
      std::vector<SideProfile> sides;
      std::vector<int32_t> side_errors;
    };
    struct Quantified {
      // By test (the shape's key, then each part on both): its index,
      // each record's key number, and each key's records.
      std::vector<const KeyIndex*> indexes;
      std::vector<std::vector<uint32_t>> keys;
      std::vector<std::vector<uint32_t>> key_start;
      std::vector<std::vector<uint32_t>> by_key;
      std::vector<uint32_t> class_of;  // by record
      // The parts on both that compare a member of the item (by number
      // among the shape's parts on both).
      std::vector<size_t> compared;
      // By class: its parts on the item, whether each test's key is null,
      // what decides each comparison on both for its records but the bool
      // (a value's kind, or an other value itself), and its first record.
      std::vector<std::vector<Piece>> inner;
      std::vector<std::vector<uint8_t>> null_keys;
      std::vector<std::vector<SideProfile>> profiles;
      std::vector<uint32_t> first;
      std::vector<Situation> situations;
      // Kept by: whether each test's value is null, what each part on the
      // names around expands to, and how each comparison's other side is
      // met (SideProfile).
      std::map<std::string, uint32_t> situation_of;
      // With no part but the tests reading the names around: the
      // situation by which values are null (a bit each), or none yet.
      std::vector<uint32_t> by_nulls;
      // What a value's situation is read into, kept from one value to the
      // next so that reading one allocates nothing.
      struct Reading {
        std::vector<Piece> outer;
        std::vector<SideProfile> sides;
        std::vector<PolicyExpected<Node>> other_sides;
        DecisionKey text;
      } reading;
    };
    size_t groups = 0;
    std::vector<RecordRef> records;     // in group order
    std::vector<uint32_t> group_start;  // by group, into the records
    std::vector<uint32_t> group_of;     // by record
    std::vector<PolicyError> errors;
    std::vector<Quantified> quantified;
    // The groups whose condition is not the literal true where they hold
    // none of the values' keys, with what it is: by the quantifiers'
    // situations.
    std::map<std::vector<uint32_t>, std::vector<std::pair<uint32_t, PolicyExpected<bool>>>> unsettled;
    // One key's share of the groups for one quantifier (the grouping's
    // only one) of several key tests: its records where that test holds
    // and every other fails or meets null (in group order, with what their
    // condition expands to), each group holding them with how many of its
    // records then expand to the literal true and which fail to expand,
    // those of them whose condition is then not the literal true, and the
    // first of the situation's unsettled groups holding none of them. By
    // situation, test and key number.
    struct Share {
      std::vector<Piece> pieces;          // by record of the key, as by_key holds them
      std::vector<uint32_t> groups;       // in group order
      std::vector<uint32_t> trues;        // by share group
      std::vector<uint32_t> failing_start;
      std::vector<uint32_t> failing;      // records, in group order
      std::vector<std::pair<uint32_t, PolicyExpected<bool>>> unsettled;
      size_t first_outside = 0;           // into the situation's unsettled groups
      // Some record's comparison on both changes what it expands to with
      // its bool: each value decides the key's records itself.
      bool undecided = false;
    };
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Share> shares;
    // What the grouping is, by the quantifiers' situations and the key
    // numbers their values hold: every value of one key decides alike.
    std::map<std::vector<uint32_t>, PolicyExpected<bool>> decided;
    // Room of one value's decision: its key values, situations and what
    // `decided` knows it by.
    std::vector<std::vector<KeyValue>> values;
    std::vector<uint32_t> situations;
    std::vector<uint32_t> decided_by;
    // Room of decide_key_quantifiers(), kept across values: each
    // quantifier's candidates with what they expand to, the groups they
    // touch, and what folding them uses.
    std::vector<std::vector<std::pair<uint32_t, Piece>>> candidates;
    std::vector<uint32_t> touched;
    std::vector<Piece> stack;
    std::vector<uint32_t> merged;
    std::vector<KeyOutcome> outcomes;
    std::vector<Piece> compared;
    std::vector<size_t> at;
  };
  // The quantifiers' records read once (their classes and keys); false
  // where a part nests too deep to expand (the walk then meets it).
  bool quantified_records(const EvaluationPlan::GroupingChoice& choice, const std::vector<Group>& groups,
                          const RecordCollection& collection, QuantifiedGroups& out);
  // Whether every group's condition expands to the literal true, for the
  // values `values` (by quantifier, by test) in the quantifiers' situations.
  PolicyExpected<bool> decide_key_quantifiers(const EvaluationPlan::GroupingChoice& choice, QuantifiedGroups& groups,
                                              const std::vector<std::vector<KeyValue>>& values,
                                              const std::vector<uint32_t>& situations);
  // The same for a grouping of one quantifier with several key tests,
  // test `heavy`'s value's records taken from its key's share of the
  // groups, the other tests' candidates decided apart.
  // None where a comparison's bool tells the key's records apart.
  std::optional<PolicyExpected<bool>> decide_by_share(const EvaluationPlan::GroupingChoice& choice,
                                                      QuantifiedGroups& groups, const std::vector<KeyValue>& values,
                                                      uint32_t situation, size_t heavy);
  // The steps of deciding a grouping by quantifiers, and of deciding it by a key's share.
  struct QuantifiedSteps;
  struct KeyShareDecision;
  // Quantifier k's situation under the bindings, made on first need.
  uint32_t quantified_situation(const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified,
                                QuantifiedGroups& groups, size_t k, const std::vector<KeyValue>& values);
  // Groupings kept whole but the value's key's records (ButKey); none when
  // grouping failed, or, grouped by another member, a group holds several
  // keys. A record whose key is null is kept under no value: a group stands
  // where its first record of a key does.
  struct ButKeyGroups {
    const KeyIndex* index = nullptr;  // the collection's records by the key
    // Every record grouped, in group order: group i's records at
    // records[group_start[i] .. group_start[i + 1]), in walk order.
    std::vector<uint32_t> group_start;
    std::vector<RecordRef> records;
    // By a record's position among its kind's: its key (KeyIndex::kNull
    // when null or absent) and its place in walk order.
    std::vector<uint32_t> key_at;
    std::vector<uint32_t> ordinal_at;
    // Key k's groups, ascending: key_groups[key_start[k] .. key_start[k + 1]).
    std::vector<uint32_t> key_start;
    std::vector<uint32_t> key_groups;
    // The groups whose records of a key make the condition other than the
    // literal true, by the place of the first of them: what the condition
    // gives.
    struct Unsettled {
      uint32_t first = 0;
      uint32_t group = 0;
      PolicyExpected<bool> holds;
    };
    std::vector<Unsettled> unsettled;
    std::optional<GroupCondition> condition;  // the condition, no name around read
    // The answer for a value, by DecisionKey of what it reads: the value's
    // key number (Key), or that no record holds it (NoKey). Nothing else of
    // the value: the route takes no bound operand.
    std::map<std::string, PolicyExpected<bool>> decided;
  };
  // Those of any other subexpression: its expansion, or the error of it.
  std::map<const Expression*, PolicyExpected<std::unique_ptr<KeptNode>>> kept_nodes_;

  // What a grouping's routes keep for one plan entry, each state made on
  // its route's first use (`made`); several where a route gives way to
  // another (FirstGroups past its first groups, ButKey to KeyedParts, and
  // KeyedParts through its partitions to its keys' groups).
  template <class State>
  struct Made {
    bool made = false;
    State state;
  };
  struct GroupingKept final : EntryKept {
    std::optional<KeyedGroups> key_shares;               // KeyShares
    Made<std::optional<PartitionedGroups>> partitioned;  // KeyedParts
    KeyedFilterAnswers filter_answers;                   // KeyedParts, its own filter keyed
    KeyGroups key_groups;                                // KeyedParts, by its keys' groups
    Made<std::unique_ptr<FilterKeyGroups>> filter_keys;  // FilterKeys
    Made<std::optional<QuantifiedGroups>> quantified;    // KeyQuantifiers
    Made<std::optional<ButKeyGroups>> but_key;           // ButKey
    Made<FirstGroups> first;                             // FirstGroups
  };
  // The state and whether this is its first use.
  template <class State>
  static std::pair<State*, bool> first_use(Made<State>& m) {
    const bool first = !m.made;
    m.made = true;
    return {&m.state, first};
  }
};

}  // namespace mq::bound_walk
