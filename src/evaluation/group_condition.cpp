/*
 * Compiles a group's condition into a flat list of nodes, each placed after its operands, so one
 * forward pass over the list can evaluate it. compile() builds the list through add() and
 * operand(); with_values() then settles bound names and every part whose operands are known,
 * leaving folded aggregations and quantifiers open. every_group() checks groups in passes of at
 * most kGroups: truths() answers numeric orderings and And/Or over columns of groups, and any
 * group still unknown is expanded alone through value_of(). A group passes only when its condition
 * comes out as the literal true.
 */
#include "evaluation/group_condition.h"

#include <algorithm>
#include <utility>

#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"

namespace mq {

std::optional<GroupCondition> GroupCondition::compile(const Expression& condition, const Scope& scope) {
  GroupCondition c;
  BoundNodes bound;
  // A fresh BoundNodes per compile, so repeated uses of one bound name share a node only within
  // this condition.
  auto root = c.add(condition, scope, bound);
  if (!root) return std::nullopt;
  c.root_ = *root;
  return c;
}

// The shapes the evaluator's expansion meets in a group's condition, with
// the same order of operands (both operands of And and Or, left first).
std::optional<int> GroupCondition::add(const Expression& e, const Scope& scope, BoundNodes& bound) {
  Node n;
  if (const auto* l = e.as<expr::Literal>()) {
    n.value = l->value;
  } else if (const auto* b = e.as<expr::Binary>()) {
    // And and Or recurse as conditions; any other binary operator is a test whose operands must be
    // leaves operand() accepts, so a test nested under a comparison makes the whole condition
    // uncompilable.
    const bool logic = b->op == BinaryOp::And || b->op == BinaryOp::Or;
    auto left = logic ? add(*b->left, scope, bound) : operand(*b->left, scope, bound);
    if (!left) return std::nullopt;
    auto right = logic ? add(*b->right, scope, bound) : operand(*b->right, scope, bound);
    if (!right) return std::nullopt;
    n.kind = logic ? Node::Kind::Logic : Node::Kind::Test;
    n.op = b->op;
    n.left = *left;
    n.right = *right;
  } else if (const auto* u = e.as<expr::Unary>()) {
    auto operand = add(*u->operand, scope, bound);
    if (!operand) return std::nullopt;
    n.kind = Node::Kind::Unary;
    n.left = *operand;
  } else if (const auto* q = e.as<expr::Quantifier>(); q && scope.quantified) {
    auto index = scope.quantified(*q);
    if (!index) return std::nullopt;
    n.kind = Node::Kind::Quantified;
    n.fold = *index;
  } else {
    return std::nullopt;
  }
  // Pushing after the children keeps every operand's index below its reader's, which take_values()
  // and truths() rely on.
  nodes_.push_back(std::move(n));
  return static_cast<int>(nodes_.size() - 1);
}

// An operand of a test: a literal, one kept as written (a quantity, a
// time, an interval), a bound variable's value or a folded aggregation;
// anything else the evaluator expands its own way.
std::optional<int> GroupCondition::operand(const Expression& e, const Scope& scope, BoundNodes& bound) {
  Node n;
  if (const auto* l = e.as<expr::Literal>()) {
    n.value = l->value;
  } else if (e.kind() == ExprKind::QuantityLiteral || e.kind() == ExprKind::TimeLiteral ||
             e.kind() == ExprKind::IntervalLiteral) {
    n.kind = Node::Kind::Written;
  } else if (e.kind() == ExprKind::Variable || e.kind() == ExprKind::MemberAccess) {
    if (!scope.bound(e)) return std::nullopt;
    // Uses written alike map to the first node made for them, so later uses add no node and
    // value_of() is asked once per distinct use; the index returned still precedes any reader.
    const auto [at, first] = bound.try_emplace(*written_use(e), static_cast<int>(nodes_.size()));
    if (!first) return at->second;
    n.kind = Node::Kind::Bound;
    n.use = &e;
  } else if (const auto* a = e.as<expr::Aggregation>()) {
    auto index = scope.folded(*a);
    if (!index) return std::nullopt;
    n.kind = Node::Kind::Folded;
    n.fold = *index;
    n.aggregation = a;
  } else {
    return std::nullopt;
  }
  // Numbers are cached as doubles so truths() can compare them without reading the json value.
  if (n.value.is_number()) n.number = n.value.to_f64();
  nodes_.push_back(std::move(n));
  return static_cast<int>(nodes_.size() - 1);
}

GroupCondition GroupCondition::with_values(const std::function<json::Value(const Expression&)>& value_of) const {
  GroupCondition c = *this;
  c.take_values(value_of);
  return c;
}

// Settled nodes need no fold result: Value, Written and NoLiteral answer without folding, and
// Failed answers with its stored error.
bool GroupCondition::settled(int index) const {
  switch (nodes_[static_cast<size_t>(index)].kind) {
    case Node::Kind::Value:
    case Node::Kind::Written:
    case Node::Kind::NoLiteral:
    case Node::Kind::Failed: return true;
    default: return false;
  }
}

void GroupCondition::take_values(const std::function<json::Value(const Expression&)>& value_of) {
  // Operands come before the nodes that read them: one pass settles every
  // part whose operands are settled, as value_of() would meet it.
  const FoldResult no_fold = [](size_t) -> PolicyExpected<json::Value> { return json::Value(); };
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    // A bound use becomes a plain value; since its readers come later in the list, they can settle
    // in this same pass.
    if (n.kind == Node::Kind::Bound) {
      n.kind = Node::Kind::Value;
      n.value = value_of(*n.use);
      if (n.value.is_number()) n.number = n.value.to_f64();
      continue;
    }
    const bool reads_two = n.kind == Node::Kind::Logic || n.kind == Node::Kind::Test;
    if (!reads_two && n.kind != Node::Kind::Unary) continue;
    // A node with an unsettled operand (a fold, a quantifier, or something itself unsettled) stays
    // as it is and is evaluated per group later.
    if (!settled(n.left) || (reads_two && !settled(n.right))) continue;
    json::Value out;
    std::optional<PolicyError> error;
    bool literal = true;
    // Only settled operands reach here, so no_fold is never consulted; a failure keeps its error
    // in errors_ with the index in fold, so each later read returns the same error.
    if (!this->value_of(static_cast<int>(i), no_fold, out, error, literal)) {
      n.kind = Node::Kind::Failed;
      n.fold = errors_.size();
      errors_.push_back(std::move(*error));
    } else if (!literal) {
      n.kind = Node::Kind::NoLiteral;
    } else {
      n.kind = Node::Kind::Value;
      n.value = std::move(out);
      if (n.value.is_number()) n.number = n.value.to_f64();
    }
  }
}

// Folding's answers where both operands of an ordering test are numbers
// (fold_ordering compares their doubles) and And and Or over truth values.
const int8_t* GroupCondition::truths(GroupFolder& folder, size_t first, size_t count, Columns& columns) const {
  const size_t width = columns.width;
  const size_t size = nodes_.size() * width;
  // The columns are sized on the first pass and reused after; Value rows, alike for every group,
  // are filled only on that first pass, guarded by columns.literals.
  if (columns.truths.size() != size) {
    columns.numbers.assign(size, 0);
    columns.is_number.assign(size, 0);
    columns.truths.assign(size, -1);
  }
  // A node's operands come before it.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    double* number = &columns.numbers[i * width];
    uint8_t* is_number = &columns.is_number[i * width];
    int8_t* truth = &columns.truths[i * width];
    switch (n.kind) {
      case Node::Kind::Value:
        // The same for every group: filled once.
        if (columns.literals) break;
        std::fill_n(number, width, n.number);
        std::fill_n(is_number, width, n.value.is_number());
        std::fill_n(truth, width, n.value.is_bool() ? static_cast<int8_t>(n.value.as_bool()) : int8_t{-1});
        break;
      case Node::Kind::Folded:
        // The folder writes each group's number and whether it is one; a fold's truth is always
        // unknown here, so logic reading a bool aggregation falls back to expand().
        folder.numbers(first, count, n.fold, number, is_number);
        std::fill_n(truth, count, -1);
        break;
      case Node::Kind::Logic: {
        const int8_t* l = &columns.truths[static_cast<size_t>(n.left) * width];
        const int8_t* r = &columns.truths[static_cast<size_t>(n.right) * width];
        const bool both = n.op == BinaryOp::And;
        // -1 is unknown and any unknown operand makes the result unknown, even Or over a true, so
        // such groups go to expand(). Truths are 0 or 1, so bitwise & and | act as And and Or.
        for (size_t g = 0; g < count; ++g)
          truth[g] = l[g] < 0 || r[g] < 0 ? -1 : static_cast<int8_t>(both ? (l[g] & r[g]) : (l[g] | r[g]));
        std::fill_n(is_number, count, 0);
        break;
      }
      case Node::Kind::Test: {
        std::fill_n(is_number, count, 0);
        // Only the four orderings are answered here; every other test stays unknown.
        if (!is_ordering(n.op)) {
          std::fill_n(truth, count, -1);
          break;
        }
        const size_t left = static_cast<size_t>(n.left) * width, right = static_cast<size_t>(n.right) * width;
        const double* l = &columns.numbers[left];
        const double* r = &columns.numbers[right];
        const uint8_t* l_number = &columns.is_number[left];
        const uint8_t* r_number = &columns.is_number[right];
        // One loop per operator, the test known in it.
        auto test = [&](auto op) {
          for (size_t g = 0; g < count; ++g)
            truth[g] = l_number[g] & r_number[g] ? static_cast<int8_t>(compares(op(), l[g], r[g])) : int8_t{-1};
        };
        switch (n.op) {
          case BinaryOp::GreaterThan: test([] { return BinaryOp::GreaterThan; }); break;
          case BinaryOp::GreaterThanOrEqual: test([] { return BinaryOp::GreaterThanOrEqual; }); break;
          case BinaryOp::LessThan: test([] { return BinaryOp::LessThan; }); break;
          default: test([] { return BinaryOp::LessThanOrEqual; });  // the one ordering left
        }
        break;
      }
      default:
        std::fill_n(is_number, count, 0);
        std::fill_n(truth, count, -1);
    }
  }
  columns.literals = true;
  return &columns.truths[static_cast<size_t>(root_) * width];
}

bool GroupCondition::value_of(int index, const FoldResult& result, json::Value& out,
                              std::optional<PolicyError>& error, bool& literal) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  // literal false means the node has no literal value and the evaluator must expand it; out means
  // something only when this returns true with literal true.
  literal = true;
  switch (n.kind) {
    case Node::Kind::Value: out = n.value; return true;
    // Never folded with the other operand, read for its error alone: a
    // test beside it is no literal.
    case Node::Kind::Written:
    case Node::Kind::NoLiteral: literal = false; return true;
    case Node::Kind::Failed: error = errors_[n.fold]; return false;
    case Node::Kind::Folded: {
      auto v = result(n.fold);
      if (!v) {
        error = std::move(v).error();
        return false;
      }
      out = std::move(*v);
      return true;
    }
    case Node::Kind::Quantified: {
      auto v = result(n.fold);
      if (!v) {
        error = std::move(v).error();
        return false;
      }
      // A quantifier's result counts as a literal only when it is a bool.
      literal = v->is_bool();
      out = std::move(*v);
      return true;
    }
    case Node::Kind::Unary: {
      // Never folded: the operand's error, else no literal.
      json::Value room;
      // The operand is evaluated only to surface its error; the node itself is then no literal.
      if (!operand_value(n.left, result, room, error, literal)) return false;
      literal = false;
      return true;
    }
    default: break;
  }
  json::Value left_room, right_room;
  bool left_literal, right_literal;
  const json::Value* l = operand_value(n.left, result, left_room, error, left_literal);
  if (!l) return false;
  const json::Value* r = operand_value(n.right, result, right_room, error, right_literal);
  if (!r) return false;
  // Both operands are read before giving up on a literal, so an error on either side still wins
  // over no literal.
  if (!left_literal || !right_literal) {
    literal = false;
    return true;
  }
  // A test of two literals none of which is null that does not fold is
  // left to the evaluator: no literal.
  if (n.kind == Node::Kind::Test && !l->is_null() && !r->is_null() && !folds_literal_operands(n.op)) {
    literal = false;
    return true;
  }
  // A null operand passes the check above and is folded here along with the other case, the
  // operator folding its literals.
  auto folded = fold_literals_or_null(n.op, *l, *r);
  if (!folded) {
    error = std::move(folded).error();
    return false;
  }
  out = std::move(*folded);
  return true;
}

const json::Value* GroupCondition::operand_value(int index, const FoldResult& result, json::Value& room,
                                                 std::optional<PolicyError>& error, bool& literal) const {
  const Node& n = nodes_[static_cast<size_t>(index)];
  // A Value node is returned by pointer to its own value rather than written into the caller's
  // room.
  if (n.kind == Node::Kind::Value) {
    literal = true;
    return &n.value;
  }
  if (!value_of(index, result, room, error, literal)) return nullptr;
  return &room;
}

PolicyExpected<std::optional<json::Value>> GroupCondition::expand(GroupFolder& folder, size_t group) const {
  return expand([&](size_t k) { return folder.result(group, k); });
}

PolicyExpected<std::optional<json::Value>> GroupCondition::expand(const FoldResult& result) const {
  json::Value out;
  std::optional<PolicyError> error;
  bool literal;
  if (!value_of(root_, result, out, error, literal)) return unexpected(std::move(*error));
  // No literal means folding cannot decide the condition; every_group() then treats the group as
  // not holding.
  if (!literal) return std::optional<json::Value>();
  return std::optional(std::move(out));
}

PolicyExpected<bool> GroupCondition::every_group(GroupFolder& folder, size_t groups) const {
  // A pass over at most the groups there are.
  Columns columns;
  // The width is the smaller of kGroups and groups, so few groups size the columns to just that
  // many.
  columns.width = std::min(kGroups, groups);
  // Passes of at most kGroups: with groups equal to kGroups plus 3, the first pass covers kGroups
  // groups and the second covers 3, using the first 3 columns.
  for (size_t first = 0; first < groups; first += kGroups) {
    const size_t count = std::min(kGroups, groups - first);
    const int8_t* truth = truths(folder, first, count, columns);
    for (size_t j = 0; j < count; ++j) {
      // A known truth settles the group at once, and the first false ends the check without
      // reading further groups.
      if (truth[j] >= 0) {
        if (truth[j] == 0) return false;
        continue;
      }
      auto c = expand(folder, first + j);
      if (!c) return unexpected(std::move(c).error());
      // An unknown group holds only if expanding it yields the literal true; false, a non-bool or
      // no literal fails the whole check.
      if (!(*c && (*c)->is_bool() && (*c)->as_bool())) return false;
    }
  }
  return true;
}

}  // namespace mq
