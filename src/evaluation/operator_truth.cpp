/*
 * Gives binary operators their meaning in two settings: folding two literal values into one value,
 * and judging a binary leaf of an expanded expression as True, False or Unknown. Each operator
 * maps through operator_facts to a family, and that family's kFamilies row supplies both its fold
 * and its leaf function, so the public entry points only dispatch. Folding works on JSON values
 * directly, comparing numbers as doubles and doing arithmetic in checked decimals. Leaves resolve
 * their operands against the graph: two-valued logic turns every resolution or type problem into
 * an error, while three-valued logic turns most of them into Unknown.
 */
#include "evaluation/operator_truth.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "graph/graph.h"
#include "policy/operator_facts.h"
#include "evaluation/eval_numbers.h"
#include "evaluation/runtime_value.h"
#include "support/time.h"

namespace mq {
namespace {

using Kind = PolicyError::Kind;

Unexpected<PolicyError> fail(Kind kind) { return unexpected(PolicyError{kind}); }
TriState from_bool(bool b) { return b ? TriState::True : TriState::False; }

// ------------------------------------------------------------- folding

PolicyError operand_not(const char* side, const char* type) {
  return PolicyError{.kind = Kind::OperandNotOfType, .subject = side, .target = type};
}

// A number that cannot be made into a decimal gets the same not-numeric error as a non-number,
// naming the side it came from.
PolicyExpected<Decimal> arithmetic_operand(const json::Value& v, const char* side) {
  if (v.is_number()) {
    auto d = decimal_exact_or_via_double(v);
    if (d) return d;
  }
  return unexpected(operand_not(side, "numeric"));
}

PolicyExpected<json::Value> fold_logical(BinaryOp op, const json::Value& l, const json::Value& r) {
  if (!l.is_bool()) return unexpected(operand_not("Left", "boolean"));
  if (!r.is_bool()) return unexpected(operand_not("Right", "boolean"));
  return json::Value(op == BinaryOp::And ? l.as_bool() && r.as_bool() : l.as_bool() || r.as_bool());
}

// Never fails: two numbers compare as doubles, so 1 and 1.0 fold to equal; any other pair uses
// JSON equality, so 1 and "1" are simply unequal.
PolicyExpected<json::Value> fold_equality(BinaryOp op, const json::Value& l, const json::Value& r) {
  return json::Value(equality_as(op, l.is_number() && r.is_number() ? l.to_f64() == r.to_f64() : l == r));
}

// Only numbers can be ordered when folding, and they compare as doubles; any other type on either
// side is an operand error naming that side.
PolicyExpected<json::Value> fold_ordering(BinaryOp op, const json::Value& l, const json::Value& r) {
  if (!l.is_number()) return unexpected(operand_not("Left", "numeric"));
  if (!r.is_number()) return unexpected(operand_not("Right", "numeric"));
  return json::Value(compares(op, l.to_f64(), r.to_f64()));
}

PolicyExpected<json::Value> fold_arithmetic(BinaryOp op, const json::Value& l, const json::Value& r) {
  auto a = arithmetic_operand(l, "Left");
  if (!a) return unexpected(std::move(a).error());
  auto b = arithmetic_operand(r, "Right");
  if (!b) return unexpected(std::move(b).error());
  // A zero divisor is caught before the checked division so it gets its own error kind; for
  // example, 5 / 0 gives DivisionByZero rather than a decimal failure.
  if (op == BinaryOp::Divide && b->is_zero()) return fail(Kind::DivisionByZero);
  // Divide is the only arithmetic operator left after the first three, so the final branch is
  // checked_div.
  auto result = op == BinaryOp::Plus       ? a->checked_add(*b)
                : op == BinaryOp::Minus    ? a->checked_sub(*b)
                : op == BinaryOp::Multiply ? a->checked_mul(*b)
                                           : a->checked_div(*b);
  // A failed checked operation becomes DecimalArithmetic, carrying the decimal error's message.
  if (!result) return policy_failure(Kind::DecimalArithmetic, std::move(result).error().message());
  return decimal_to_json_number(*result);
}

PolicyExpected<json::Value> fold_text(BinaryOp op, const json::Value& l, const json::Value& r) {
  if (!l.is_string()) return unexpected(operand_not("Left", "string"));
  if (!r.is_string()) return unexpected(operand_not("Right", "string"));
  return json::Value(text_test(op, l.as_string(), r.as_string()));
}

// ---------------------------------------------------------- evaluation

struct Leaf {
  BinaryOp op;
  const Policy& policy;
  const expr::Binary& b;
  const Graph& graph;
};

// The right operand names the pattern and the left operand is the text tested; lookup uses only
// the policy's namespace.
PolicyExpected<bool> pattern_matches(const Leaf& leaf, const std::string& text, const std::string& name) {
  const Pattern* pattern = leaf.graph.find_pattern(name, leaf.policy.ns);
  if (!pattern)
    return unexpected(PolicyError{.kind = Kind::PatternNotFound, .subject = name, .target = leaf.policy.ns});
  auto matched = pattern->is_match(text);
  if (!matched)
    return unexpected(PolicyError{.kind = Kind::PatternFailed, .subject = name, .detail = std::move(matched).error()});
  return *matched;
}

bool in_time_order(BinaryOp op, const DateTime& left, const DateTime& right) {
  // Before asks whether the left instant is earlier; any other operator asks whether it is later.
  return op == BinaryOp::Before ? left < right : right < left;
}

// Three-valued: both operands' run-time values, or none (Unknown) when
// either cannot be resolved or is null.
std::optional<std::pair<json::Value, json::Value>> resolved_or_unknown(const Leaf& leaf) {
  // Resolution errors are dropped here rather than propagated: in three-valued logic an
  // unresolvable operand counts as Unknown, the same as null.
  auto l = resolve_runtime_value(*leaf.b.left, leaf.graph);
  auto r = resolve_runtime_value(*leaf.b.right, leaf.graph);
  if (!l || !r || l->is_null() || r->is_null()) return std::nullopt;
  return std::pair(std::move(*l), std::move(*r));
}

// Three-valued: both operands as texts, or none (Unknown).
std::optional<std::pair<json::Value, json::Value>> texts_or_unknown(const Leaf& leaf) {
  auto both = resolved_or_unknown(leaf);
  if (!both || !both->first.is_string() || !both->second.is_string()) return std::nullopt;
  return both;
}

// Discards the conversion error, so a value that is no quantity simply becomes none.
std::optional<Quantity> quantity_or_none(const json::Value& v) {
  auto q = quantity_from_object(v);
  return q ? std::move(*q) : std::nullopt;
}

PolicyExpected<TriState> leaf_equality(Logic logic, const Leaf& leaf) {
  if (logic == Logic::TwoValued) {
    const Expression& left = *leaf.b.left;
    const Expression& right = *leaf.b.right;
    // Literal operands are read as literals and the rest are resolved. Either failure ends the
    // leaf with that error, and equality is plain JSON equality with no unit alignment.
    auto l = left.as<expr::Literal>() ? literal_value(left) : resolve_runtime_value(left, leaf.graph);
    if (!l) return unexpected(std::move(l).error());
    auto r = right.as<expr::Literal>() ? literal_value(right) : resolve_runtime_value(right, leaf.graph);
    if (!r) return unexpected(std::move(r).error());
    return from_bool(equality_as(leaf.op, *l == *r));
  }
  auto both = resolved_or_unknown(leaf);
  if (!both) return TriState::Unknown;
  const auto& [l, r] = *both;
  auto lq = quantity_from_object(l);
  auto rq = quantity_from_object(r);
  std::optional<TriState> equal;
  // Two quantities are aligned first, and an alignment error propagates. They are compared only
  // when alignment yields a pair.
  if (lq && rq) {
    auto aligned = align_quantities(*lq, *rq);
    if (!aligned) return unexpected(std::move(aligned).error());
    if (*aligned) equal = from_bool((*aligned)->first == (*aligned)->second);
  }
  // Otherwise a bare number on either side cannot be judged and gives Unknown. Two non-numbers
  // fall back to JSON equality; for example, "a" against "a" is True.
  if (!equal) equal = l.is_number() || r.is_number() ? TriState::Unknown : from_bool(l == r);
  // NotEqual negates with Kleene NOT, so Unknown stays Unknown.
  return leaf.op == BinaryOp::Equal ? *equal : kleene_not(*equal);
}

PolicyExpected<TriState> leaf_ordering(Logic logic, const Leaf& leaf) {
  if (logic == Logic::TwoValued) {
    // Two-valued ordering is left wholly to compare_quantities, which receives the unresolved
    // operand expressions.
    auto r = compare_quantities(*leaf.b.left, *leaf.b.right, leaf.graph, leaf.op);
    if (!r) return unexpected(std::move(r).error());
    return from_bool(*r);
  }
  auto both = resolved_or_unknown(leaf);
  if (!both) return TriState::Unknown;
  auto aligned = align_quantities(quantity_or_none(both->first), quantity_or_none(both->second));
  if (!aligned) return unexpected(std::move(aligned).error());
  // Without an aligned pair the operands are incomparable, which three-valued logic reports as
  // Unknown rather than as an error.
  if (!*aligned) return TriState::Unknown;
  return from_bool(compares(leaf.op, (*aligned)->first, (*aligned)->second));
}

// Arithmetic yields a value, not a truth, so as a leaf it always fails, whatever the logic.
PolicyExpected<TriState> leaf_arithmetic(Logic, const Leaf&) { return fail(Kind::ArithmeticInBooleanContext); }

// Text tests and pattern matches: two texts, then the test.
template <class Test>
PolicyExpected<TriState> leaf_on_texts(Logic logic, const Leaf& leaf, Test&& test) {
  // Two-valued logic reads each side through string_operand and stops at the first failure,
  // checking left before right.
  if (logic == Logic::TwoValued) {
    auto l = string_operand(*leaf.b.left, leaf.graph);
    if (!l) return unexpected(std::move(l).error());
    auto r = string_operand(*leaf.b.right, leaf.graph);
    if (!r) return unexpected(std::move(r).error());
    return test(*l, *r);
  }
  // In three-valued logic a null, unresolvable or non-text operand gives Unknown before the test
  // runs.
  auto both = texts_or_unknown(leaf);
  if (!both) return TriState::Unknown;
  return test(both->first.as_string(), both->second.as_string());
}

PolicyExpected<TriState> leaf_text(Logic logic, const Leaf& leaf) {
  return leaf_on_texts(logic, leaf, [&leaf](const std::string& l, const std::string& r) -> PolicyExpected<TriState> {
    return from_bool(text_test(leaf.op, l, r));
  });
}

PolicyExpected<TriState> leaf_pattern(Logic logic, const Leaf& leaf) {
  return leaf_on_texts(logic, leaf, [&leaf](const std::string& l, const std::string& r) -> PolicyExpected<TriState> {
    auto m = pattern_matches(leaf, l, r);
    if (!m) return unexpected(std::move(m).error());
    return from_bool(*m);
  });
}

// Role membership ignores the logic: both logics return the same truth or error.
PolicyExpected<TriState> leaf_role(Logic, const Leaf& leaf) {
  auto r = has_role(*leaf.b.left, *leaf.b.right, leaf.graph);
  if (!r) return unexpected(std::move(r).error());
  return from_bool(*r);
}

// Before, After and During (which the two-valued logic refuses only once
// both timestamps are read). And and Or share this row's leaf: the
// evaluators never reach it for them.
PolicyExpected<TriState> leaf_temporal(Logic logic, const Leaf& leaf) {
  if (logic == Logic::TwoValued) {
    auto l = string_operand(*leaf.b.left, leaf.graph);
    if (!l) return unexpected(std::move(l).error());
    auto r = string_operand(*leaf.b.right, leaf.graph);
    if (!r) return unexpected(std::move(r).error());
    auto unparsable = [](const char* side, std::string& text, const TimeError& error) {
      return unexpected(PolicyError{
          .kind = Kind::TimestampUnparsable, .subject = side, .value = std::move(text), .detail = error.message()});
    };
    // Both timestamps are parsed before During is refused, so an unparsable timestamp reports
    // TimestampUnparsable even for During.
    auto lt = parse_rfc3339(*l);
    if (!lt) return unparsable("left", *l, lt.error());
    auto rt = parse_rfc3339(*r);
    if (!rt) return unparsable("right", *r, rt.error());
    if (leaf.op == BinaryOp::During) return fail(Kind::DuringNotImplemented);
    return from_bool(in_time_order(leaf.op, *lt, *rt));
  }
  // Three-valued logic refuses During before resolving anything. Otherwise, an operand that does
  // not parse as a timestamp only makes the leaf Unknown.
  if (leaf.op == BinaryOp::During) return fail(Kind::DuringNotImplemented);
  auto both = texts_or_unknown(leaf);
  if (!both) return TriState::Unknown;
  auto lt = parse_rfc3339(both->first.as_string());
  auto rt = parse_rfc3339(both->second.as_string());
  if (!lt || !rt) return TriState::Unknown;
  return from_bool(in_time_order(leaf.op, *lt, *rt));
}

// ---------------------------------------------------------------- table

// What each family of the operator table folds and tests by, in family
// order. Families that never fold keep the text fold, which is what a call
// for them has always met; Logical shares the temporal leaf, which the
// evaluators never reach for And and Or.
struct FamilyRow {
  OperatorFamily family;
  PolicyExpected<json::Value> (*fold)(BinaryOp, const json::Value&, const json::Value&);
  PolicyExpected<TriState> (*leaf)(Logic, const Leaf&);
};

// Each row must sit at the index of its family's enum value, because row() indexes by that value.
// The two static_asserts below reject a missing or misplaced row at compile time.
constexpr FamilyRow kFamilies[] = {
    {OperatorFamily::Logical, fold_logical, leaf_temporal},
    {OperatorFamily::Equality, fold_equality, leaf_equality},
    {OperatorFamily::Ordering, fold_ordering, leaf_ordering},
    {OperatorFamily::Arithmetic, fold_arithmetic, leaf_arithmetic},
    {OperatorFamily::Text, fold_text, leaf_text},
    {OperatorFamily::Pattern, fold_text, leaf_pattern},
    {OperatorFamily::Role, fold_text, leaf_role},
    {OperatorFamily::Temporal, fold_text, leaf_temporal},
};
static_assert(std::size(kFamilies) == kOperatorFamilyCount);
constexpr bool in_family_order() {
  for (size_t i = 0; i < std::size(kFamilies); ++i)
    if (static_cast<size_t>(kFamilies[i].family) != i) return false;
  return true;
}
static_assert(in_family_order());

// This indexing is valid only because the table is checked to hold one row per family, in family
// order.
const FamilyRow& row(BinaryOp op) { return kFamilies[static_cast<size_t>(operator_facts(op).family)]; }

}  // namespace

PolicyExpected<json::Value> fold_literal_values(BinaryOp op, const json::Value& l, const json::Value& r) {
  return row(op).fold(op, l, r);
}

// Null on either side folds to null before any type check; for example, null + "x" is null rather
// than an operand error.
PolicyExpected<json::Value> fold_literals_or_null(BinaryOp op, const json::Value& l, const json::Value& r) {
  if (l.is_null() || r.is_null()) return json::Value();
  return fold_literal_values(op, l, r);
}

PolicyExpected<TriState> evaluate_binary_leaf(Logic logic, const Policy& policy, const expr::Binary& b,
                                              const Graph& graph) {
  return row(b.op).leaf(logic, Leaf{b.op, policy, b, graph});
}

// Contains and StartsWith are tested by name, and any other operator is treated as EndsWith. An
// empty right text matches under all three, since find, starts_with and ends_with all accept it.
bool text_test(BinaryOp op, std::string_view left, std::string_view right) {
  if (op == BinaryOp::Contains) return left.find(right) != std::string_view::npos;
  if (op == BinaryOp::StartsWith) return left.starts_with(right);
  return left.ends_with(right);
}

}  // namespace mq
