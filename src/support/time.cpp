/*
 * Reads and writes RFC 3339 date-times and converts between civil dates and Unix seconds.
 * parse_rfc3339 runs small reading steps (number, expect, fraction, zone_offset). Each step
 * consumes a prefix of a string_view and returns a Fail whose zero value is kRead, so `if (Fail f
 * = ...)` leaves at the first failure, and time_error turns that Fail into a TimeError. A leap
 * second is held as second 59 with nanos at or above one billion, a form that format_rfc3339 and
 * checked_add_seconds unfold. now_utc checks a process-wide fixed clock under a mutex before
 * reading the system clock.
 */
#include "support/time.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace mq {

namespace {

constexpr uint32_t kNanosPerSecond = 1'000'000'000;

// A reading step's outcome: kRead, or why it failed (a plain enum, so that
// a step reads as a condition).
enum Fail : uint8_t { kRead = 0, kOutOfRange, kInvalid, kTooShort, kTooLong };

// The callers shown pass only failures here; kTooLong means text left after the zone, hence
// TrailingInput.
TimeError time_error(Fail f) {
  switch (f) {
    case kOutOfRange: return {TimeError::Kind::OutOfRange};
    case kTooShort: return {TimeError::Kind::TooShort};
    case kTooLong: return {TimeError::Kind::TrailingInput};
    case kRead:
    case kInvalid: break;
  }
  return {TimeError::Kind::InvalidCharacters};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Between `min` and `max` ASCII digits. Too little text is reported before
// anything else, then a non-digit among the first `min` characters.
Fail number(std::string_view& s, size_t min, size_t max, int64_t& out) {
  // Length is checked against the whole remaining text first, so reading "20" for a four-digit
  // year gives kTooShort, not kInvalid.
  if (s.size() < min) return kTooShort;
  int64_t n = 0;
  size_t i = 0;
  for (; i < max && i < s.size(); ++i) {
    if (!is_digit(s[i])) {
      // A non-digit after at least `min` digits ends the number without error; the caller's next
      // step judges that character.
      if (i < min) return kInvalid;
      break;
    }
    n = n * 10 + (s[i] - '0');
  }
  s.remove_prefix(i);
  out = n;
  return kRead;
}

Fail expect(std::string_view& s, char c) {
  if (s.empty()) return kTooShort;
  if (s[0] != c) return kInvalid;
  s.remove_prefix(1);
  return kRead;
}

// One to nine digits of fraction, scaled to nanoseconds; digits past the
// ninth are skipped.
Fail fraction(std::string_view& s, int64_t& nanos) {
  const size_t before = s.size();
  int64_t v = 0;
  if (Fail f = number(s, 1, 9, v)) return f;
  // Scales to nine digits: ".5" reads v = 5 with one digit used, and eight multiplications give
  // 500000000 ns.
  for (size_t used = before - s.size(); used < 9; ++used) v *= 10;
  while (!s.empty() && is_digit(s[0])) s.remove_prefix(1);
  nanos = v;
  return kRead;
}

// "Z", "z", or a sign, two hour digits, ":" and two minute digits.
Fail zone_offset(std::string_view& s, int32_t& offset) {
  if (!s.empty() && (s[0] == 'Z' || s[0] == 'z')) {
    s.remove_prefix(1);
    offset = 0;
    return kRead;
  }
  if (s.empty()) return kTooShort;
  bool negative;
  if (s[0] == '+') {
    negative = false;
  } else if (s[0] == '-') {
    negative = true;
  } else {
    return kInvalid;
  }
  s.remove_prefix(1);
  if (s.size() < 2) return kTooShort;
  if (!is_digit(s[0]) || !is_digit(s[1])) return kInvalid;
  const int32_t hours = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  if (Fail f = expect(s, ':')) return f;
  if (s.size() < 2) return kTooShort;
  if (!is_digit(s[1])) return kInvalid;
  // A minute tens digit of 6 to 9 is a digit but out of range, so it is reported as OutOfRange
  // rather than InvalidCharacters.
  if (s[0] >= '6' && s[0] <= '9') return kOutOfRange;
  if (s[0] < '0' || s[0] > '5') return kInvalid;
  const int32_t minutes = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  const int32_t seconds = hours * 3600 + minutes * 60;
  // Hours up to 99 pass the digit checks and are held here to 23:59, that is 86340 seconds;
  // "+24:00" gives 86400 and fails.
  if (seconds > (23 * 60 + 59) * 60) return kOutOfRange;
  offset = negative ? -seconds : seconds;
  return kRead;
}

// Gregorian leap rule; `m` must be 1 to 12 since it indexes the table, which parse_rfc3339 checks
// before calling.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1, where plain division gives 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Writes digits in reverse, zero-pads to `width`, then emits them reversed. Callers pass only
// non-negative values.
void append_padded(std::string& out, int64_t v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out.push_back(buf[--n]);
}

// Function-local statics are built on first use; fixed_clock is only touched while clock_mutex is
// held.
std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}

std::optional<DateTime>& fixed_clock() {
  static std::optional<DateTime> t;
  return t;
}

}  // namespace

// Days from 1970-01-01 in the proleptic Gregorian calendar, with years counted from March 1. For
// 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
// 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February belong to the previous March-based year, so the leap day is that year's
  // last day.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, using the same March-based eras.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                   // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11]
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so they move back to the
  // next calendar year.
  y = yoe + era * 400 + (m <= 2);
}

std::string TimeError::message() const {
  switch (kind) {
    case Kind::OutOfRange: return "input is out of range";
    case Kind::InvalidCharacters: return "input contains invalid characters";
    case Kind::TooShort: return "premature end of input";
    case Kind::TrailingInput: return "trailing input";
  }
  return {};
}

Expected<DateTime, TimeError> parse_rfc3339(std::string_view s) {
  // Wraps a failing step's code in the unexpected result.
  auto fail = [](Fail f) { return Expected<DateTime, TimeError>(unexpected(time_error(f))); };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
  // Each field is range-checked as soon as it is read.
  if (Fail f = number(s, 4, 4, year)) return fail(f);
  if (Fail f = expect(s, '-')) return fail(f);
  if (Fail f = number(s, 2, 2, month)) return fail(f);
  if (month < 1 || month > 12) return fail(kOutOfRange);
  if (Fail f = expect(s, '-')) return fail(f);
  if (Fail f = number(s, 2, 2, day)) return fail(f);
  if (day < 1 || day > 31) return fail(kOutOfRange);
  if (s.empty()) return fail(kTooShort);
  if (s[0] != 'T' && s[0] != 't' && s[0] != ' ') return fail(kInvalid);
  s.remove_prefix(1);
  if (Fail f = number(s, 2, 2, hour)) return fail(f);
  if (hour > 23) return fail(kOutOfRange);
  if (Fail f = expect(s, ':')) return fail(f);
  if (Fail f = number(s, 2, 2, minute)) return fail(f);
  if (minute > 59) return fail(kOutOfRange);
  if (Fail f = expect(s, ':')) return fail(f);
  if (Fail f = number(s, 2, 2, second)) return fail(f);
  if (second > 60) return fail(kOutOfRange);
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    if (Fail f = fraction(s, nanos)) return fail(f);
  }
  int32_t offset = 0;
  if (Fail f = zone_offset(s, offset)) return fail(f);
  if (!s.empty()) return fail(kTooLong);
  // Runs only after the whole text has been read, so "2023-02-30Tx" reports InvalidCharacters
  // before this OutOfRange.
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) {
    return fail(kOutOfRange);
  }
  // Second 60 is a leap second: second 59 with a second's worth of nanos.
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSecond;
  }
  DateTime t;
  // Local time minus the offset gives UTC: 10:00 at +02:00 becomes 08:00Z. Nanos of at most
  // 1999999999 fit in uint32_t.
  t.unix_seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                       86400 +
                   hour * 3600 + minute * 60 + second - offset;
  t.nanos = static_cast<uint32_t>(nanos);
  t.offset_seconds = offset;
  return t;
}

std::string format_rfc3339(const DateTime& t, ZoneStyle zone, int fraction_digits) {
  // floor_div keeps secs_of_day non-negative before 1970: -1 gives day -1 and 86399, written as
  // 1969-12-31T23:59:59.
  const int64_t days = floor_div(t.unix_seconds, 86400);
  const int64_t secs_of_day = t.unix_seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  // A leap second is written as second 59 plus one, giving "60", with its fraction taken modulo
  // one second.
  const bool leap = t.nanos >= kNanosPerSecond;
  const uint32_t nanos = t.nanos % kNanosPerSecond;

  std::string out;
  out.reserve(40);
  if (year >= 0 && year <= 9999) {
    append_padded(out, year, 4);
  } else {
    // Years outside four digits carry an explicit sign.
    out.push_back(year < 0 ? '-' : '+');
    append_padded(out, year < 0 ? -year : year, 4);
  }
  out.push_back('-');
  append_padded(out, month, 2);
  out.push_back('-');
  append_padded(out, day, 2);
  out.push_back('T');
  append_padded(out, secs_of_day / 3600, 2);
  out.push_back(':');
  append_padded(out, secs_of_day / 60 % 60, 2);
  out.push_back(':');
  append_padded(out, secs_of_day % 60 + (leap ? 1 : 0), 2);

  int digits = fraction_digits;
  if (digits < 0) {
    // The fewest of 0, 3, 6 or 9 digits that show the value exactly: 500000000 is divisible by
    // 1000000, so ".500".
    digits = nanos == 0 ? 0 : nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
  }
  if (digits > 9) digits = 9;
  if (digits > 0) {
    uint32_t v = nanos;
    // Drops trailing digits without rounding: 123456789 at 3 digits becomes 123.
    for (int i = digits; i < 9; ++i) v /= 10;
    out.push_back('.');
    append_padded(out, v, digits);
  }
  // The instant is always written in UTC; `zone` only picks the spelling, and offset_seconds is
  // not used.
  out += zone == ZoneStyle::Z ? "Z" : "+00:00";
  return out;
}

std::optional<DateTime> datetime_from_unix(int64_t seconds, uint32_t nanos) {
  if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds) return std::nullopt;
  // Up to 1999999999 nanos, so a leap second can be carried.
  if (nanos >= 2 * kNanosPerSecond) return std::nullopt;
  DateTime t;
  t.unix_seconds = seconds;
  t.nanos = nanos;
  return t;
}

std::optional<DateTime> checked_add_seconds(const DateTime& t, int64_t seconds) {
  // Returns `t` unchanged, keeping its offset_seconds; other results come from datetime_from_unix
  // with offset 0.
  if (seconds == 0) return t;
  int64_t base = t.unix_seconds;
  uint32_t nanos = t.nanos;
  if (nanos >= kNanosPerSecond) {
    // Inside a leap second, which lasts one real second before the next
    // minute: moving forward leaves it for the following second, moving
    // back drops to second 59.
    if (seconds > 0) {
      // From 23:59:60.5 (second 59, 1.5e9 nanos), +1 gives 00:00:00.5 of the next day.
      ++base;
      nanos -= kNanosPerSecond;
      --seconds;
      // What was left of the leap second plus the rest of the move.
      if (seconds == 0) return datetime_from_unix(base, nanos);
    } else {
      nanos -= kNanosPerSecond;
      ++seconds;
      // From 23:59:60.5, -1 gives 23:59:59.5 with the original offset.
      if (seconds == 0) {
        DateTime r = t;
        r.nanos = nanos;
        return r;
      }
    }
  }
  // Both values lie far inside the 64-bit range when in range at all.
  if (seconds > 0 && base > kMaxUnixSeconds - seconds) return std::nullopt;
  if (seconds < 0 && base < kMinUnixSeconds - seconds) return std::nullopt;
  return datetime_from_unix(base + seconds, nanos);
}

DateTime now_utc() {
  {
    std::lock_guard<std::mutex> lock(clock_mutex());
    if (fixed_clock()) return *fixed_clock();
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  DateTime t;
  // floor_div keeps nanos in [0, 1e9) for clock readings before 1970.
  t.unix_seconds = floor_div(ns, kNanosPerSecond);
  t.nanos = static_cast<uint32_t>(ns - t.unix_seconds * kNanosPerSecond);
  return t;
}

std::string current_time_rfc3339() { return format_rfc3339(now_utc(), ZoneStyle::PlusZero, -1); }

void set_fixed_clock_for_testing(std::optional<DateTime> t) {
  std::lock_guard<std::mutex> lock(clock_mutex());
  fixed_clock() = t;
}

std::optional<int64_t> parse_epoch_seconds(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  int64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const int digit = c - '0';
    // Checks v * 10 - digit >= INT64_MIN without overflow. Division toward zero is the ceiling for
    // this negative quotient, so the test is exact.
    if (v < (INT64_MIN + digit) / 10) return std::nullopt;
    v = v * 10 - digit;
  }
  if (!negative) {
    // "-9223372036854775808" is accepted, but the same digits without "-" cannot be negated.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

std::optional<int64_t> source_date_epoch() {
  // The instants RFC 3339 can write: four-digit years, 0000 to 9999.
  constexpr int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return std::nullopt;
  // Goes through parse_epoch_seconds, so a leading "+" and leading zeros are accepted and spaces
  // are rejected.
  auto seconds = parse_epoch_seconds(value);
  if (!seconds || *seconds < kFirst || *seconds > kLast) return std::nullopt;
  return seconds;
}

}  // namespace mq
