#include "evaluation/keyed_shape.h"

#include "evaluation/item_reads.h"
#include "policy/expression_children.h"
#include "policy/operator_facts.h"

namespace mq {

namespace {

// Whether every expansion of `e` is a bool or null literal, an error, or a
// tree whose evaluation gives a truth value or an error: a test, a NOT, an
// AND or OR, a quantifier, a bool literal.
bool truth_valued(const Expression& e) {
  if (const auto* b = e.as<expr::Binary>()) {
    const OperatorFamily family = operator_facts(b->op).family;
    return family == OperatorFamily::Logical || family == OperatorFamily::Equality ||
           family == OperatorFamily::Ordering;
  }
  if (const auto* u = e.as<expr::Unary>()) return u->op == UnaryOp::Not;
  if (const auto* l = e.as<expr::Literal>()) return l->value.is_bool();
  return e.as<expr::Quantifier>() != nullptr;
}

// Whether `e` is the literal an AND (true) or an OR (false) leaves its
// other operand as it is by.
bool identity_of(BinaryOp op, const Expression& e) {
  const auto* l = e.as<expr::Literal>();
  return l && l->value.is_bool() && l->value.as_bool() == (op == BinaryOp::And);
}

}  // namespace

const Expression& without_identities(const Expression& e) {
  const Expression* x = &e;
  while (const auto* b = x->as<expr::Binary>()) {
    if (b->op != BinaryOp::And && b->op != BinaryOp::Or) break;
    // Folded with a bool or null literal the identity gives that literal;
    // evaluated beside a truth value or an error, that value or error
    // (either operand first): the other operand alone is the same.
    if (identity_of(b->op, *b->right) && truth_valued(*b->left)) x = b->left.get();
    else if (identity_of(b->op, *b->left) && truth_valued(*b->right)) x = b->right.get();
    else break;
  }
  return *x;
}

std::optional<KeyTest> key_test(const Expression& e, const std::vector<std::string_view>& names) {
  if (names.empty()) return std::nullopt;
  KeyTest test;
  const Expression* x = &without_identities(e);
  while (const auto* u = x->as<expr::Unary>()) {
    if (u->op != UnaryOp::Not) return std::nullopt;
    ++test.negations;
    x = &without_identities(*u->operand);
  }
  const auto* b = x->as<expr::Binary>();
  if (!b || (b->op != BinaryOp::Equal && b->op != BinaryOp::NotEqual)) return std::nullopt;
  test.equal = b->op == BinaryOp::Equal;
  const size_t item = names.size() - 1;
  for (auto [mine, other] : {std::pair(b->left.get(), b->right.get()), std::pair(b->right.get(), b->left.get())}) {
    auto key = bound_use(*mine, names);
    if (!key || key->binding != item || !key->member) continue;
    auto value = bound_use(*other, names);
    if (!value || value->binding == item) continue;
    test.inner_key = std::move(*key->member);
    test.value = std::move(*value);
    return test;
  }
  return std::nullopt;
}

namespace {

// The item's member read that `e` compares (as an equality or an
// ordering) with an operand reading no item; null for any other part.
const Expression* compared_member(const Expression& e, const std::vector<std::string_view>& names) {
  const auto* b = e.as<expr::Binary>();
  if (!b || !compares_values(b->op)) return nullptr;
  const size_t item = names.size() - 1;
  for (auto [mine, other] : {std::pair(b->left.get(), b->right.get()), std::pair(b->right.get(), b->left.get())}) {
    auto use = bound_use(*mine, names);
    if (use && use->binding == item && use->member && !mentions(*other, names[item])) return mine;
  }
  return nullptr;
}

}  // namespace

std::optional<KeyedShape> KeyedShape::of(const expr::Quantifier& q, const std::vector<std::string_view>& outer) {
  auto collection = RecordCollection::of(*q.collection);
  const auto* named = q.collection->as<expr::Variable>();
  if (!collection || !named || captured(named->name, outer)) return std::nullopt;
  std::vector<std::string_view> names = outer;
  names.push_back(q.variable);
  if (auto test = key_test(*q.condition, names)) {
    KeyedShape shape{*collection, std::move(*test), q.condition.get(), {}, {}, {}, {}, {}, {Step::Key}};
    return shape;
  }
  return of(*q.collection, q.variable, *q.condition, outer);
}

std::optional<KeyedJoin> KeyedJoin::of(const expr::Quantifier& outer, const std::vector<std::string_view>& around) {
  const auto* inner = without_identities(*outer.condition).as<expr::Quantifier>();
  if (!inner || inner->variable == outer.variable) return std::nullopt;
  std::vector<std::string_view> names = around;
  names.push_back(outer.variable);
  auto shape = KeyedShape::of(*inner, names);
  // No part reads the outer names: the value's key alone tells one
  // decision from another.
  if (!shape || !shape->outer.empty() || !shape->both.empty()) return std::nullopt;
  if (shape->key.value.binding != around.size() || !shape->key.value.member) return std::nullopt;
  return KeyedJoin{inner, std::move(*shape)};
}

std::optional<KeyedShape> KeyedShape::of(const Expression& of_collection, std::string_view variable,
                                         const Expression& condition, const std::vector<std::string_view>& outer) {
  auto collection = RecordCollection::of(of_collection);
  const auto* named = of_collection.as<expr::Variable>();
  if (!collection || !named) return std::nullopt;
  if (captured(named->name, outer)) return std::nullopt;
  std::vector<std::string_view> names = outer;
  names.push_back(variable);
  KeyedShape shape{*collection, {}, nullptr, {}, {}, {}, {}, {}, {}};
  // The tree of ANDs, ORs and NOTs walked left to right, each after its
  // operands.
  std::vector<std::pair<const Expression*, bool>> work{{&condition, false}};
  while (!work.empty()) {
    auto [e, operands_done] = work.back();
    work.pop_back();
    const auto* b = e->as<expr::Binary>();
    const auto* u = e->as<expr::Unary>();
    if ((b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) || (u && u->op == UnaryOp::Not)) {
      if (operands_done) {
        shape.steps.push_back(u ? Step::Not : b->op == BinaryOp::And ? Step::And : Step::Or);
      } else {
        work.emplace_back(e, true);
        if (u) {
          work.emplace_back(u->operand.get(), false);
        } else {
          work.emplace_back(b->right.get(), false);
          work.emplace_back(b->left.get(), false);
        }
      }
      continue;
    }
    if (!shape.key_leaf) {
      if (auto test = key_test(*e, names)) {
        shape.key = std::move(*test);
        shape.key_leaf = e;
        shape.steps.push_back(Step::Key);
        continue;
      }
    }
    bool on_outer = false;
    for (std::string_view name : outer) on_outer = on_outer || mentions(*e, name);
    if (mentions(*e, variable)) {
      if (on_outer) {
        // A part reading both sides is decided for each value by the
        // members it reads of the item.
        if (!ItemReads::of(*e, variable)) return std::nullopt;
        shape.both.push_back(e);
        shape.both_item.push_back(compared_member(*e, names));
        shape.both_keys.push_back(key_test(*e, names));
        shape.steps.push_back(Step::Both);
        continue;
      }
      shape.inner.push_back(e);
      shape.steps.push_back(Step::Inner);
    } else if (!on_outer) {
      // A part reading no binding is alike for every record and every
      // value: decided once with the item's, not again for each value.
      shape.inner.push_back(e);
      shape.steps.push_back(Step::Inner);
    } else {
      shape.outer.push_back(e);
      shape.steps.push_back(Step::Outer);
    }
  }
  if (!shape.key_leaf) return std::nullopt;
  return shape;
}

}  // namespace mq
