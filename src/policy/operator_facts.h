// The binary operators' facts in one table: each operator's family, which
// says how it folds and what truth its leaf has; whether expansion folds it
// over two literal operands (pattern, role and time tests wait for
// evaluation); whether the normal form flattens its chains; and, for the
// comparisons, the same test with its operands exchanged and its negation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "policy/operators.h"

namespace mq {

enum class OperatorFamily : uint8_t { Logical, Equality, Ordering, Arithmetic, Text, Pattern, Role, Temporal };
inline constexpr size_t kOperatorFamilyCount = 8;

struct OperatorFacts {
  BinaryOp op;
  bool folds;
  OperatorFamily family;
  bool flattens;                     // a chain of it is one n-ary node in the normal form
  std::optional<BinaryOp> swapped;   // a op b is b swapped a (a < b is b > a)
  std::optional<BinaryOp> negated;   // not (a op b) is a negated b, as one comparison
};

const OperatorFacts& operator_facts(BinaryOp op);

// Whether `op` folds over two literal operands.
bool folds_literal_operands(BinaryOp op);

// Equality or an ordering: a test two numbers can answer.
inline bool compares_values(BinaryOp op) {
  const auto family = operator_facts(op).family;
  return family == OperatorFamily::Equality || family == OperatorFamily::Ordering;
}
// Equality or a text test: a test two texts can answer.
inline bool tests_texts(BinaryOp op) {
  const auto family = operator_facts(op).family;
  return family == OperatorFamily::Equality || family == OperatorFamily::Text;
}
inline bool is_ordering(BinaryOp op) { return operator_facts(op).family == OperatorFamily::Ordering; }

}  // namespace mq
