// Operator enumerations of the policy expression tree. The order is fixed:
// the index is the operator's code in stable hashes and its integer value in
// Python.
#pragma once

#include <cstdint>

namespace mq {

enum class BinaryOp : uint8_t {
  And, Or, Equal, NotEqual, GreaterThan, LessThan, GreaterThanOrEqual, LessThanOrEqual,
  Plus, Minus, Multiply, Divide, Contains, StartsWith, EndsWith, Matches, HasRole,
  Before, After, During,
};
inline constexpr int kBinaryOpCount = 20;

enum class UnaryOp : uint8_t { Not, Negate };
inline constexpr int kUnaryOpCount = 2;

enum class Quantifier : uint8_t { ForAll, Exists, ExistsUnique };
inline constexpr int kQuantifierCount = 3;

enum class AggregateFunction : uint8_t { Count, Sum, Min, Max, Avg };
inline constexpr int kAggregateFunctionCount = 5;

}  // namespace mq
