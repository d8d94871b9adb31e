// The binary operators' facts in one table: each operator's family, which
// says how it folds and what truth its leaf has, and whether expansion folds
// it over two literal operands (pattern, role and time tests wait for
// evaluation).
#pragma once

#include <cstddef>
#include <cstdint>

#include "policy/operators.h"

namespace mq {

enum class OperatorFamily : uint8_t { Logical, Equality, Ordering, Arithmetic, Text, Pattern, Role, Temporal };
inline constexpr size_t kOperatorFamilyCount = 8;

struct OperatorFacts {
  BinaryOp op;
  bool folds;
  OperatorFamily family;
};

const OperatorFacts& operator_facts(BinaryOp op);

// Whether `op` folds over two literal operands.
bool folds_literal_operands(BinaryOp op);

}  // namespace mq
