/*
 * Rewrites a policy expression against one graph into a closed expression. Quantifiers become
 * chains of per-item conditions, group-bys and aggregations become literals, and binaries over two
 * literals are folded. expand_expression walks every Binary and Unary through walk_spine, hands
 * all other nodes to expand_node, and folds each Binary as its operands come back. Per-item and
 * per-group work first binds the variable with substitute_variable and then re-enters
 * expand_expression, so a nested quantifier is expanded once for each binding of the outer one.
 */
#include "evaluation/reference/expand.h"

#include <map>
#include <string>
#include <vector>

#include "evaluation/reference/aggregate.h"
#include "evaluation/reference/collections.h"
#include "evaluation/eval_numbers.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "policy/normalize/normalized_expression.h"
#include "evaluation/runtime_value.h"
#include "policy/spine_walk.h"
#include "support/json_write.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

using Items = std::vector<json::Value>;

// Each item's condition is the quantifier's condition with the variable replaced by the item and
// then expanded again, and the first error from any item aborts the whole quantifier.
PolicyExpected<Expression> expand_quantifier(const expr::Quantifier& q, const Graph& graph) {
  auto items = resolve_collection(*q.collection, graph);
  if (!items) return unexpected(std::move(items).error());
  // Only an expanded condition that is the literal true is counted, and any other result,
  // including null or an unfolded expression, is not. For example, conditions true, false, true
  // give a count of 2 and so the literal false.
  if (q.quantifier == Quantifier::ExistsUnique) {
    size_t count = 0;
    for (const json::Value& item : *items) {
      auto condition = expand_expression(substitute_variable(*q.condition, q.variable, item), graph);
      if (!condition) return condition;
      if (is_true_literal(*condition)) ++count;
    }
    return Expression::literal(count == 1);
  }
  // ForAll: And(...And(And(true, c1), c2)..., cn); Exists: the same with
  // false and Or. The chain is left unfolded.
  bool for_all = q.quantifier == Quantifier::ForAll;
  BinaryOp op = for_all ? BinaryOp::And : BinaryOp::Or;
  // The seed is the identity value of the operator, so an empty collection gives true for ForAll
  // and false for Exists.
  Expression chain = Expression::literal(for_all);
  for (const json::Value& item : *items) {
    auto condition = expand_expression(substitute_variable(*q.condition, q.variable, item), graph);
    if (!condition) return condition;
    chain = Expression::binary(op, std::move(chain), std::move(*condition));
  }
  return chain;
}

PolicyExpected<std::string> key_text_of(const Expression& key) {
  const auto* literal = key.as<expr::Literal>();
  // A key that did not expand to a literal is refused before any text is taken from it.
  if (!literal) return unexpected(PolicyError{Kind::GroupKeyNotLiteral});
  return group_key_text(literal->value);
}

// The condition is bound to the array of a group's members, not to a single item. The result is
// true only when every group's condition expands to literal true, so an empty collection gives
// true.
PolicyExpected<Expression> expand_group_by(const expr::GroupBy& g, const Graph& graph) {
  auto items = resolve_collection(*g.collection, graph);
  if (!items) return unexpected(std::move(items).error());

  // Every item is filtered before any key is read, so a filter's error
  // comes before a key's.
  if (g.filter) {
    Items kept;
    // Kept items are moved out and then replace the resolved list, so later steps see only the
    // items whose filter expanded to literal true.
    for (json::Value& item : *items) {
      auto holds = expand_expression(substitute_variable(*g.filter, g.variable, item), graph);
      if (!holds) return holds;
      if (is_true_literal(*holds)) kept.push_back(std::move(item));
    }
    *items = std::move(kept);
  }

  // Groups in order of first appearance, items in collection order.
  std::vector<json::Array> groups;
  // This map goes from key text to group index. Keys compare by their text, so the string "true"
  // and the boolean true land in the same group.
  std::map<std::string, size_t, std::less<>> group_of_key;
  for (json::Value& item : *items) {
    auto key = expand_expression(substitute_variable(*g.key, g.variable, item), graph);
    if (!key) return key;
    auto text = key_text_of(*key);
    if (!text) return unexpected(std::move(text).error());
    // try_emplace keeps the first index for a repeated key, so a second item with key "a" joins
    // the group created by the first.
    auto [it, inserted] = group_of_key.try_emplace(std::move(*text), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(std::move(item));
  }
  for (json::Array& members : groups) {
    auto condition = expand_expression(substitute_variable(*g.condition, g.variable, json::Value(std::move(members))), graph);
    if (!condition) return condition;
    // The first group whose condition is not literal true ends expansion with false, and later
    // groups are never expanded, so their errors are not reported.
    if (!is_true_literal(*condition)) return Expression::literal(false);
  }
  return Expression::literal(true);
}

// Every variant except Binary and Unary, whose spine the caller walks.
PolicyExpected<Expression> expand_node(const Expression& e, const Graph& graph) {
  switch (e.kind()) {
    case ExprKind::Quantifier: return expand_quantifier(*e.as<expr::Quantifier>(), graph);
    case ExprKind::GroupBy: return expand_group_by(*e.as<expr::GroupBy>(), graph);
    case ExprKind::Aggregation: {
      const auto* a = e.as<expr::Aggregation>();
      auto v = evaluate_aggregation(a->function, *a->collection, a->field, a->filter.get(), graph);
      if (!v) return unexpected(std::move(v).error());
      return Expression::literal(std::move(*v));
    }
    case ExprKind::AggregationComprehension: {
      const auto* c = e.as<expr::AggregationComprehension>();
      auto v = evaluate_aggregation_comprehension(c->function, c->variable, *c->collection, c->window, *c->predicate,
                                                  *c->projection, c->target_unit, graph);
      if (!v) return unexpected(std::move(v).error());
      return Expression::literal(std::move(*v));
    }
    // A cast's operand is not expanded here, because the evaluators resolve casts at run time
    // through resolve_runtime_value.
    default: return e;  // literals, variables, member accesses, casts (operand untouched), roles
  }
}

}  // namespace

PolicyExpected<std::string> group_key_text(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return std::string("null");
    case json::Kind::Bool: return std::string(v.as_bool() ? "true" : "false");
    case json::Kind::String: return v.as_string();
    case json::Kind::Array:
    case json::Kind::Object:
      return unexpected(PolicyError{.kind = Kind::GroupKeyNotScalar, .value = json::to_compact(v)});
    // Any kind not listed above, such as a number, takes its compact JSON text.
    default: return json::to_compact(v);
  }
}

PolicyExpected<Expression> fold_binary_literals(BinaryOp op, Expression left, Expression right) {
  const auto* l = left.as<expr::Literal>();
  const auto* r = right.as<expr::Literal>();
  if (!l || !r) return Expression::binary(op, std::move(left), std::move(right));
  // With two literals, folding goes ahead when either operand is null or when the operator allows
  // folding literal operands. fold_literals_or_null then decides the value, and its error aborts
  // expansion.
  if (!l->value.is_null() && !r->value.is_null() && !folds_literal_operands(op))
    return Expression::binary(op, std::move(left), std::move(right));
  auto folded = fold_literals_or_null(op, l->value, r->value);
  if (!folded) return unexpected(std::move(folded).error());
  return Expression::literal(std::move(*folded));
}

PolicyExpected<Expression> expand_expression(const Expression& root, const Graph& graph) {
  NestingGuard guard;
  // Per-item and per-group expansion re-enter this function, so a guard is taken on each entry.
  if (!guard) return unexpected(NestingGuard::error());

  // Binary and Unary nodes are walked without recursion; every other node
  // is expanded on its own.
  return detail::walk_spine<Expression>(
      root, [](const expr::Binary&) { return true; }, [&graph](const Expression& e) { return expand_node(e, graph); },
      [](const expr::Binary& b, Expression left, Expression right) {
        return fold_binary_literals(b.op, std::move(left), std::move(right));
      },
      [](const expr::Unary& u, Expression operand) -> PolicyExpected<Expression> {
        // A Unary is rebuilt around its expanded operand without folding, so NOT true stays a
        // Unary for the evaluator to resolve.
        return Expression::unary(u.op, std::move(operand));
      });
}

}  // namespace mq
