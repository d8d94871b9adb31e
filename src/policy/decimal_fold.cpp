/*
 * Folds values into one Decimal for Sum, Avg, Min or Max. For sums and averages, whole numbers are
 * first summed into a pending integer and moved into the Decimal total by flush(). flush() runs
 * after 2^30 pending integers, before any Decimal value is added, and before result(). The first
 * arithmetic error is kept and returned by result(). add_contribution turns a JSON value into one
 * of these calls.
 */
#include "policy/decimal_fold.h"

#include <cmath>

#include "policy/eval_numbers.h"

namespace mq {

using Kind = PolicyError::Kind;

void DecimalFold::add_integer(int64_t value) {
  if (function_ == AggregateFunction::Min || function_ == AggregateFunction::Max) return add(Decimal::from_i64(value));
  // 2^30 integers of at most 2^53 stay far below the decimal's 2^96.
  if (pending_count_ == (size_t{1} << 30)) flush();
  pending_ += value;
  ++pending_count_;
  ++count_;
}

void DecimalFold::flush() {
  if (pending_count_ == 0) return;
  const bool negative = pending_ < 0;
  // The pending counters are reset before the error check, so the next batch starts from zero even
  // after a failure; from_parts takes the magnitude with a separate sign flag.
  const auto magnitude = static_cast<unsigned __int128>(negative ? -pending_ : pending_);
  pending_ = 0;
  pending_count_ = 0;
  if (error_) return;
  auto next = acc_.checked_add(*Decimal::from_parts(magnitude, 0, negative));
  if (!next) {
    error_ = policy_failure(Kind::DecimalArithmetic, std::move(next).error().message()).error;
    return;
  }
  acc_ = *next;
}

void DecimalFold::add(const Decimal& value) {
  flush();
  // count_ grows even after an error, so result() sees that values arrived and reports the error
  // instead of `nothing`.
  const bool first = count_++ == 0;
  if (error_) return;
  switch (function_) {
    case AggregateFunction::Min:
      if (first || value < acc_) acc_ = value;
      return;
    case AggregateFunction::Max:
      if (first || value > acc_) acc_ = value;
      return;
    default: {
      auto next = acc_.checked_add(value);
      if (!next) {
        error_ = policy_failure(Kind::DecimalArithmetic, std::move(next).error().message()).error;
        return;
      }
      acc_ = *next;
    }
  }
}

PolicyExpected<json::Value> DecimalFold::result(const json::Value& nothing) {
  flush();
  // With no values, the caller's `nothing` is returned whatever the function is. For Avg, values 1
  // and 2 give acc_ 3 and count_ 2, so the result is 1.5.
  if (count_ == 0) return nothing;
  if (error_) return unexpected(*error_);
  if (function_ == AggregateFunction::Avg) {
    auto avg = acc_.checked_div(Decimal::from_u64(count_));
    if (!avg) return policy_failure(Kind::DecimalArithmetic, std::move(avg).error().message());
    return decimal_to_json_number(*avg);
  }
  return decimal_to_json_number(acc_);
}

PolicyStatus add_contribution(DecimalFold& fold, const json::Value& v) {
  // A whole number up to 2^53 reads back through its shortest text as
  // itself.
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (v.is_number()) {
    const double d = v.to_f64();
    // A value of 3.0 takes the integer path; 2.5 or 1e20 go through the Decimal path below.
    if (d == std::trunc(d) && std::fabs(d) <= kExactIntegers) {
      fold.add_integer(static_cast<int64_t>(d));
      return {};
    }
  }
  if (v.is_number() || v.is_string()) {
    auto d = decimal_via_double_or_text(v);
    if (!d) return unexpected(std::move(d).error());
    fold.add(*d);
  } else if (v.is_object()) {
    if (const json::Value* value = v.find("__quantity_value")) {
      if (!value->is_string()) return unexpected(PolicyError{Kind::QuantityValueNotString});
      auto d = Decimal::parse(value->as_string());
      if (!d) return policy_failure(Kind::InvalidDecimal, std::move(d).error().message());
      fold.add(*d);
    }
  }
  return {};
}

}  // namespace mq
