// Sum, Min, Max and Avg folded as the values arrive, in item order, giving
// what collecting every value first and reducing afterwards gives: the
// same result and the same first arithmetic error.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // An integer of magnitude at most 2^53: sums of such integers stay exact
  // in a wide integer, so they are added up there and handed to the decimal
  // sum in one step.
  void add_integer(int64_t value);
  size_t count() const { return count_; }
  // The result as a JSON number; with no value, `nothing` (0.0 for the sum
  // of a simple aggregation, else null).
  PolicyExpected<json::Value> result(const json::Value& nothing);

 private:
  void flush();

  AggregateFunction function_;
  size_t count_ = 0;
  Decimal acc_;
  std::optional<PolicyError> error_;
  __int128 pending_ = 0;
  size_t pending_count_ = 0;
};

// A comprehension's contributed value into the fold: numbers and texts as
// decimals, quantity objects by their value member; other values add
// nothing. The decimal reader's error when a value is no decimal.
PolicyStatus add_contribution(DecimalFold& fold, const json::Value& value);

}  // namespace mq
