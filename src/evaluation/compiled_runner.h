// A compiled condition's program run on one item at a time, and the view
// of an item it reads: a record of any graph collection read in place, or
// a JSON value. For each item it gives what expanding the condition with
// the item bound and evaluating the expansion gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "evaluation/compiled_program.h"
#include "evaluation/reference/evaluate.h"
#include "evaluation/reference/expand.h"
#include "evaluation/operator_truth.h"
#include "evaluation/quantity_column.h"
#include "evaluation/quantity_literal_test.h"
#include "evaluation/records.h"
#include "graph/graph.h"
#include "policy/operator_facts.h"
#include "policy/policy.h"

namespace mq {
namespace compiled {

// Where a numeric test reads its member as a number without reading the
// item: an attribute's number column, or the graph's column of flow
// quantities (which every flow holds as a number).
struct NumberRead {
  const double* values = nullptr;  // null: the member is read from the item
  const uint8_t* is_number = nullptr;  // null: every record holds a number
  bool read(uint32_t position, double& out) const {
    if (is_number && !is_number[position]) return false;
    out = values[position];
    return true;
  }
};

// The bound item as the program reads it: a record of a graph collection or
// a JSON value, its members read through the RecordReader. `fields` says
// where records keep each node's member; `columns` holds, per node, the
// number column a numeric test reads a record's member from (no values
// where the item is read).
struct ItemView {
  const RecordReader& reader;
  ItemRef item;
  const std::vector<RecordField>& fields;
  const std::vector<NumberRead>& columns;
  RecordField field(const Node& n) const { return fields[static_cast<size_t>(n.self)]; }
  bool position(uint32_t& out) const {
    const std::optional<uint32_t> p = item.position();
    if (p) out = *p;
    return p.has_value();
  }
  json::Value member(const Node& n) const { return reader.member(item, field(n), n.key); }
  json::Value whole() const { return reader.whole(item); }
  // The member as folding reads a number, when it is one.
  bool number(const Node& n, double& out) const {
    uint32_t p;
    if (const NumberRead& c = columns[static_cast<size_t>(n.self)]; c.values && position(p)) return c.read(p, out);
    return reader.number(item, field(n), n.key, out);
  }
  const Uuid* uuid(const Node& n) const { return reader.uuid(item, field(n)); }
  const json::Value* stored(const Node& n) const { return reader.stored(item, field(n), n.key); }
  bool text(const Node& n, char* buffer, std::string_view& out) const {
    return reader.text(item, field(n), n.key, buffer, out);
  }
};

inline TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

// One item's condition, expanded and (unless only expansion is asked for)
// evaluated.
struct ItemOutcome {
  enum class Kind : uint8_t { Value, ExpansionError, EvaluationError } kind = Kind::Value;
  TriState value = TriState::Unknown;
  bool true_literal = false;
};

// Where a leaf against a quantity literal finds whether its member is a
// plain number: a flow's quantity column, or an attribute's quantity
// column, which marks them.
struct NumberSource {
  const double* numbers = nullptr;
  const uint8_t* plain_numbers = nullptr;
  // Whether the record at `position` holds a plain number whose decimal reads.
  bool plain(uint32_t position) const {
    return plain_numbers ? plain_numbers[position] != 0 : QuantityLiteralTest::plain(numbers[position]);
  }
};

class Runner {
 public:
  Runner(const Program& program, const Policy& policy, const Graph& graph)
      : program_(program), policy_(policy), graph_(graph), three_valued_(graph.use_three_valued_logic()),
        slots_(program.slots),
        stored_(program.slots, nullptr),
        held_(program.slots, kNotHeld) {}

  // Per node: the quantity column a leaf reads its member from where the
  // column holds it (null for a leaf that reads the item).
  void read_quantities(std::vector<const AttributeQuantityColumn*> columns) { quantity_columns_ = std::move(columns); }
  // Per node: where a leaf against a quantity literal reads its member as
  // a number (empty where it reads the item).
  void read_numbers(std::vector<NumberSource> sources) {
    number_sources_ = std::move(sources);
    plain_outcomes_.assign(number_sources_.size(), {false, nullptr});
  }

  ItemOutcome run(const ItemView& item, bool evaluate) {
    const Node& root = node(program_.root);
    if (root.literal) {
      if (int t = truth(root, item); t >= 0) return {ItemOutcome::Kind::Value, from_bool(t == 1), t == 1};
      json::Value v;
      if (!expand(root, item, v)) return {ItemOutcome::Kind::ExpansionError};
      ItemOutcome out;
      out.true_literal = v.is_bool() && v.as_bool();
      if (!evaluate) return out;
      auto r = literal_outcome(v);
      if (!r) return failed(std::move(r).error());
      out.value = *r;
      return out;
    }
    if (!expand_slots(root, item)) return {ItemOutcome::Kind::ExpansionError};
    if (!evaluate) return {};
    auto r = evaluate_residual(root);
    if (!r) return failed(std::move(r).error());
    return {ItemOutcome::Kind::Value, *r, false};
  }

  // The item's expansion when it is a literal; -1 with the error kept on
  // an expansion error, 0 when the expansion is no literal.
  int value(const ItemView& item, json::Value& out) {
    const Node& root = node(program_.root);
    if (root.literal) return expand(root, item, out) ? 1 : -1;
    return expand_slots(root, item) ? 0 : -1;
  }

  PolicyError& error() { return error_; }

  // The program when it is one leaf against a quantity literal whose
  // member a quantity column holds: the column and the leaf's test.
  std::pair<const AttributeQuantityColumn*, QuantityLiteralTest*> quantity_leaf() const {
    const Node& root = node(program_.root);
    if (root.kind != Kind::Leaf) return {};
    const AttributeQuantityColumn* column = quantity_column(root);
    if (!column) return {};
    return {column, &quantity_test(root)};
  }
  // The program when it is one leaf against a quantity literal whose
  // member a number column holds, and whose outcome is the same for every
  // plain number: the column and that outcome.
  std::pair<const NumberSource*, const PolicyExpected<TriState>*> number_leaf() const {
    const Node& root = node(program_.root);
    if (root.kind != Kind::Leaf) return {};
    const NumberSource* source = number_source(root);
    const PolicyExpected<TriState>* outcome = source ? plain_outcome(root) : nullptr;
    if (!outcome) return {};
    return {source, outcome};
  }

  Logic logic() const { return three_valued_ ? Logic::ThreeValued : Logic::TwoValued; }

 private:
  const Node& node(int i) const { return program_.nodes[static_cast<size_t>(i)]; }

  ItemOutcome failed(PolicyError error) {
    error_ = std::move(error);
    return {ItemOutcome::Kind::EvaluationError};
  }

  // A literal in a place where a truth value is wanted, as the evaluators
  // read a literal leaf.
  PolicyExpected<TriState> literal_outcome(const json::Value& v) const {
    if (v.is_bool()) return from_bool(v.as_bool());
    if (three_valued_) return evaluate_three_valued(policy_, Expression::literal(v), graph_);
    auto r = evaluate_two_valued(policy_, Expression::literal(v), graph_);
    if (!r) return unexpected(std::move(r).error());
    return from_bool(*r);
  }

  bool fold(const Node& n, const json::Value& l, const json::Value& r, json::Value& out) {
    auto folded = fold_literals_or_null(n.op, l, r);
    if (!folded) {
      error_ = std::move(folded).error();
      return false;
    }
    out = std::move(*folded);
    return true;
  }

  // A literal-shaped node's value when it is a truth value reached without
  // building JSON values (numeric tests of members, And/Or over such
  // tests, boolean literals): 1 or 0; -1 when expand must decide.
  int truth(const Node& n, const ItemView& item) const {
    switch (n.kind) {
      case Kind::Const: return n.value.is_bool() ? n.value.as_bool() : -1;
      case Kind::Compare: {
        double d;
        if (!item.number(n, d)) return -1;
        return n.member_left ? compares(n.op, d, n.number) : compares(n.op, n.number, d);
      }
      case Kind::Fold: {
        if (tests_texts(n.op)) return text_truth(n, item);
        if (n.op != BinaryOp::And && n.op != BinaryOp::Or) return -1;
        int l = truth(node(n.left), item);
        if (l < 0) return -1;
        int r = truth(node(n.right), item);
        if (r < 0) return -1;
        return n.op == BinaryOp::And ? (l & r) : (l | r);
      }
      default: return -1;
    }
  }

  // An operand as text without building a value: a text literal or a
  // member that is a text; false otherwise.
  bool operand_text(const Node& n, const ItemView& item, char* buffer, std::string_view& out) const {
    if (n.kind == Kind::Const) {
      if (!n.value.is_string()) return false;
      out = n.value.as_string();
      return true;
    }
    return n.kind == Kind::Member && item.text(n, buffer, out);
  }

  int text_truth(const Node& n, const ItemView& item) const {
    if (n.op == BinaryOp::Equal || n.op == BinaryOp::NotEqual) {
      const Node& l = node(n.left);
      const Node& r = node(n.right);
      const Node* member = l.kind == Kind::Member ? &l : r.kind == Kind::Member ? &r : nullptr;
      const Node* constant = l.kind == Kind::Const ? &l : r.kind == Kind::Const ? &r : nullptr;
      if (member && constant && constant->uuid)
        if (const Uuid* id = item.uuid(*member)) return equality_as(n.op, *id == *constant->uuid);
    }
    char left_buffer[36], right_buffer[36];
    std::string_view l, r;
    if (!operand_text(node(n.left), item, left_buffer, l) || !operand_text(node(n.right), item, right_buffer, r))
      return -1;
    if (n.op == BinaryOp::Equal) return l == r;
    if (n.op == BinaryOp::NotEqual) return l != r;
    return text_test(n.op, l, r);
  }

  // A literal-shaped node's value; false with the error kept when folding
  // fails.
  bool expand(const Node& n, const ItemView& item, json::Value& out) {
    if (n.kind == Kind::Fold && tests_texts(n.op)) {
      if (int t = text_truth(n, item); t >= 0) {
        out = json::Value(t == 1);
        return true;
      }
    }
    switch (n.kind) {
      case Kind::Const: out = n.value; return true;
      case Kind::Member: out = item.member(n); return true;
      case Kind::Whole: out = item.whole(); return true;
      case Kind::Compare: {
        double d;
        if (item.number(n, d)) {
          out = json::Value(n.member_left ? compares(n.op, d, n.number) : compares(n.op, n.number, d));
          return true;
        }
        json::Value m = item.member(n);
        return n.member_left ? fold(n, m, n.value, out) : fold(n, n.value, m, out);
      }
      default: {
        json::Value l, r;
        if (!expand(node(n.left), item, l) || !expand(node(n.right), item, r)) return false;
        return fold(n, l, r, out);
      }
    }
  }

  // The literal operands under an unfolded And/Or/Not, in walk order.
  bool expand_slots(const Node& n, const ItemView& item) {
    if (n.literal) return expand(n, item, slots_[static_cast<size_t>(n.slot)]);
    if (n.kind == Kind::Leaf) {
      // A member the record keeps is read where it is.
      const Node& operand = node(n.left);
      uint32_t& held = held_[static_cast<size_t>(operand.slot)];
      held = kNotHeld;
      if (const AttributeQuantityColumn* c = quantity_column(n); c && item.position(held) && c->held(held)) return true;
      // A plain number meets the literal alike whatever its value.
      if (const NumberSource* s = number_source(n); s && item.position(held) && s->plain(held) && plain_outcome(n)) {
        held = kPlainNumber;
        return true;
      }
      held = kNotHeld;
      stored_[static_cast<size_t>(operand.slot)] = operand.kind == Kind::Member ? item.stored(operand) : nullptr;
      if (stored_[static_cast<size_t>(operand.slot)]) return true;
    }
    if (!expand_slots(node(n.left), item)) return false;
    return n.kind == Kind::Not || n.kind == Kind::Leaf || expand_slots(node(n.right), item);
  }

  // Both operands are evaluated and the left error wins, as the
  // evaluators walk And, Or and Not.
  PolicyExpected<TriState> evaluate_residual(const Node& n) const {
    if (n.literal) return literal_outcome(slots_[static_cast<size_t>(n.slot)]);
    if (n.kind == Kind::Leaf) {
      const size_t slot = static_cast<size_t>(node(n.left).slot);
      if (held_[slot] == kPlainNumber) return *plain_outcome(n);
      if (held_[slot] != kNotHeld) return quantity_test(n).evaluate(logic(), *quantity_column(n), held_[slot]);
      return evaluate_leaf(n, stored_[slot] ? *stored_[slot] : slots_[slot]);
    }
    auto l = evaluate_residual(node(n.left));
    if (!l) return l;
    if (n.kind == Kind::Not) return kleene_not(*l);
    auto r = evaluate_residual(node(n.right));
    if (!r) return r;
    return n.op == BinaryOp::And ? kleene_and(*l, *r) : kleene_or(*l, *r);
  }

  // The leaf Binary(op, value, literal) (or the literal first) as the
  // evaluators decide it; ordering tests against a quantity literal convert
  // the literal once per unit met.
  PolicyExpected<TriState> evaluate_leaf(const Node& n, const json::Value& v) const {
    if (QuantityLiteralTest::applies(n.op, *n.fixed)) return quantity_test(n).evaluate(logic(), v);
    Expression leaf = n.fixed_left ? Expression::binary(n.op, *n.fixed, Expression::literal(v))
                                   : Expression::binary(n.op, Expression::literal(v), *n.fixed);
    return evaluate_binary_leaf(logic(), policy_, *leaf.as<expr::Binary>(), graph_);
  }

  QuantityLiteralTest& quantity_test(const Node& n) const {
    auto it = tests_.find(n.self);
    if (it == tests_.end()) it = tests_.try_emplace(n.self, n.op, *n.fixed, graph_, n.fixed_left).first;
    return it->second;
  }

  const AttributeQuantityColumn* quantity_column(const Node& n) const {
    return quantity_columns_.empty() ? nullptr : quantity_columns_[static_cast<size_t>(n.self)];
  }

  const NumberSource* number_source(const Node& n) const {
    if (number_sources_.empty()) return nullptr;
    const NumberSource& s = number_sources_[static_cast<size_t>(n.self)];
    return s.numbers || s.plain_numbers ? &s : nullptr;
  }

  // The leaf's outcome for every plain number, looked up once; null when
  // it depends on the number.
  const PolicyExpected<TriState>* plain_outcome(const Node& n) const {
    auto& [known, outcome] = plain_outcomes_[static_cast<size_t>(n.self)];
    if (!known) {
      known = true;
      const auto& o = quantity_test(n).against_plain(logic());
      outcome = o ? &*o : nullptr;
    }
    return outcome;
  }

  static constexpr uint32_t kNotHeld = UINT32_MAX;
  static constexpr uint32_t kPlainNumber = UINT32_MAX - 1;  // the operand is a plain number (number_source)

  const Program& program_;
  const Policy& policy_;
  const Graph& graph_;
  const bool three_valued_;
  std::vector<json::Value> slots_;
  std::vector<const json::Value*> stored_;  // per slot: the value where the record keeps it, else null
  std::vector<uint32_t> held_;  // per slot: the position a quantity column holds its value at, else kNotHeld
  std::vector<const AttributeQuantityColumn*> quantity_columns_;
  std::vector<NumberSource> number_sources_;
  mutable std::vector<std::pair<bool, const PolicyExpected<TriState>*>> plain_outcomes_;
  PolicyError error_;
  mutable std::map<int, QuantityLiteralTest> tests_;
};

// A leaf whose quantity column holds the item's quantity, decided from the
// column (fold_quantity); or whose member is a plain number, decided by the
// one outcome every plain number gets (fold_plain).
struct QuantityLeaf {
  const AttributeQuantityColumn* column = nullptr;
  QuantityLiteralTest* test = nullptr;
  Logic logic = Logic::TwoValued;
  const NumberSource* numbers = nullptr;
  const PolicyExpected<TriState>* plain_outcome = nullptr;

  QuantityLeaf(const Runner& runner, bool evaluate) : logic(runner.logic()) {
    if (!evaluate) return;
    std::tie(column, test) = runner.quantity_leaf();
    std::tie(numbers, plain_outcome) = runner.number_leaf();
  }
  bool holds(uint32_t position) const { return column && column->held(position); }
  // How many records from `position` on (below `end`) hold plain numbers.
  size_t plain_run(size_t position, size_t end) const {
    if (!numbers) return 0;
    size_t i = position;
    while (i < end && numbers->plain(static_cast<uint32_t>(i))) ++i;
    return i - position;
  }
};

}  // namespace compiled
}  // namespace mq
