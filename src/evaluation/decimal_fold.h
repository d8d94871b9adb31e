// Sum, Min, Max and Avg folded as the values arrive, in item order, giving
// what collecting every value first and reducing afterwards gives: the
// same result and the same first arithmetic error.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

class DecimalFold {
 public:
  explicit DecimalFold(AggregateFunction function) : function_(function) {}
  AggregateFunction function() const { return function_; }

  void add(const Decimal& value);
  // An integer of magnitude at most 2^53: while every running sum of the
  // decimal sum with such integers is certain to stay exact and in range,
  // they are added up in a wide integer and handed to the decimal sum in
  // one step, which gives the same sum; an integer that could take a
  // running sum out of range is added as a decimal, so the first error is
  // the decimal sum's. The least or greatest of a run of them is found the
  // same way. The bound is counted in integers of the largest magnitude, so
  // an addition checks one count rather than the range.
  void add_integer(int64_t value) {
    if (function_ == AggregateFunction::Min || function_ == AggregateFunction::Max) {
      const bool better = function_ == AggregateFunction::Min ? value < pending_best_ : value > pending_best_;
      if (pending_count_ == 0 || better) pending_best_ = value;
    } else if (pending_count_ < room_count_) {
      pending_ += value;
    } else {
      return add_past_room(value);
    }
    ++pending_count_;
    ++count_;
  }
  // add_integer of each of `n` integers in turn, in one step.
  void add_integers(const int64_t* values, size_t n) {
    if (n == 0) return;
    const bool least = function_ == AggregateFunction::Min;
    if (least || function_ == AggregateFunction::Max) {
      int64_t best = values[0];
      for (size_t i = 1; i < n; ++i) best = least ? std::min(best, values[i]) : std::max(best, values[i]);
      add_integer(best);
      pending_count_ += n - 1;
      count_ += n - 1;
      return;
    }
    if (n > room_count_ - pending_count_) {
      for (size_t i = 0; i < n; ++i) add_integer(values[i]);
      return;
    }
    __int128 sum = 0;
    for (size_t i = 0; i < n; ++i) sum += values[i];
    pending_ += sum;
    pending_count_ += n;
    count_ += n;
  }
  // Onto a fold that holds no value yet: `n` integers of magnitude at most
  // 2^53 each, whose sum (Sum, Avg) or least or greatest (Min, Max) is
  // `folded`, as adding them one by one gives (no running sum of them can
  // leave the range: n is far below 2^43).
  void start_with_integers(int64_t folded, size_t n) {
    if (n == 0) return;
    if (function_ == AggregateFunction::Min || function_ == AggregateFunction::Max) pending_best_ = folded;
    else pending_ = folded;
    pending_count_ = n;
    count_ = n;
  }
  // Onto a fold that holds no value yet: `n` values, exactly summing to
  // `sum` (Sum, Avg; no running sum of them in any order rounds or leaves
  // the range), the least `least` and the greatest `greatest` (Min, Max).
  void start_with_decimals(const Decimal& sum, const Decimal& least, const Decimal& greatest, size_t n) {
    if (n == 0) return;
    if (function_ == AggregateFunction::Min) acc_ = least;
    else if (function_ == AggregateFunction::Max) acc_ = greatest;
    else acc_ = sum;
    count_ = n;
    measure_room();
  }
  // A double that is a whole number of magnitude at most 2^53, as
  // add_integer adds it (such a double reads back through its shortest text
  // as that integer); false, adding nothing, for any other double.
  bool add_whole(double value) {
    int64_t integer;
    if (!whole(value, integer)) return false;
    add_integer(integer);
    return true;
  }
  // The integer a double is when add_whole adds it.
  static bool whole(double value, int64_t& out) {
    // In range first (NaN is not), then whole: it comes back from the integer.
    if (!(std::fabs(value) <= 9007199254740992.0)) return false;  // 2^53
    out = static_cast<int64_t>(value);
    return static_cast<double>(out) == value;
  }
  // The average of `n` integers whose sum is `sum`, as the double result()
  // gives for it, found in doubles when |sum| <= 2^53 and 0 < n <= 2^19:
  // the correctly rounded quotient of the two exact doubles is then the
  // double nearest the decimal quotient, since no such quotient lies closer
  // to a point halfway between two doubles than the decimal's rounding at
  // 28 digits moves it (it is at least 1 / (n^2 * 2^54) away, or is a
  // double itself). False, leaving `out`, otherwise.
  static bool integer_average(int64_t sum, size_t n, double& out) {
    constexpr int64_t kExact = int64_t{1} << 53;
    if (n == 0 || n > (size_t{1} << 19) || sum > kExact || sum < -kExact) return false;
    out = static_cast<double>(sum) / static_cast<double>(n);
    return true;
  }
  // The result as a JSON number; with no value, `nothing` (0.0 for the sum
  // of a simple aggregation, else null).
  PolicyExpected<json::Value> result(const json::Value& nothing);

 private:
  void flush();
  // How many pending integers of magnitude at most 2^53 keep the sum's
  // mantissa, at its scale, below 2^96 whatever their signs.
  void measure_room();
  // add_integer of an integer past that count: the pending ones join the
  // sum, then the integer is pending again if the room allows, else added
  // as a decimal.
  void add_past_room(int64_t value);
  // Adds `value` to the running sum, keeping the first arithmetic error.
  void add_to_sum(const Decimal& value);

  AggregateFunction function_;
  size_t count_ = 0;
  Decimal acc_;
  // Kept apart: an error is rare, and a fold is small without it.
  std::unique_ptr<PolicyError> error_;
  __int128 pending_ = 0;        // Sum, Avg: the integers not yet in acc_
  // How many of them acc_ as it is has room for (2^96 - 1 >> 53 for zero).
  uint64_t room_count_ = ((static_cast<unsigned __int128>(1) << 96) - 1) >> 53;
  int64_t pending_best_ = 0;    // Min, Max: the best of them
  size_t pending_count_ = 0;
};

// A simple aggregation's result over the `kept` items whose values `fold`
// holds: their count; for any other function, the missing-field error when
// it names no field, else the fold's result (0.0 for a sum over nothing).
PolicyExpected<json::Value> simple_aggregation_result(AggregateFunction function, bool has_field, size_t kept,
                                                      DecimalFold& fold);

}  // namespace mq
