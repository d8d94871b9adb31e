// What the binary operators mean, by the family the operator table gives
// each: the folded value under folding's number rule (numbers compared as
// doubles, arithmetic in decimals), and the truth in an evaluator's leaf,
// the logic a parameter: two-valued (every anomaly an error, quantities
// compared across units) or three-valued (missing or incomparable operands
// are Unknown).
#pragma once

#include <string_view>

#include "evaluation/reference/evaluate.h"
#include "policy/expression.h"
#include "policy/policy.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class Graph;

enum class Logic : uint8_t { TwoValued, ThreeValued };

// The folded value of `op` over two non-null literal values, or the folding
// error.
PolicyExpected<json::Value> fold_literal_values(BinaryOp op, const json::Value& l, const json::Value& r);
// The same over any two literal values: null when either is null, as
// expansion folds them.
PolicyExpected<json::Value> fold_literals_or_null(BinaryOp op, const json::Value& l, const json::Value& r);

// The truth of a binary leaf of an expanded expression in `logic` (never
// Unknown when two-valued). And and Or are walked by the evaluators, not
// evaluated as leaves.
PolicyExpected<TriState> evaluate_binary_leaf(Logic logic, const Policy& policy, const expr::Binary& b,
                                              const Graph& graph);

// Equal or NotEqual, from whether the operands are equal.
inline bool equality_as(BinaryOp op, bool equal) { return op == BinaryOp::NotEqual ? !equal : equal; }

// Equal, NotEqual and the four orderings over two values of one ordered
// type (doubles when folding, decimals when evaluating).
template <class T>
bool compares(BinaryOp op, const T& left, const T& right) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual: return equality_as(op, left == right);
    case BinaryOp::GreaterThan: return left > right;
    case BinaryOp::LessThan: return left < right;
    case BinaryOp::GreaterThanOrEqual: return left >= right;
    case BinaryOp::LessThanOrEqual: return left <= right;
    default: return false;
  }
}

// Tests two texts as `op` asks (Contains, StartsWith or EndsWith).
bool text_test(BinaryOp op, std::string_view left, std::string_view right);

}  // namespace mq
