// Sum, Min, Max and Avg folded as the values arrive, in item order, giving
// what collecting every value first and reducing afterwards gives: the
// same result and the same first arithmetic error.
#pragma once

#include <cstddef>
#include <optional>

#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

class DecimalFold {
 public:
  explicit DecimalFold(AggregateFunction function) : function_(function) {}

  void add(const Decimal& value);
  size_t count() const { return count_; }
  // The result as a JSON number; with no value, `nothing` (0.0 for the sum
  // of a simple aggregation, else null).
  PolicyExpected<json::Value> result(const json::Value& nothing) const;

 private:
  AggregateFunction function_;
  size_t count_ = 0;
  Decimal acc_;
  std::optional<PolicyError> error_;
};

// A comprehension's contributed value into the fold: numbers and texts as
// decimals, quantity objects by their value member; other values add
// nothing. The decimal reader's error when a value is no decimal.
PolicyStatus add_contribution(DecimalFold& fold, const json::Value& value);

}  // namespace mq
