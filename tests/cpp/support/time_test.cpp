/*
 * Tests RFC 3339 parsing and formatting of DateTime, which holds UTC unix seconds, nanos and the
 * offset the text was written in. It also covers the civil-date helpers, second arithmetic checked
 * against kMinUnixSeconds and kMaxUnixSeconds, a process-wide clock that tests can fix, and
 * reading SOURCE_DATE_EPOCH. Parsing turns local time into UTC seconds, and formatting always
 * writes UTC. The clock and environment tests change global state, and each puts it back before it
 * ends.
 */
#include "support/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace mq {
namespace {

// Parses text that the test expects to be valid. On failure it records a non-fatal failure and
// returns a default DateTime, so the calling test keeps running.
DateTime T(std::string_view text) {
  auto t = parse_rfc3339(text);
  EXPECT_TRUE(t) << text << ": " << (t ? "" : t.error().message());
  return t ? *t : DateTime{};
}

// Lower-case t and z and a space in place of T are accepted. An offset is local time minus UTC, so
// 14:30:45+02:00 is 12:30:45 UTC and stores offset 7200. -00:00 reads as offset 0.
TEST(Rfc3339Parse, AcceptedForms) {
  const struct {
    const char* in;
    int64_t unix_seconds;
    // For a leap second the seconds stay at 59 and nanos carries 1e9 plus the fraction, so nanos
    // can reach 1,999,999,999.
    uint32_t nanos;
    // In the +23:59 case the offset is 23 * 3600 + 59 * 60 = 86340. 11:29:45 on March 1 minus that
    // is 11:30:45 on February 29, one hour before the other cases.
    int32_t offset;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"1970-01-01t00:00:00z", 0, 0, 0},
      {"1970-01-01 00:00:00Z", 0, 0, 0},
      {"2024-02-29T12:30:45Z", 1709209845, 0, 0},
      {"2024-02-29T12:30:45.5Z", 1709209845, 500000000, 0},
      {"2024-02-29T12:30:45.123456789Z", 1709209845, 123456789, 0},
      {"2024-02-29T12:30:45.1234567891234Z", 1709209845, 123456789, 0},  // past 9 digits dropped
      {"2024-02-29T14:30:45+02:00", 1709209845, 0, 7200},
      {"2024-02-29T07:30:45-05:00", 1709209845, 0, -18000},
      {"2024-02-29T12:30:45-00:00", 1709209845, 0, 0},
      {"2024-03-01T11:29:45+23:59", 1709209845 - 3600, 0, 86340},
      {"1969-12-31T23:59:59Z", -1, 0, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},  // a century year divisible by 400
      // A leap second at any minute's end: second 59 plus one second of nanos.
      {"2016-12-31T23:59:60Z", 1483228799, 1000000000, 0},
      {"2016-12-31T23:59:60.25Z", 1483228799, 1250000000, 0},
      {"2017-01-01T02:59:60+03:00", 1483228799, 1000000000, 10800},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().message();
    EXPECT_EQ(t->unix_seconds, c.unix_seconds) << c.in;
    EXPECT_EQ(t->nanos, c.nanos) << c.in;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.in;
  }
}

// Text that is too short is reported before a bad character, so "2024-01-x" and "abc" are short
// while "abcd-01-15..." is invalid. A month is range-checked as soon as it is read. A day is
// checked against its month's length under the leap-year rule. A dot with no digits is short at
// the end of the text and invalid before Z. Anything after a complete zone is trailing.
TEST(Rfc3339Parse, EachFailureText) {
  const char* kShort = "premature end of input";
  const char* kInvalid = "input contains invalid characters";
  const char* kRange = "input is out of range";
  const char* kTrailing = "trailing input";
  const struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"", kShort},
      {"2024", kShort},
      {"2024-01-15", kShort},  // a bare date
      {"2024-01-15T", kShort},
      {"2024-01-15T10:00", kShort},
      {"2024-01-15T10:00:00", kShort},  // no zone
      {"2024-01-15T10:00:00.", kShort},
      {"2024-01-15T10:00:00+01", kShort},
      {"2024-01-15T10:00:00+01:", kShort},
      {"2024-01-15T10:00:00+01:0", kShort},
      {"2024-01-1", kShort},
      {"2024-01-x", kShort},  // too little text is reported first
      {"24-01-15T10:00:00Z", kInvalid},
      {"+2024-01-15T10:00:00Z", kInvalid},
      {"2024/01/15T10:00:00Z", kInvalid},
      {"2024-1-15T10:00:00Z", kInvalid},
      {"2024-01-15X10:00:00Z", kInvalid},
      {"2024-01-15_10:00:00Z", kInvalid},
      {"2024-01-15T10-00-00Z", kInvalid},
      {"2024-01-15T10:00:00.Z", kInvalid},
      {"2024-01-15T10:00:00,5Z", kInvalid},
      {"2024-01-15T10:00:00 Z", kInvalid},
      {"2024-01-15T10:00:00UTC", kInvalid},
      {"2024-01-15T10:00:00+0100", kInvalid},
      {"2024-01-15T10:00:00+1:00", kInvalid},
      {"2024-01-15T10:00:00+01:x0", kInvalid},
      {"abc", kShort},
      {"abcd-01-15T10:00:00Z", kInvalid},
      {"2024-13-01T00:00:00Z", kRange},
      {"2024-13", kRange},  // checked as soon as read
      {"2024-00-10T00:00:00Z", kRange},
      {"2024-01-32T00:00:00Z", kRange},
      {"2023-02-29T00:00:00Z", kRange},
      {"2100-02-29T00:00:00Z", kRange},  // a century year, not a leap year
      {"2024-04-31T00:00:00Z", kRange},
      {"2024-01-15T24:00:00Z", kRange},
      {"2024-01-15T23:60:00Z", kRange},
      {"2024-01-15T23:59:61Z", kRange},
      {"2024-01-15T10:00:00+24:00", kRange},
      {"2024-01-15T10:00:00-99:00", kRange},
      {"2024-01-15T10:00:00+01:60", kRange},
      {"2024-01-15T10:00:00Zjunk", kTrailing},
      {"2024-01-15T10:00:00+01:00 ", kTrailing},
      {"2024-01-15T10:00:00ZZ", kTrailing},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    // ASSERT_FALSE keeps error() from being read if the text was wrongly accepted.
    ASSERT_FALSE(t) << "'" << c.in << "' parsed";
    EXPECT_EQ(t.error().message(), c.error) << "'" << c.in << "'";
  }
}

// Equality and order go by the instant alone, never by the written offset, so 12:00+02:00 equals
// 10:00Z. The leap second sorts correctly because second 59 plus 1e9 nanos is above 59.999 and
// below the next minute's zero nanos.
TEST(Rfc3339Parse, InstantsCompareAcrossOffsets) {
  EXPECT_EQ(T("2024-05-01T12:00:00+02:00"), T("2024-05-01T10:00:00Z"));
  EXPECT_TRUE(T("2024-05-01T10:00:00Z") < T("2024-05-01T10:00:00.000000001Z"));
  EXPECT_TRUE(T("2024-05-01T11:59:59-01:00") < T("2024-05-01T13:00:00+00:00"));
  // The leap second sorts after second 59 and before the next minute.
  EXPECT_TRUE(T("2016-12-31T23:59:59.999Z") < T("2016-12-31T23:59:60Z"));
  EXPECT_TRUE(T("2016-12-31T23:59:60.999Z") < T("2017-01-01T00:00:00Z"));
}

// ZoneStyle::Z writes "Z" and PlusZero writes "+00:00". A digit count of -1 writes the nanos in
// the fewest digits of 3, 6 or 9 that hold them, and none when nanos is zero. A fixed count pads
// with zeros or cuts, and 0 drops the fraction.
TEST(Rfc3339Format, ZoneAndFractionForms) {
  DateTime noon = T("2024-06-01T12:00:00Z");
  DateTime t = noon;
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, -1), "2024-06-01T12:00:00Z");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::PlusZero, -1), "2024-06-01T12:00:00+00:00");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, 3), "2024-06-01T12:00:00.000Z");
  t.nanos = 250'000'000;
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, -1), "2024-06-01T12:00:00.250Z");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, 0), "2024-06-01T12:00:00Z");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, 6), "2024-06-01T12:00:00.250000Z");
  t.nanos = 250'001'000;
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, -1), "2024-06-01T12:00:00.250001Z");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::Z, 3), "2024-06-01T12:00:00.250Z");  // cut, not rounded
  t.nanos = 1;
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::PlusZero, -1), "2024-06-01T12:00:00.000000001+00:00");
  EXPECT_EQ(format_rfc3339(t, ZoneStyle::PlusZero, 9), "2024-06-01T12:00:00.000000001+00:00");
  // Written in UTC whatever offset was read.
  EXPECT_EQ(format_rfc3339(T("2024-06-01T00:30:00+02:00"), ZoneStyle::Z, -1),
            "2024-05-31T22:30:00Z");
  // Nanos of 1e9 or more are written as second 60, with the remainder as the fraction.
  EXPECT_EQ(format_rfc3339(T("2016-12-31T23:59:60.5Z"), ZoneStyle::Z, -1),
            "2016-12-31T23:59:60.500Z");
  EXPECT_EQ(format_rfc3339(DateTime{}, ZoneStyle::PlusZero, -1), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339(DateTime{-1, 0, 0}, ZoneStyle::Z, -1), "1969-12-31T23:59:59Z");
  // At the range ends the years grow past four digits and take a sign. The year before year 0 is
  // written -0001, one second before the -62167219200 that the parse test gives for year 0.
  EXPECT_EQ(format_rfc3339(datetime_from_unix(kMaxUnixSeconds).value(), ZoneStyle::Z, -1),
            "+262142-12-31T23:59:59Z");
  EXPECT_EQ(format_rfc3339(datetime_from_unix(kMinUnixSeconds).value(), ZoneStyle::Z, -1),
            "-262143-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(datetime_from_unix(-62167219201).value(), ZoneStyle::Z, -1),
            "-0001-12-31T23:59:59Z");
}

// Each text has a fraction of 3, 6 or 9 digits or none, so the -1 digit form writes it back byte
// for byte.
TEST(Rfc3339Format, RoundTripsThroughTheParser) {
  for (const char* text : {"2024-02-29T23:59:59.999Z", "1900-03-01T00:00:00Z",
                           "2000-02-29T06:07:08.000009Z", "1583-10-15T01:02:03.123456789Z"}) {
    EXPECT_EQ(format_rfc3339(T(text), ZoneStyle::Z, -1), text);
  }
}

// days_from_civil counts days from 1970-01-01, which is day 0. The loop checks that
// civil_from_days inverts it, including 59 (1970-03-01, just after February), 11016 (2000-02-29)
// and 2932896 (9999-12-31).
TEST(CivilDates, MatchKnownDays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  for (int64_t z : {-800000LL, -1LL, 0LL, 59LL, 11016LL, 2932896LL}) {
    int64_t y;
    unsigned m, d;
    civil_from_days(z, y, m, d);
    EXPECT_EQ(days_from_civil(y, m, d), z) << z;
  }
}

// Whole seconds are added and nanos are kept. One day after 2024-02-28 23:00 lands on the leap
// day, and 365 days back reaches 2023-02-28 because no February 29 lies between.
TEST(DateTimeArithmetic, AddSeconds) {
  DateTime t = T("2024-02-28T23:00:00Z");
  EXPECT_EQ(format_rfc3339(checked_add_seconds(t, 86400).value(), ZoneStyle::Z, -1),
            "2024-02-29T23:00:00Z");
  EXPECT_EQ(format_rfc3339(checked_add_seconds(t, -3600 * 24 * 365).value(), ZoneStyle::Z, -1),
            "2023-02-28T23:00:00Z");
  DateTime frac = T("2024-01-01T00:00:00.5Z");
  EXPECT_EQ(checked_add_seconds(frac, 1).value().nanos, 500000000u);
  // A leap second lasts one real second.
  DateTime leap = T("2016-12-31T23:59:60.3Z");
  // In every result the part of nanos above one second stays as the fraction, while the seconds
  // move.
  EXPECT_EQ(format_rfc3339(checked_add_seconds(leap, 1).value(), ZoneStyle::Z, -1),
            "2017-01-01T00:00:00.300Z");
  EXPECT_EQ(format_rfc3339(checked_add_seconds(leap, 2).value(), ZoneStyle::Z, -1),
            "2017-01-01T00:00:01.300Z");
  EXPECT_EQ(format_rfc3339(checked_add_seconds(leap, -1).value(), ZoneStyle::Z, -1),
            "2016-12-31T23:59:59.300Z");
  EXPECT_EQ(format_rfc3339(checked_add_seconds(leap, -2).value(), ZoneStyle::Z, -1),
            "2016-12-31T23:59:58.300Z");
  // Out of the dated range, including huge windows, is no value.
  EXPECT_FALSE(checked_add_seconds(t, INT64_MIN));
  // The INT64 extremes must give no value rather than overflow. -9223372036854775 fits in the sum
  // but lies far outside the dated range. kMaxUnixSeconds + 0 is still valid, while one second
  // past either bound is not, for datetime_from_unix as well.
  EXPECT_FALSE(checked_add_seconds(t, INT64_MAX));
  EXPECT_FALSE(checked_add_seconds(t, -9223372036854775));
  EXPECT_TRUE(checked_add_seconds(datetime_from_unix(kMaxUnixSeconds).value(), 0));
  EXPECT_FALSE(checked_add_seconds(datetime_from_unix(kMaxUnixSeconds).value(), 1));
  EXPECT_FALSE(checked_add_seconds(datetime_from_unix(kMinUnixSeconds).value(), -1));
  EXPECT_FALSE(datetime_from_unix(kMaxUnixSeconds + 1));
  EXPECT_FALSE(datetime_from_unix(kMinUnixSeconds - 1));
}

// The fixed clock is seen by every thread until it is reset with nullopt. Eight threads each read
// it 1000 times, and each writes only its own slot in ok.
TEST(Clock, FixedForTestsAndSafeAcrossThreads) {
  DateTime fixed = T("2030-01-02T03:04:05.006Z");
  set_fixed_clock_for_testing(fixed);
  EXPECT_EQ(now_utc(), fixed);
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 1000; ++k) ok[i] += now_utc() == fixed;
    });
  }
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 1000);
  // Resetting here keeps later tests on the real clock; 1'700'000'000 is only a lower bound for a
  // current time.
  set_fixed_clock_for_testing(std::nullopt);
  DateTime now = now_utc();
  EXPECT_GT(now.unix_seconds, 1'700'000'000);  // a real, recent clock again
  EXPECT_LT(now.nanos, 1'000'000'000u);
}

// current_time_rfc3339 uses the PlusZero zone and the shortest fraction, so .500 appears and a
// zero nanos gives no fraction. 1704067200 is 2024-01-01 at midnight UTC, as the expected text
// shows.
TEST(Clock, CurrentTimeTextHasAFractionOnlyWhenTheInstantHasOne) {
  set_fixed_clock_for_testing(DateTime{1704067200, 500000000, 0});
  EXPECT_EQ(current_time_rfc3339(), "2024-01-01T00:00:00.500+00:00");
  set_fixed_clock_for_testing(DateTime{1704067200, 0, 0});
  EXPECT_EQ(current_time_rfc3339(), "2024-01-01T00:00:00+00:00");
  set_fixed_clock_for_testing(std::nullopt);
}

// Accepted is at most one sign followed by decimal digits, leading zeros allowed, fitting in
// int64. Spaces, an exponent, a point, a hex prefix, a bare sign, empty text, or one past either
// int64 bound give nullopt.
TEST(SourceDateEpoch, WholeSecondsOnly) {
  const struct {
    const char* in;
    std::optional<int64_t> out;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"1700000000", 1700000000},
      {"+1700000000", 1700000000},
      {"-86400", -86400},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"++1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_epoch_seconds(c.in), c.out) << "'" << c.in << "'";
  }
}

// source_date_epoch uses the same parse but also needs a dated instant, so INT64_MAX is refused.
// The previous value is copied into a string first because setenv may overwrite the storage that
// getenv pointed to. The variable is restored or unset at the end.
TEST(SourceDateEpoch, ReadFromTheEnvironment) {
  const char* saved = std::getenv("SOURCE_DATE_EPOCH");
  std::string keep = saved ? saved : "";
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_FALSE(source_date_epoch());
  ::setenv("SOURCE_DATE_EPOCH", "+1234", 1);
  EXPECT_EQ(source_date_epoch(), 1234);
  ::setenv("SOURCE_DATE_EPOCH", " 1234", 1);
  EXPECT_FALSE(source_date_epoch());
  // A whole number that no date can name.
  ::setenv("SOURCE_DATE_EPOCH", "9223372036854775807", 1);
  EXPECT_FALSE(source_date_epoch());
  ::setenv("SOURCE_DATE_EPOCH", "0", 1);
  ASSERT_EQ(source_date_epoch(), 0);
  EXPECT_EQ(format_rfc3339(datetime_from_unix(*source_date_epoch()).value(), ZoneStyle::PlusZero, -1),
            "1970-01-01T00:00:00+00:00");
  if (saved) {
    ::setenv("SOURCE_DATE_EPOCH", keep.c_str(), 1);
  } else {
    ::unsetenv("SOURCE_DATE_EPOCH");
  }
}

}  // namespace
}  // namespace mq
