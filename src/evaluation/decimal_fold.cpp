/*
 * Holds DecimalFold's out-of-line steps: integers gathered in pending_ or pending_best_ are
 * flushed into acc_ before each decimal add, before result() and when a run outgrows its room, so
 * values meet acc_ in arrival order. measure_room recomputes, after each change to the sum, how
 * many integers may pend.
 */
#include "evaluation/decimal_fold.h"


#include "evaluation/eval_numbers.h"
#include "policy/expression_text.h"

namespace mq {

using Kind = PolicyError::Kind;

void DecimalFold::flush() {
  if (pending_count_ == 0) return;
  if (function_ == AggregateFunction::Min || function_ == AggregateFunction::Max) {
    // The integers came after every value in acc_; of equal values the
    // earlier stays, as adding them one by one keeps it.
    const Decimal best = Decimal::from_i64(pending_best_);
    // True when every value so far is pending, so acc_ holds no value yet and is replaced
    // outright.
    const bool first = count_ == pending_count_;
    pending_count_ = 0;
    if (first || (function_ == AggregateFunction::Min ? best < acc_ : best > acc_)) acc_ = best;
    return;
  }
  const bool negative = pending_ < 0;
  const auto magnitude = static_cast<unsigned __int128>(negative ? -pending_ : pending_);
  pending_ = 0;
  pending_count_ = 0;
  // After an error the pending total is dropped, since the error already decides the result.
  if (error_) return;
  add_to_sum(*Decimal::from_parts(magnitude, 0, negative));
}

void DecimalFold::add_to_sum(const Decimal& value) {
  auto next = acc_.checked_add(value);
  if (!next) {
    error_ = std::make_unique<PolicyError>(
        policy_failure(Kind::DecimalArithmetic, std::move(next).error().message()).error);
    return;
  }
  acc_ = *next;
  measure_room();
}

void DecimalFold::measure_room() {
  constexpr unsigned __int128 kLargest = (static_cast<unsigned __int128>(1) << 96) - 1;
  unsigned __int128 room = kLargest - acc_.mantissa();  // in units of acc_'s scale
  if (acc_.scale() != 0) {
    unsigned __int128 unit = 1;  // one, at acc_'s scale
    for (uint32_t i = 0; i < acc_.scale(); ++i) unit *= 10;
    // Example: for acc_ 1.50 at scale 2, each whole unit takes 100 of the mantissa's room;
    // dividing gives the room in whole units, and the shift by 53 gives how many integers of
    // magnitude 2^53 fit.
    room /= unit;
  }
  room_count_ = static_cast<uint64_t>(room >> 53);
}

void DecimalFold::add_past_room(int64_t value) {
  flush();
  // With no room left, the integer goes through the decimal sum, so an overflow surfaces there as
  // the first error.
  if (room_count_ == 0) return add(Decimal::from_i64(value));
  pending_ = value;
  pending_count_ = 1;
  ++count_;
}

void DecimalFold::add(const Decimal& value) {
  flush();
  // count_ grows even after an error, so result() returns the error rather than `nothing`.
  const bool first = count_++ == 0;
  if (error_) return;
  switch (function_) {
    case AggregateFunction::Min:
      if (first || value < acc_) acc_ = value;
      return;
    case AggregateFunction::Max:
      if (first || value > acc_) acc_ = value;
      return;
    default: add_to_sum(value);
  }
}

PolicyExpected<json::Value> DecimalFold::result(const json::Value& nothing) {
  flush();
  if (count_ == 0) return nothing;
  if (error_) return unexpected(*error_);
  if (function_ == AggregateFunction::Avg) {
    auto avg = acc_.checked_div(Decimal::from_u64(count_));
    if (!avg) return policy_failure(Kind::DecimalArithmetic, std::move(avg).error().message());
    return decimal_to_json_number(*avg);
  }
  return decimal_to_json_number(acc_);
}

PolicyExpected<json::Value> simple_aggregation_result(AggregateFunction function, bool has_field, size_t kept,
                                                      DecimalFold& fold) {
  // Count ignores both the fold and the field: its result is the number of kept items.
  if (function == AggregateFunction::Count) return json::Value(static_cast<uint64_t>(kept));
  if (!has_field)
    return unexpected(PolicyError{.kind = Kind::MissingAggregateField,
                                  .subject = std::string(aggregate_function_name(function))});
  return fold.result(function == AggregateFunction::Sum ? json::Value(0.0) : json::Value());
}

}  // namespace mq
