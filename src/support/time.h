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
  // 0..999'999'999; a leap second (written as second 60) is the second 59
  // before it with 1'000'000'000 added here, so it orders between them.
  uint32_t nanos = 0;
  int32_t offset_seconds = 0; // the zone offset it was written with

  // Ordered by instant only.
  bool operator==(const DateTime& o) const { return unix_seconds == o.unix_seconds && nanos == o.nanos; }
  bool operator<(const DateTime& o) const {
    return unix_seconds != o.unix_seconds ? unix_seconds < o.unix_seconds : nanos < o.nanos;
  }
  bool operator<=(const DateTime& o) const { return !(o < *this); }
};

// Why a text is not an RFC 3339 date-time.
struct TimeError {
  enum class Kind : uint8_t { OutOfRange, InvalidCharacters, TooShort, TrailingInput };
  Kind kind = Kind::InvalidCharacters;

  // "input is out of range", "input contains invalid characters",
  // "premature end of input" or "trailing input".
  std::string message() const;
};

// Date, separator ("T", "t" or " "), time with optional fraction, and a zone
// ("Z"/"z" or +hh:mm / -hh:mm).
Expected<DateTime, TimeError> parse_rfc3339(std::string_view text);

enum class ZoneStyle { Z, PlusZero };  // "Z" or "+00:00"
// Written in UTC. fraction_digits is 0, 3, 6 or 9; -1 means "as many as
// needed" (none when whole, else 3, 6 or 9).
std::string format_rfc3339(const DateTime& t, ZoneStyle zone, int fraction_digits);

// Instants that dates can name: years -262143 to 262142.
constexpr int64_t kMinUnixSeconds = -8334601228800;  // -262143-01-01T00:00:00Z
constexpr int64_t kMaxUnixSeconds = 8210266876799;   // +262142-12-31T23:59:59Z
// The instant `seconds` after the epoch, when a date can name it.
std::optional<DateTime> datetime_from_unix(int64_t seconds, uint32_t nanos = 0);
// `t` moved by `seconds` (either sign), in UTC; nullopt when the result
// leaves the range above. A leap second counts as one real second.
std::optional<DateTime> checked_add_seconds(const DateTime& t, int64_t seconds);

// Current UTC time, unless a test fixed the clock.
DateTime now_utc();
void set_fixed_clock_for_testing(std::optional<DateTime> t);
// now_utc() in RFC 3339 form: seconds, a fraction of 3, 6 or 9 digits only
// when the instant has one, and "+00:00".
std::string current_time_rfc3339();

// SOURCE_DATE_EPOCH as whole seconds; nullopt when unset, not a valid whole
// number, or not an instant RFC 3339 can write (years 0000 to 9999).
std::optional<int64_t> source_date_epoch();
// A signed 64-bit whole number: an optional "+" or "-", then ASCII digits
// only (no spaces, no exponent).
std::optional<int64_t> parse_epoch_seconds(std::string_view text);

// Civil date helpers.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d);

}  // namespace mq
