#include "evaluation/compiled_condition.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "graph/graph.h"
#include "evaluation/collections.h"
#include "evaluation/column_filter.h"
#include "evaluation/expand.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "evaluation/quantity_literal_test.h"
#include "evaluation/records.h"
#include "evaluation/text_columns.h"

namespace mq {
namespace compiled {

// Where a flow keeps a member (flow_member's order of reserved names).
enum class Field : uint8_t { Id, From, To, Resource, Quantity, Attribute };

enum class Kind : uint8_t {
  Const,    // a literal
  Member,   // a member of the bound item
  Whole,    // the bound item itself
  Outer,    // a use of an enclosing quantifier's variable: a literal for the whole walk
  Fold,     // a folding operator over two literal-shaped operands
  Compare,  // an ordering or equality test of a member against a number literal
  Logic,    // And/Or with an operand that stays unfolded
  Not,      // Not, never folded by expansion
  Leaf,     // a test of a literal-shaped operand against a quantity, time or interval literal: a leaf of
            // the evaluators, since expansion never folds it
};

struct Node {
  Kind kind = Kind::Const;
  BinaryOp op = BinaryOp::And;
  int left = -1, right = -1;       // Fold, Compare, Logic (operands in order); Not: left
  json::Value value;               // Const; Compare: the literal operand (once bound)
  size_t use = 0;                  // Outer: its index in outer_uses
  std::string key;                 // Member, Compare: the member's key
  Field field = Field::Attribute;  // Member, Compare
  double number = 0;               // Compare: the literal as folding reads it
  bool member_left = true;         // Compare: the member is the left operand
  bool literal = true;             // its expansion is a literal
  int slot = -1;                   // a literal operand of Logic/Not: where its value is kept
  int self = -1;                   // its index in the program
  std::optional<Uuid> uuid;        // Const: the identifier whose text the value is
  std::shared_ptr<const Expression> fixed;  // Leaf: the literal operand, as written
  bool fixed_left = false;                  // Leaf: it is the left operand
};

// The identifier a text constant spells exactly, so that tests of an
// identifier member against it compare identifiers instead of texts.
void read_identifier(Node& n) {
  n.uuid.reset();
  if (n.kind != Kind::Const || !n.value.is_string() || n.value.as_string().size() != 36) return;
  auto id = parse_uuid(n.value.as_string());
  if (id && id->to_string() == n.value.as_string()) n.uuid = *id;
}

struct Program {
  std::vector<Node> nodes;
  int root = -1;
  size_t slots = 0;
  std::vector<CompiledCondition::OuterUse> outer_uses;

  // The program with the enclosing variables' values in place of their
  // uses: a test of a member against one is a Compare when the value is a
  // number, else a plain Fold.
  Program bound(const std::vector<json::Value>& outer_values) const {
    Program p = *this;
    p.bind(*this, outer_values, p.outer_dependent());
    return p;
  }

  // The nodes whose meaning depends on the enclosing variables' values.
  std::vector<size_t> outer_dependent() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      bool depends = n.kind == Kind::Outer;
      if (n.kind == Kind::Compare)
        depends = nodes[static_cast<size_t>(n.member_left ? n.right : n.left)].kind == Kind::Outer;
      if (depends) out.push_back(i);
    }
    return out;
  }

  // Those nodes of `unbound` (of which this is a copy) with the values in
  // place: a test of a member against a value is a Compare when the value
  // is a number, else a plain Fold.
  void bind(const Program& unbound, const std::vector<json::Value>& outer_values, const std::vector<size_t>& dependent) {
    for (size_t i : dependent) {
      Node& n = nodes[i];
      n = unbound.nodes[i];
      if (n.kind != Kind::Compare) continue;
      const Node& number = unbound.nodes[static_cast<size_t>(n.member_left ? n.right : n.left)];
      const json::Value& v = outer_values[number.use];
      if (v.is_number()) {
        n.value = v;
        n.number = v.to_f64();
      } else {
        n.kind = Kind::Fold;
      }
    }
    for (size_t i : dependent) {
      Node& n = nodes[i];
      if (n.kind != Kind::Outer) continue;
      n.kind = Kind::Const;
      n.value = outer_values[n.use];
      read_identifier(n);
    }
  }
};

namespace {

Field field_of(std::string_view key) {
  if (key == "id") return Field::Id;
  if (key == "from_entity") return Field::From;
  if (key == "to_entity") return Field::To;
  if (key == "resource") return Field::Resource;
  if (key == "quantity") return Field::Quantity;
  return Field::Attribute;
}

bool is_numeric_test(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::GreaterThan:
    case BinaryOp::LessThan:
    case BinaryOp::GreaterThanOrEqual:
    case BinaryOp::LessThanOrEqual: return true;
    default: return false;
  }
}

class Compiler {
 public:
  Compiler(std::string_view variable, const std::vector<std::string_view>& outer)
      : variable_(variable), outer_(outer) {}

  std::optional<Program> run(const Expression& condition) {
    auto root = boolean(condition);
    if (!root) return std::nullopt;
    program_.root = *root;
    return std::move(program_);
  }

 private:
  int add(Node n) {
    n.self = static_cast<int>(program_.nodes.size());
    program_.nodes.push_back(std::move(n));
    return n.self;
  }
  Node& at(int i) { return program_.nodes[static_cast<size_t>(i)]; }

  // The binding around the quantifier that substitution gives this use to:
  // the outermost whose name the use names and that no inner binding of the
  // same name hides, the quantifier's own included (a binder of another
  // name does not hide an outer use).
  std::optional<size_t> enclosing_binding(std::string_view object, bool member_access) const {
    for (size_t i = 0; i < outer_.size(); ++i) {
      std::string_view name = outer_[i];
      bool hidden = name == variable_;
      for (size_t j = i + 1; j < outer_.size() && !hidden; ++j) hidden = outer_[j] == name;
      if (hidden) continue;
      if (object == name) return i;
      if (!member_access && object.size() > name.size() && object.starts_with(name) && object[name.size()] == '.')
        return i;
    }
    return std::nullopt;
  }

  int outer_use(size_t binding, std::optional<std::string> key) {
    Node n{Kind::Outer};
    n.use = program_.outer_uses.size();
    program_.outer_uses.push_back({binding, std::move(key)});
    return add(std::move(n));
  }

  std::optional<int> member(std::string key) {
    Node n{Kind::Member};
    n.field = field_of(key);
    n.key = std::move(key);
    return add(std::move(n));
  }

  // A subexpression whose expansion is always a literal.
  std::optional<int> value(const Expression& e) {
    switch (e.kind()) {
      case ExprKind::Literal: {
        Node n{Kind::Const};
        n.value = e.as<expr::Literal>()->value;
        read_identifier(n);
        return add(std::move(n));
      }
      case ExprKind::MemberAccess: {
        const auto* m = e.as<expr::MemberAccess>();
        if (m->object == variable_) return member(m->member);
        if (auto i = enclosing_binding(m->object, true)) return outer_use(*i, m->member);
        return std::nullopt;
      }
      case ExprKind::Variable: {
        const std::string& v = e.as<expr::Variable>()->name;
        if (auto i = enclosing_binding(v, false)) {
          std::string_view name = outer_[*i];
          if (v == name) return outer_use(*i, std::nullopt);
          return outer_use(*i, v.substr(name.size() + 1));
        }
        if (v == variable_) return add(Node{Kind::Whole});
        if (v.size() > variable_.size() && v.starts_with(variable_) && v[variable_.size()] == '.')
          return member(v.substr(variable_.size() + 1));
        return std::nullopt;
      }
      case ExprKind::Binary: {
        const auto* b = e.as<expr::Binary>();
        if (!folds_literal_operands(b->op)) return std::nullopt;
        auto l = value(*b->left);
        if (!l) return std::nullopt;
        auto r = value(*b->right);
        if (!r) return std::nullopt;
        return folded(b->op, *l, *r);
      }
      default: return std::nullopt;
    }
  }

  // A Fold, or a Compare when one operand is a member and the other a
  // number literal.
  int folded(BinaryOp op, int l, int r) {
    if (is_numeric_test(op)) {
      // The number side is a number literal, or an enclosing variable's use
      // whose value is known only when the walk starts.
      auto numeric = [this](int i) {
        return (at(i).kind == Kind::Const && at(i).value.is_number()) || at(i).kind == Kind::Outer;
      };
      const bool member_left = at(l).kind == Kind::Member && numeric(r);
      const bool member_right = at(r).kind == Kind::Member && numeric(l);
      if (member_left || member_right) {
        Node n{Kind::Compare};
        n.op = op;
        n.member_left = member_left;
        const Node& m = at(member_left ? l : r);
        n.key = m.key;
        n.field = m.field;
        const Node& number = at(member_left ? r : l);
        if (number.kind == Kind::Const) {
          n.value = number.value;
          n.number = n.value.to_f64();
        }
        n.left = l;
        n.right = r;
        return add(std::move(n));
      }
    }
    Node n{Kind::Fold};
    n.op = op;
    n.left = l;
    n.right = r;
    return add(std::move(n));
  }

  // A subexpression in a place where a truth value is wanted: And, Or and
  // Not stay unfolded when an operand does.
  std::optional<int> boolean(const Expression& e) {
    if (const auto* b = e.as<expr::Binary>(); b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
      auto l = boolean(*b->left);
      if (!l) return std::nullopt;
      auto r = boolean(*b->right);
      if (!r) return std::nullopt;
      if (at(*l).literal && at(*r).literal) return folded(b->op, *l, *r);
      Node n{Kind::Logic};
      n.op = b->op;
      n.left = slotted(*l);
      n.right = slotted(*r);
      n.literal = false;
      return add(std::move(n));
    }
    if (const auto* u = e.as<expr::Unary>()) {
      if (u->op != UnaryOp::Not) return std::nullopt;
      auto operand = boolean(*u->operand);
      if (!operand) return std::nullopt;
      Node n{Kind::Not};
      n.left = slotted(*operand);
      n.literal = false;
      return add(std::move(n));
    }
    const size_t nodes = program_.nodes.size(), uses = program_.outer_uses.size();
    if (auto v = value(e)) return v;
    // The failed attempt leaves nothing behind: what the walk reads, and
    // which enclosing values it takes, is found from the program's nodes.
    program_.nodes.erase(program_.nodes.begin() + static_cast<std::ptrdiff_t>(nodes), program_.nodes.end());
    program_.outer_uses.erase(program_.outer_uses.begin() + static_cast<std::ptrdiff_t>(uses),
                              program_.outer_uses.end());
    return leaf(e);
  }

  // A test whose one operand is a quantity, time or interval literal and
  // whose other operand is literal-shaped.
  std::optional<int> leaf(const Expression& e) {
    const auto* b = e.as<expr::Binary>();
    if (!b) return std::nullopt;
    auto fixed = [](const Expression& x) {
      return x.kind() == ExprKind::QuantityLiteral || x.kind() == ExprKind::TimeLiteral ||
             x.kind() == ExprKind::IntervalLiteral;
    };
    const bool fixed_left = fixed(*b->left);
    if (fixed_left == fixed(*b->right)) return std::nullopt;
    auto operand = value(fixed_left ? *b->right : *b->left);
    if (!operand) return std::nullopt;
    Node n{Kind::Leaf};
    n.op = b->op;
    n.left = slotted(*operand);
    n.fixed = std::make_shared<const Expression>(fixed_left ? *b->left : *b->right);
    n.fixed_left = fixed_left;
    n.literal = false;
    return add(std::move(n));
  }

  int slotted(int i) {
    if (at(i).literal) at(i).slot = static_cast<int>(program_.slots++);
    return i;
  }

  std::string_view variable_;
  const std::vector<std::string_view>& outer_;
  Program program_;
};

// The bound item as the program reads it.
// A flow, with its quantity as the graph keeps it beside the flows so that a
// test of the quantity alone reads no flow.
struct FlowItem {
  const Flow& flow;
  double quantity;
  uint32_t index;
  bool position(uint32_t& out) const {
    out = index;
    return true;
  }
  json::Value member(const Node& n) const { return flow_member(flow, n.key); }
  const json::Value* stored(const Node& n) const {
    if (n.field != Field::Attribute) return nullptr;
    auto it = flow.attributes.find(n.key);
    return it == flow.attributes.end() ? nullptr : &it->second;
  }
  const Uuid* uuid(const Node& n) const {
    return n.field == Field::Id         ? &flow.id
           : n.field == Field::From     ? &flow.from_id
           : n.field == Field::To       ? &flow.to_id
           : n.field == Field::Resource ? &flow.resource_id
                                        : nullptr;
  }
  bool text(const Node& n, char* buffer, std::string_view& out) const {
    if (const Uuid* id = uuid(n)) {
      id->write_text(buffer);
      out = std::string_view(buffer, 36);
      return true;
    }
    if (n.field != Field::Attribute) return false;
    auto it = flow.attributes.find(n.key);
    if (it == flow.attributes.end() || !it->second.is_string()) return false;
    out = it->second.as_string();
    return true;
  }
  json::Value whole() const { return flow_to_item(flow); }
  // The member as folding reads a number, when it is one.
  bool number(const Node& n, double& out) const {
    if (n.field == Field::Quantity) {
      out = quantity;
      return true;
    }
    if (n.field != Field::Attribute) return false;  // identifiers are texts
    auto it = flow.attributes.find(n.key);
    if (it == flow.attributes.end() || !it->second.is_number()) return false;
    out = it->second.to_f64();
    return true;
  }
};

struct JsonItem {
  const json::Value& item;
  bool position(uint32_t&) const { return false; }
  json::Value member(const Node& n) const {
    const json::Value* m = item.find(n.key);
    return m ? *m : json::Value();
  }
  json::Value whole() const { return item; }
  bool number(const Node& n, double& out) const {
    const json::Value* m = item.find(n.key);
    if (!m || !m->is_number()) return false;
    out = m->to_f64();
    return true;
  }
  const Uuid* uuid(const Node&) const { return nullptr; }
  const json::Value* stored(const Node& n) const { return item.find(n.key); }
  bool text(const Node& n, char*, std::string_view& out) const {
    const json::Value* m = item.find(n.key);
    if (!m || !m->is_string()) return false;
    out = m->as_string();
    return true;
  }
};

// A record of any graph collection, read in place; `fields` says where the
// record keeps each node's member.
// `columns` holds, per node, the attribute column it reads numbers from
// (null where the record is read).
struct RecordItem {
  const RecordReader& reader;
  RecordRef record;
  const std::vector<RecordField>& fields;
  const std::vector<const NumberColumn*>& columns;
  RecordField field(const Node& n) const { return fields[static_cast<size_t>(n.self)]; }
  bool position(uint32_t& out) const {
    out = record.position;
    return true;
  }
  json::Value member(const Node& n) const { return reader.member(record, field(n), n.key); }
  json::Value whole() const { return reader.whole(record); }
  bool number(const Node& n, double& out) const {
    if (const NumberColumn* c = columns[static_cast<size_t>(n.self)]) {
      if (!c->is_number[record.position]) return false;
      out = c->values[record.position];
      return true;
    }
    return reader.number(record, field(n), n.key, out);
  }
  const Uuid* uuid(const Node& n) const { return reader.uuid(record, field(n)); }
  const json::Value* stored(const Node& n) const { return reader.stored(record, field(n), n.key); }
  bool text(const Node& n, char* buffer, std::string_view& out) const {
    return reader.text(record, field(n), n.key, buffer, out);
  }
};

// Equality and the text tests when both operands are texts: folding's
// answer without building either value.
bool is_text_test(BinaryOp op) {
  return op == BinaryOp::Equal || op == BinaryOp::NotEqual || op == BinaryOp::Contains ||
         op == BinaryOp::StartsWith || op == BinaryOp::EndsWith;
}

TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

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

  template <class Item>
  ItemOutcome run(const Item& item, bool evaluate) {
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
  template <class Item>
  int value(const Item& item, json::Value& out) {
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
    if (l.is_null() || r.is_null()) {
      out = json::Value();
      return true;
    }
    auto folded = fold_literal_values(n.op, l, r);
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
  template <class Item>
  int truth(const Node& n, const Item& item) const {
    switch (n.kind) {
      case Kind::Const: return n.value.is_bool() ? n.value.as_bool() : -1;
      case Kind::Compare: {
        double d;
        if (!item.number(n, d)) return -1;
        return n.member_left ? compares(n.op, d, n.number) : compares(n.op, n.number, d);
      }
      case Kind::Fold: {
        if (is_text_test(n.op)) return text_truth(n, item);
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
  template <class Item>
  bool operand_text(const Node& n, const Item& item, char* buffer, std::string_view& out) const {
    if (n.kind == Kind::Const) {
      if (!n.value.is_string()) return false;
      out = n.value.as_string();
      return true;
    }
    return n.kind == Kind::Member && item.text(n, buffer, out);
  }

  template <class Item>
  int text_truth(const Node& n, const Item& item) const {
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
  template <class Item>
  bool expand(const Node& n, const Item& item, json::Value& out) {
    if (n.kind == Kind::Fold && is_text_test(n.op)) {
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
  template <class Item>
  bool expand_slots(const Node& n, const Item& item) {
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
// column (QuantifierFold::add_quantity); or whose member is a plain number,
// decided by the one outcome every plain number gets (add_plain).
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

// A quantifier's fold over its items' outcomes in walk order: And from
// True for ForAll, Or from False for Exists, the first evaluation error
// ending the fold but not the walk, which the first expansion error ends.
class QuantifierFold {
 public:
  explicit QuantifierFold(Quantifier quantifier)
      : evaluate_(quantifier != Quantifier::ExistsUnique), for_all_(quantifier == Quantifier::ForAll),
        acc_(from_bool(for_all_)) {}

  bool evaluates() const { return evaluate_; }

  // False when the item's expansion failed: the walk ends there.
  bool add(const ItemOutcome& o, Runner& runner) {
    if (o.kind == ItemOutcome::Kind::ExpansionError) {
      out_.expansion_error = std::move(runner.error());
      return false;
    }
    ++out_.count;
    out_.true_literals += o.true_literal ? 1 : 0;
    if (failed_ || !evaluate_) return true;
    if (o.kind == ItemOutcome::Kind::EvaluationError) {
      failed_ = true;
      out_.value = unexpected(std::move(runner.error()));
      return true;
    }
    acc_ = for_all_ ? kleene_and(acc_, o.value) : kleene_or(acc_, o.value);
    return true;
  }
  // An item whose quantity column decides it: it never fails to expand and
  // is never the literal true.
  void add_quantity(const QuantityLeaf& leaf, uint32_t position) {
    ++out_.count;
    if (failed_ || !evaluate_) return;
    auto v = leaf.test->evaluate(leaf.logic, *leaf.column, position);
    if (!v) {
      failed_ = true;
      out_.value = unexpected(std::move(v).error());
      return;
    }
    acc_ = for_all_ ? kleene_and(acc_, *v) : kleene_or(acc_, *v);
  }
  // `items` items the leaf's plain-number outcome decides: they never fail
  // to expand and are never the literal true.
  void add_plain(const QuantityLeaf& leaf, size_t items) {
    out_.count += items;
    if (failed_ || !evaluate_ || items == 0) return;
    const PolicyExpected<TriState>& v = *leaf.plain_outcome;
    if (!v) {
      failed_ = true;
      out_.value = unexpected(v.error());
      return;
    }
    acc_ = for_all_ ? kleene_and(acc_, *v) : kleene_or(acc_, *v);
  }
  // `items` items whose conditions are truth values, `trues` of them true;
  // `literal`: the conditions expand to those literals.
  void add_truths(size_t items, size_t trues, bool literal) {
    out_.count += items;
    out_.true_literals += literal ? trues : 0;
    if (failed_ || !evaluate_ || items == 0) return;
    acc_ = for_all_ ? kleene_and(acc_, from_bool(trues == items)) : kleene_or(acc_, from_bool(trues > 0));
  }

  CompiledCondition::Folded finish() {
    if (!out_.expansion_error && !failed_) out_.value = acc_;
    return std::move(out_);
  }

 private:
  const bool evaluate_;
  const bool for_all_;
  TriState acc_;
  bool failed_ = false;
  CompiledCondition::Folded out_;
};

template <class ItemAt>
CompiledCondition::Folded fold_over(Runner& runner, Quantifier quantifier, size_t count, ItemAt&& item_at) {
  QuantifierFold fold(quantifier);
  const QuantityLeaf leaf(runner, fold.evaluates());  // item i is at position i
  for (size_t i = 0; i < count; ++i) {
    if (const size_t run = leaf.plain_run(i, count)) {
      fold.add_plain(leaf, run);
      i += run - 1;
      continue;
    }
    if (leaf.holds(static_cast<uint32_t>(i))) {
      fold.add_quantity(leaf, static_cast<uint32_t>(i));
      continue;
    }
    if (!fold.add(runner.run(item_at(i), fold.evaluates()), runner)) break;
  }
  return fold.finish();
}

}  // namespace
}  // namespace compiled

namespace compiled {
namespace {

// Where records of `kind` keep each node's member.
std::vector<RecordField> record_fields(const Program& program, RecordKind kind) {
  std::vector<RecordField> fields(program.nodes.size(), RecordField::Absent);
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (program.nodes[i].kind == Kind::Member || program.nodes[i].kind == Kind::Compare)
      fields[i] = record_field(kind, program.nodes[i].key);
  return fields;
}

// The attribute columns the program's numeric tests read over `kind`
// records; flows keep their own quantity column and are read in place.
std::vector<std::shared_ptr<const NumberColumn>> number_columns(const Program& program, const RecordReader& reader,
                                                                RecordKind kind,
                                                                const std::vector<RecordField>& fields) {
  std::vector<std::shared_ptr<const NumberColumn>> columns(program.nodes.size());
  if (kind == RecordKind::Flow) return columns;
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (program.nodes[i].kind == Kind::Compare && fields[i] == RecordField::Attribute)
      columns[i] = attribute_number_column(reader, kind, program.nodes[i].key);
  return columns;
}

// The quantity columns the program's leaves against a quantity literal
// read an attribute of `kind` records from.
std::vector<std::shared_ptr<const AttributeQuantityColumn>> quantity_columns(const Program& program, const RecordReader& reader,
                                                                    RecordKind kind) {
  std::vector<std::shared_ptr<const AttributeQuantityColumn>> columns(program.nodes.size());
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Node& n = program.nodes[i];
    if (n.kind != Kind::Leaf || !QuantityLiteralTest::applies(n.op, *n.fixed)) continue;
    const Node& operand = program.nodes[static_cast<size_t>(n.left)];
    if (operand.kind == Kind::Member && record_field(kind, operand.key) == RecordField::Attribute)
      columns[i] = record_quantities(reader, kind, operand.key);
  }
  return columns;
}

// Where the program's leaves against a quantity literal find plain
// numbers over `kind` records: a flow's quantity column, or the quantity
// column (`quantities`) the leaf reads an attribute from.
std::vector<NumberSource> number_sources(const Program& program, const Graph& graph, RecordKind kind,
                                         const std::vector<std::shared_ptr<const AttributeQuantityColumn>>& quantities) {
  std::vector<NumberSource> sources(program.nodes.size());
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Node& n = program.nodes[i];
    if (n.kind != Kind::Leaf || !QuantityLiteralTest::applies(n.op, *n.fixed)) continue;
    const Node& operand = program.nodes[static_cast<size_t>(n.left)];
    if (operand.kind != Kind::Member) continue;
    if (record_field(kind, operand.key) == RecordField::Quantity) sources[i].numbers = graph.flow_quantities().data();
    else if (quantities[i]) sources[i].plain_numbers = quantities[i]->plain_numbers.data();
  }
  return sources;
}

bool reads_record_members(const Program& program, const std::vector<const NumberColumn*>& columns,
                          const std::vector<std::shared_ptr<const AttributeQuantityColumn>>& quantities) {
  // A member only a column-backed leaf reads is read from its record only
  // where the column does not hold it.
  std::vector<uint8_t> from_column(program.nodes.size(), 0);
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (quantities[i]) from_column[static_cast<size_t>(program.nodes[i].left)] = 1;
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Kind kind = program.nodes[i].kind;
    if (kind == Kind::Whole || (kind == Kind::Member && !from_column[i]) || (kind == Kind::Compare && !columns[i]))
      return true;
  }
  return false;
}

// Whether every member the program reads has a number or text column over
// `kind` records: else no values of enclosing variables make it a column
// filter.
bool members_have_columns(const Program& program, RecordKind kind) {
  for (const Node& n : program.nodes) {
    if (n.kind == Kind::Whole) return false;
    if ((n.kind == Kind::Member || n.kind == Kind::Compare) && !ColumnFilter::has_number_column(kind, n.key) &&
        !has_text_column(kind, n.key))
      return false;
  }
  return true;
}

template <class Column>
std::vector<const Column*> raw(const std::vector<std::shared_ptr<const Column>>& columns) {
  std::vector<const Column*> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c.get());
  return out;
}

// The node as tests a column filter decides for every record whose members
// are of the columns' types, with the answer the runner gives those records:
// boolean literals, numeric tests of members, text tests of members against
// text literals, and And, Or and Not over them. None for anything else.
// `nodes` gets the program node each test comes from.
std::optional<int> column_tests(const Program& p, const Node& n, RecordKind kind, std::vector<ColumnTest>& out,
                                std::vector<int>& nodes) {
  auto add = [&](ColumnTest t) {
    out.push_back(std::move(t));
    nodes.push_back(n.self);
    return static_cast<int>(out.size() - 1);
  };
  auto both = [&](ColumnTest::Kind logic, int left, int right) -> std::optional<int> {
    ColumnTest t{logic};
    auto l = column_tests(p, p.nodes[static_cast<size_t>(left)], kind, out, nodes);
    if (!l) return std::nullopt;
    auto r = column_tests(p, p.nodes[static_cast<size_t>(right)], kind, out, nodes);
    if (!r) return std::nullopt;
    t.left = *l;
    t.right = *r;
    return add(std::move(t));
  };
  switch (n.kind) {
    case Kind::Const: {
      if (!n.value.is_bool()) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Constant};
      t.truth = n.value.as_bool();
      return add(std::move(t));
    }
    case Kind::Compare: {
      if (!ColumnFilter::has_number_column(kind, n.key)) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Number};
      t.op = n.op;
      t.key = n.key;
      t.member_left = n.member_left;
      t.number = n.number;
      return add(std::move(t));
    }
    case Kind::Not: {
      auto operand = column_tests(p, p.nodes[static_cast<size_t>(n.left)], kind, out, nodes);
      if (!operand) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Not};
      t.left = *operand;
      return add(std::move(t));
    }
    case Kind::Logic:
    case Kind::Fold: {
      if (n.op == BinaryOp::And || n.op == BinaryOp::Or)
        return both(n.op == BinaryOp::And ? ColumnTest::Kind::And : ColumnTest::Kind::Or, n.left, n.right);
      if (n.kind != Kind::Fold || !is_text_test(n.op)) return std::nullopt;
      const Node& l = p.nodes[static_cast<size_t>(n.left)];
      const Node& r = p.nodes[static_cast<size_t>(n.right)];
      const bool member_left = l.kind == Kind::Member && r.kind == Kind::Const && r.value.is_string();
      const bool member_right = r.kind == Kind::Member && l.kind == Kind::Const && l.value.is_string();
      if ((!member_left && !member_right) || !has_text_column(kind, (member_left ? l : r).key)) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Text};
      t.op = n.op;
      t.key = (member_left ? l : r).key;
      t.member_left = member_left;
      t.text = (member_left ? r : l).value.as_string();
      return add(std::move(t));
    }
    default: return std::nullopt;
  }
}

// The program as a column filter; `kept`, made for the same program with
// other values of enclosing variables, keeps its columns when its tests
// read the same members. `nodes` gets the program node of each test.
std::optional<ColumnFilter> column_filter_of(const Program& p, const RecordReader& reader, RecordKind kind,
                                             std::optional<ColumnFilter> kept, std::vector<int>& nodes) {
  std::vector<ColumnTest> tests;
  nodes.clear();
  auto root = column_tests(p, p.nodes[static_cast<size_t>(p.root)], kind, tests, nodes);
  if (!root) return std::nullopt;
  if (kept && kept->retest(tests, *root)) return kept;
  return ColumnFilter::make(std::move(tests), *root, reader, kind);
}

// The literals of the filter's tests taken from their program nodes, bound
// to new values of enclosing variables; false when a node no longer gives
// a test of the same kind (the filter is then made afresh).
bool refresh_literals(const Program& p, ColumnFilter& filter, const std::vector<int>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = p.nodes[static_cast<size_t>(nodes[i])];
    ColumnTest& t = filter.test(i);
    switch (t.kind) {
      case ColumnTest::Kind::Number:
        if (n.kind != Kind::Compare) return false;
        t.number = n.number;
        break;
      case ColumnTest::Kind::Constant:
        if (n.kind != Kind::Const || !n.value.is_bool()) return false;
        t.truth = n.value.as_bool();
        break;
      case ColumnTest::Kind::Text: {
        if (n.kind != Kind::Fold) return false;
        const Node& literal = p.nodes[static_cast<size_t>(t.member_left ? n.right : n.left)];
        if (literal.kind != Kind::Const || !literal.value.is_string()) return false;
        t.text = literal.value.as_string();
        break;
      }
      default: break;  // And, Or and Not do not change with the values
    }
  }
  return true;
}

}  // namespace

// A program bound to the enclosing variables' values and a runner for it.
struct WalkState {
  WalkState(const Program& unbound, const std::vector<json::Value>& outer_values, const Policy& policy,
            const Graph& graph, RecordKind kind)
      : program(unbound.outer_uses.empty() ? unbound : unbound.bound(outer_values)),
        runner(program, policy, graph),
        reader(graph),
        fields(record_fields(program, kind)),
        generation(graph.attribute_columns().generation()),
        owned_columns(number_columns(program, reader, kind, fields)),
        columns(raw(owned_columns)),
        owned_quantities(quantity_columns(program, reader, kind)),
        reads_records(reads_record_members(program, columns, owned_quantities)),
        quantities(graph.flow_quantities().data()),
        dependent(unbound.outer_dependent()),
        policy(&policy),
        graph(&graph),
        kind(kind),
        filter_possible(members_have_columns(program, kind)) {
    runner.read_quantities(raw(owned_quantities));
    runner.read_numbers(number_sources(program, graph, kind, owned_quantities));
  }

  // Whether this state serves a walk of `kind` records of this graph and
  // policy; its program then takes the new values of enclosing variables.
  bool reuse(const Program& unbound, const std::vector<json::Value>& outer_values, const Policy& p, const Graph& g,
             RecordKind k) {
    if (policy != &p || graph != &g || kind != k || generation != g.attribute_columns().generation()) return false;
    program.bind(unbound, outer_values, dependent);
    quantities = g.flow_quantities().data();
    // New values may make a filter of a program that made none.
    if (!dependent.empty() && filter_made && (!filter || !refresh_literals(program, *filter, filter_nodes)))
      filter_made = false;
    return true;
  }

  // The program as a column filter over the walk's records, made on first
  // use; null when it is not one.
  ColumnFilter* column_filter() {
    if (!filter_possible) return nullptr;
    if (!filter_made) {
      filter = column_filter_of(program, reader, kind, std::move(filter), filter_nodes);
      filter_made = true;
    }
    return filter ? &*filter : nullptr;
  }

  template <class Use>
  auto with_item(const RecordRef& r, Use&& use) {
    if (r.kind == RecordKind::Flow)
      return use(FlowItem{*static_cast<const Flow*>(r.record), quantities[r.position], r.position});
    return use(RecordItem{reader, r, fields, columns});
  }

  Program program;
  Runner runner;
  RecordReader reader;
  std::vector<RecordField> fields;
  uint64_t generation;  // of the graph's columns when these were taken
  std::vector<std::shared_ptr<const NumberColumn>> owned_columns;
  std::vector<const NumberColumn*> columns;
  std::vector<std::shared_ptr<const AttributeQuantityColumn>> owned_quantities;
  bool reads_records;  // whether some member is read from the records, not a column
  const double* quantities;
  std::vector<size_t> dependent;
  const Policy* policy;
  const Graph* graph;
  RecordKind kind;
  const bool filter_possible;
  std::optional<ColumnFilter> filter;
  std::vector<int> filter_nodes;  // the program node of each of its tests
  bool filter_made = false;
};

}  // namespace compiled

CompiledCondition::Walker::Walker(const CompiledCondition& condition, const Policy& policy, const Graph& graph,
                                  const std::vector<json::Value>& outer_values, RecordKind kind)
    : state_(std::make_unique<compiled::WalkState>(*condition.program_, outer_values, policy, graph, kind)) {}
CompiledCondition::Walker::~Walker() = default;

PolicyExpected<bool> CompiledCondition::Walker::holds(const RecordRef& r) {
  compiled::ItemOutcome o = state_->with_item(r, [&](const auto& item) { return state_->runner.run(item, false); });
  if (o.kind == compiled::ItemOutcome::Kind::ExpansionError) return unexpected(std::move(state_->runner.error()));
  return o.true_literal;
}

PolicyExpected<bool> CompiledCondition::Walker::holds(const json::Value& item) {
  compiled::ItemOutcome o = state_->runner.run(compiled::JsonItem{item}, false);
  if (o.kind == compiled::ItemOutcome::Kind::ExpansionError) return unexpected(std::move(state_->runner.error()));
  return o.true_literal;
}

PolicyExpected<std::optional<json::Value>> CompiledCondition::Walker::value(const RecordRef& r) {
  json::Value out;
  int got = state_->with_item(r, [&](const auto& item) { return state_->runner.value(item, out); });
  if (got < 0) return unexpected(std::move(state_->runner.error()));
  if (got == 0) return std::optional<json::Value>();
  return std::optional(std::move(out));
}

PolicyExpected<std::optional<json::Value>> CompiledCondition::Walker::value(const json::Value& item) {
  json::Value out;
  int got = state_->runner.value(compiled::JsonItem{item}, out);
  if (got < 0) return unexpected(std::move(state_->runner.error()));
  if (got == 0) return std::optional<json::Value>();
  return std::optional(std::move(out));
}

bool CompiledCondition::Walker::text(const RecordRef& r, char* buffer, std::string_view& out) {
  const compiled::Node& root = state_->program.nodes[static_cast<size_t>(state_->program.root)];
  if (root.kind != compiled::Kind::Member) return false;
  return state_->with_item(r, [&](const auto& item) { return item.text(root, buffer, out); });
}

const Uuid* CompiledCondition::Walker::identifier(const RecordRef& r) {
  const compiled::Node& root = state_->program.nodes[static_cast<size_t>(state_->program.root)];
  if (root.kind != compiled::Kind::Member) return nullptr;
  return state_->with_item(r, [&](const auto& item) { return item.uuid(root); });
}

bool CompiledCondition::Walker::text(const json::Value& item, char* buffer, std::string_view& out) {
  const compiled::Node& root = state_->program.nodes[static_cast<size_t>(state_->program.root)];
  return root.kind == compiled::Kind::Member && compiled::JsonItem{item}.text(root, buffer, out);
}

ColumnFilter* CompiledCondition::Walker::column_filter() { return state_->column_filter(); }

bool CompiledCondition::Walker::literal() const {
  return state_->program.nodes[static_cast<size_t>(state_->program.root)].literal;
}

CompiledCondition::CompiledCondition(std::unique_ptr<compiled::Program> program) : program_(std::move(program)) {}

compiled::WalkState& CompiledCondition::walk_state(const Policy& policy, const Graph& graph, RecordKind kind,
                                                   const std::vector<json::Value>& outer_values) const {
  if (!state_ || !state_->reuse(*program_, outer_values, policy, graph, kind))
    state_ = std::make_unique<compiled::WalkState>(*program_, outer_values, policy, graph, kind);
  return *state_;
}
CompiledCondition::CompiledCondition(CompiledCondition&&) noexcept = default;
CompiledCondition& CompiledCondition::operator=(CompiledCondition&&) noexcept = default;
CompiledCondition::~CompiledCondition() = default;

std::optional<CompiledCondition> CompiledCondition::compile(const expr::Quantifier& q,
                                                            const std::vector<std::string_view>& outer_names) {
  return compile(q.variable, *q.condition, outer_names);
}

std::optional<CompiledCondition> CompiledCondition::compile(std::string_view variable, const Expression& condition,
                                                            const std::vector<std::string_view>& outer_names) {
  auto program = compiled::Compiler(variable, outer_names).run(condition);
  if (!program) return std::nullopt;
  return CompiledCondition(std::make_unique<compiled::Program>(std::move(*program)));
}

const std::vector<CompiledCondition::OuterUse>& CompiledCondition::outer_uses() const {
  return program_->outer_uses;
}

bool CompiledCondition::reads_only_quantities() const {
  for (const compiled::Node& n : program_->nodes) {
    if (n.kind == compiled::Kind::Whole) return false;
    if ((n.kind == compiled::Kind::Member || n.kind == compiled::Kind::Compare) && n.field != compiled::Field::Quantity)
      return false;
  }
  return true;
}

CompiledCondition::Folded CompiledCondition::fold_items(const Policy& policy, const Graph& graph,
                                                        Quantifier quantifier, const std::vector<json::Value>& items,
                                                        const std::vector<json::Value>& outer_values) const {
  std::optional<compiled::Program> bound;
  if (!program_->outer_uses.empty()) bound = program_->bound(outer_values);
  const compiled::Program& program = bound ? *bound : *program_;
  compiled::Runner runner(program, policy, graph);
  return compiled::fold_over(runner, quantifier, items.size(),
                             [&](size_t i) { return compiled::JsonItem{items[i]}; });
}

CompiledCondition::Folded CompiledCondition::fold_records(const Policy& policy, const Graph& graph,
                                                          Quantifier quantifier, const RecordCollection& collection,
                                                          const std::vector<json::Value>& outer_values) const {
  compiled::WalkState& state = walk_state(policy, graph, collection.kind, outer_values);
  compiled::QuantifierFold fold(quantifier);
  auto add = [&](const RecordRef& r) {
    return fold.add(state.with_item(r, [&](const auto& item) { return state.runner.run(item, fold.evaluates()); }),
                    state.runner);
  };
  if (ColumnFilter* filter = state.column_filter()) {
    // Records the columns decide fold in blocks; the others, in their
    // place in the walk, as any record does.
    const bool literal = state.program.nodes[static_cast<size_t>(state.program.root)].literal;
    filter->each_block([&](size_t start, size_t len, const uint8_t* answers) {
      size_t trues = 0, undecided = 0;
      if (filter->decides_all()) {
        for (size_t i = 0; i < len; ++i) trues += answers[i];
      } else {
        for (size_t i = 0; i < len; ++i) {
          trues += answers[i] & 1;
          undecided += answers[i] >> 1;
        }
      }
      if (undecided == 0 && !collection.entity_type) {
        fold.add_truths(len, trues, literal);
        return true;
      }
      for (size_t i = 0; i < len; ++i) {
        const RecordRef r = record_at(graph, collection.kind, start + i);
        if (!collection.contains(r)) continue;
        if (answers[i] != ColumnFilter::kUndecided) fold.add_truths(1, answers[i], literal);
        else if (!add(r)) return false;
      }
      return true;
    });
    return fold.finish();
  }
  if (collection.kind == RecordKind::Flow) {
    const auto& flows = graph.flows();
    const double* quantities = graph.flow_quantities().data();
    return compiled::fold_over(state.runner, quantifier, flows.size(), [&](size_t i) {
      return compiled::FlowItem{flows.at(i).second, quantities[i], static_cast<uint32_t>(i)};
    });
  }
  const compiled::QuantityLeaf leaf(state.runner, fold.evaluates());
  if (leaf.numbers && !collection.entity_type) {
    // Runs of plain numbers fold at once; any other record in its place.
    const size_t count = record_count(graph, collection.kind);
    for (size_t i = 0; i < count; ++i) {
      if (const size_t run = leaf.plain_run(i, count)) {
        fold.add_plain(leaf, run);
        i += run - 1;
        continue;
      }
      const RecordRef r = record_at(graph, collection.kind, i);
      if (leaf.holds(r.position)) {
        fold.add_quantity(leaf, r.position);
        continue;
      }
      if (!fold.add(state.runner.run(compiled::RecordItem{state.reader, r, state.fields, state.columns},
                                     fold.evaluates()),
                    state.runner))
        break;
    }
    return fold.finish();
  }
  collection.each(graph, [&](const RecordRef& r) {
    if (leaf.numbers && leaf.numbers->plain(r.position)) {
      fold.add_plain(leaf, 1);
      return true;
    }
    if (leaf.holds(r.position)) {
      fold.add_quantity(leaf, r.position);
      return true;
    }
    return fold.add(state.runner.run(compiled::RecordItem{state.reader, r, state.fields, state.columns},
                                     fold.evaluates()),
                    state.runner);
  }, state.reads_records);
  return fold.finish();
}

}  // namespace mq
