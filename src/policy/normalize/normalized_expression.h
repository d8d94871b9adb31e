// The normal form of an expression together with its stable 64-bit hash.
// The hash depends only on the normal form's content, so it is the same in
// every process and on every machine.
#pragma once

#include <cstdint>
#include <string>

#include "policy/expression.h"

namespace mq {

struct NormalizedExpression {
  Expression inner_expression;
  uint64_t stable_hash = 0;

  // Normal form of `e` and its hash; `e` is not changed. Never fails.
  static NormalizedExpression make(const Expression& e);

  // Hashes first, then the trees.
  static bool eq(const NormalizedExpression& a, const NormalizedExpression& b) {
    return a.stable_hash == b.stable_hash && Expression::eq(a.inner_expression, b.inner_expression);
  }
  friend bool operator==(const NormalizedExpression& a, const NormalizedExpression& b) { return eq(a, b); }
};

// The normal form of `e` (a new tree).
Expression normalize_expression(const Expression& e);

// Whether `e` is a Literal holding the JSON boolean true / false.
bool is_true_literal(const Expression& e);
bool is_false_literal(const Expression& e);

// The canonical text: the sort key of commutative operands.
std::string canonical_text(const Expression& e);
// Negative, zero or positive as canonical_text(a) sorts before, with or
// after canonical_text(b), bytewise.
int compare_canonical_text(const Expression& a, const Expression& b);
// A text that equal trees (Expression::eq) share, though their canonical
// texts may differ: decimals by value, float zeros without their sign.
std::string equality_text(const Expression& e);

// The hash stream of `e` as bytes, and XXH64 (seed 0) of it.
std::string hash_stream(const Expression& e);
uint64_t stable_hash(const Expression& e);

// Normalise both and compare the results.
bool is_equivalent(const Expression& a, const Expression& b);

}  // namespace mq
