// Date-time values, RFC 3339 reading and writing, the current time (with a
// clock that tests can fix) and SOURCE_DATE_EPOCH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq {

struct DateTime {
  int64_t unix_seconds = 0;   // the instant, seconds since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;         // 0..999'999'999
  int32_t offset_seconds = 0; // the zone offset it was written with

  // Ordered by instant only.
  bool operator==(const DateTime& o) const { return unix_seconds == o.unix_seconds && nanos == o.nanos; }
  bool operator<(const DateTime& o) const {
    return unix_seconds != o.unix_seconds ? unix_seconds < o.unix_seconds : nanos < o.nanos;
  }
  bool operator<=(const DateTime& o) const { return !(o < *this); }
};

// Date, separator ("T", "t" or " "), time with optional fraction, and a zone
// ("Z"/"z" or +hh:mm / -hh:mm). Messages: "input is out of range",
// "premature end of input", "input is not enough for unique date and time",
// "input contains invalid characters", "no possible date and time matching
// input", "trailing input", "bad or unsupported format string".
Expected<DateTime> parse_rfc3339(std::string_view text);

enum class ZoneStyle { Z, PlusZero };  // "Z" or "+00:00"
// Written in UTC. fraction_digits is 0, 3, 6 or 9; -1 means "as many as
// needed" (none when whole, else 3, 6 or 9).
std::string format_rfc3339(const DateTime& t, ZoneStyle zone, int fraction_digits);

// Current UTC time, unless a test fixed the clock.
DateTime now_utc();
void set_fixed_clock_for_testing(std::optional<DateTime> t);

// SOURCE_DATE_EPOCH as whole seconds (optional leading "+"); nullopt when
// unset or not a valid whole number.
std::optional<int64_t> source_date_epoch();
std::optional<int64_t> parse_epoch_seconds(std::string_view text);

// Civil date helpers.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d);

}  // namespace mq
