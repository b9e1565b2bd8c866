/*
 * Checks how dates are written, parsed, ordered and converted. Tables of fixed texts pin the exact
 * output and error messages, and written texts are read back. parse_rfc3339() is also compared
 * with parse_rfc3339_general() on near misses and on pseudo-random texts with one byte altered.
 * at() builds the expected values, and date_outcome() turns a result or an error into one string
 * so that both kinds compare alike.
 */
#include "brelmor/core/datetime.h"

#include <gtest/gtest.h>

namespace brelmor {
namespace {

// Midnight unless a time is given. An invalid date fails the test but still returns a default
// value, since the fatal ASSERT macros need a function returning void.
DateTime at(int64_t year, unsigned month, unsigned day, unsigned h = 0, unsigned m = 0, unsigned s = 0,
            uint32_t nanos = 0) {
  auto t = DateTime::from_civil({year, month, day, h, m, s, nanos});
  EXPECT_TRUE(t) << year << "-" << month << "-" << day;
  return t.value_or(DateTime{});
}

// The fraction takes 0, 3, 6 or 9 digits, the shortest that loses nothing: 500'000'000 gives .500,
// 120'000 gives .000120 and 1 needs all nine. Years outside 0 to 9999 carry a sign and at least
// four digits, as in +10000 and -0001. Second 60 is kept as written.
TEST(DateTimeWrite, FractionDigitsAndSuffixes) {
  struct Case {
    DateTime t;
    UtcSuffix suffix;
    const char* text;
  };
  const Case cases[] = {
      {at(2026, 10, 4, 12), UtcSuffix::z, "2026-10-04T12:00:00Z"},
      {at(2026, 10, 4, 12), UtcSuffix::plus_zero, "2026-10-04T12:00:00+00:00"},
      {at(2026, 10, 4, 12, 0, 0, 500'000'000), UtcSuffix::z, "2026-10-04T12:00:00.500Z"},
      {at(2026, 10, 4, 12, 0, 0, 1'000'000), UtcSuffix::z, "2026-10-04T12:00:00.001Z"},
      {at(2026, 10, 4, 12, 0, 0, 123'000), UtcSuffix::z, "2026-10-04T12:00:00.000123Z"},
      {at(2026, 10, 4, 12, 0, 0, 120'000), UtcSuffix::plus_zero, "2026-10-04T12:00:00.000120+00:00"},
      {at(2026, 10, 4, 12, 0, 0, 1), UtcSuffix::z, "2026-10-04T12:00:00.000000001Z"},
      {at(2026, 10, 4, 12, 0, 0, 999'999'999), UtcSuffix::z, "2026-10-04T12:00:00.999999999Z"},
      {at(1970, 1, 1), UtcSuffix::z, "1970-01-01T00:00:00Z"},
      {at(1969, 12, 31, 23, 59, 59), UtcSuffix::z, "1969-12-31T23:59:59Z"},
      {at(0, 1, 1), UtcSuffix::z, "0000-01-01T00:00:00Z"},
      {at(9999, 12, 31, 23, 59, 59), UtcSuffix::z, "9999-12-31T23:59:59Z"},
      {at(10000, 1, 1), UtcSuffix::z, "+10000-01-01T00:00:00Z"},
      {at(-1, 1, 1), UtcSuffix::z, "-0001-01-01T00:00:00Z"},
      {at(-12345, 6, 7), UtcSuffix::z, "-12345-06-07T00:00:00Z"},
      {at(2400, 1, 1), UtcSuffix::z, "2400-01-01T00:00:00Z"},
      {at(262142, 12, 31, 23, 59, 59, 999'999'999), UtcSuffix::z, "+262142-12-31T23:59:59.999999999Z"},
      {at(-262143, 1, 1), UtcSuffix::z, "-262143-01-01T00:00:00Z"},
      {at(2016, 12, 31, 23, 59, 60), UtcSuffix::z, "2016-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.t, c.suffix), c.text);
}

// A row has either a value or an error text; a null error means the text must parse.
TEST(DateTimeRead, ExamplesAndErrors) {
  // Many spellings must meet at this instant: 14:00 at +02:00 and 09:30 at -0230 are both 12:00
  // UTC.
  const DateTime noon = at(2026, 10, 4, 12);
  struct Case {
    const char* text;
    std::optional<DateTime> value;
    const char* error;
  };
  // Syntax is judged before range: "2026-13-01" ends too early, and only with a time added does
  // month 13 count as out of range. Digits after the ninth are cut off, not rounded. An offset can
  // change the day, as 00:30 at +01:00 is 23:30 the day before. The range applies to the UTC
  // result, so the last second of year 262142 at -01:00 falls outside.
  const Case cases[] = {
      {"2026-10-04T12:00:00Z", noon, nullptr},
      {"2026-10-04t12:00:00.5z", at(2026, 10, 4, 12, 0, 0, 500'000'000), nullptr},
      {"2026-10-04 14:00:00+02:00", noon, nullptr},
      {"2026-10-04T14:00:00+02:00", noon, nullptr},
      {"2026-10-04T12:00:00 UTC", noon, nullptr},
      {"2026-10-04T12:00:00utc", noon, nullptr},
      {"2026-10-04T09:30:00-0230", noon, nullptr},
      {"2026-10-04T14:00:00+02 00", noon, nullptr},
      {" 2026-10-04T12:00:00Z ", noon, nullptr},
      {"2026- 10-04T 12 :00:00Z", noon, nullptr},
      {"2026-1-4T12:0:0Z", at(2026, 1, 4, 12), nullptr},
      {"26-10-04T12:00:00Z", at(26, 10, 4, 12), nullptr},
      {"+2026-10-04T12:00:00Z", noon, nullptr},
      {"-0001-01-01T00:00:00Z", at(-1, 1, 1), nullptr},
      {"+000010000-01-01T00:00:00Z", at(10000, 1, 1), nullptr},
      {"2026-10-04T12:00:00.123456789123Z", at(2026, 10, 4, 12, 0, 0, 123'456'789), nullptr},
      {"2026-10-04T12:00:00.000001Z", at(2026, 10, 4, 12, 0, 0, 1000), nullptr},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29), nullptr},
      {"2016-12-31T23:59:60Z", at(2016, 12, 31, 23, 59, 60), nullptr},
      {"2026-10-04T00:30:00+01:00", at(2026, 10, 3, 23, 30), nullptr},
      {"2026-10-04T12:00:00", std::nullopt, "premature end of input"},
      {"2026-10-04", std::nullopt, "premature end of input"},
      {"", std::nullopt, "premature end of input"},
      {"2026-10-04T12:00:00+02", std::nullopt, "premature end of input"},
      {"2026-10-04T12:00:00.", std::nullopt, "premature end of input"},
      {"2026-13-01", std::nullopt, "premature end of input"},
      {"2026-10-04T12:00:00Z x", std::nullopt, "trailing input"},
      {"2026-10-04T12:00:00+02:00:00", std::nullopt, "trailing input"},
      {"2026-02-30T12:00:00Z", std::nullopt, "input is out of range"},
      {"2026-10-04T24:00:00Z", std::nullopt, "input is out of range"},
      {"2025-02-29T00:00:00Z", std::nullopt, "input is out of range"},
      {"2026-13-01T00:00:00Z", std::nullopt, "input is out of range"},
      {"2026-00-01T00:00:00Z", std::nullopt, "input is out of range"},
      {"2026-10-00T00:00:00Z", std::nullopt, "input is out of range"},
      {"2026-10-04T12:60:00Z", std::nullopt, "input is out of range"},
      {"2026-10-04T12:00:61Z", std::nullopt, "input is out of range"},
      {"2026-10-04T12:00:00+24:00", std::nullopt, "input is out of range"},
      {"2026-10-04T12:00:00+01:60", std::nullopt, "input is out of range"},
      {"+262143-01-01T00:00:00Z", std::nullopt, "input is out of range"},
      {"+262142-12-31T23:59:59-01:00", std::nullopt, "input is out of range"},
      {"+99999999999999999999999-01-01T00:00:00Z", std::nullopt, "input is out of range"},
      {"04/10/2026", std::nullopt, "input contains invalid characters"},
      {"20260-10-04T12:00:00Z", std::nullopt, "input contains invalid characters"},
      {"2026-10-04X12:00:00Z", std::nullopt, "input contains invalid characters"},
      {"2026-10-04T12:00:00 GMT", std::nullopt, "input contains invalid characters"},
      {"2026-10-04T12:00:00.xZ", std::nullopt, "input contains invalid characters"},
      {"2026-10-04T12:00:00+2:00", std::nullopt, "input contains invalid characters"},
      {"2026-10-04T12:00:00UTX", std::nullopt, "input contains invalid characters"},
      {"+-2026-10-04T12:00:00Z", std::nullopt, "input contains invalid characters"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    if (c.error) {
      // Fatal, because the next line reads the error, which exists only if parsing failed.
      ASSERT_FALSE(t) << c.text;
      EXPECT_EQ(t.error(), c.error) << c.text;
    } else {
      // The message with t.error() is evaluated only on failure, when there is an error to read.
      ASSERT_TRUE(t) << c.text << ": " << t.error();
      EXPECT_EQ(*t, *c.value) << c.text;
    }
  }
}

// The samples take both ends of the year range, a time of single digits with 7 nanoseconds, and a
// leap second with a fraction. Either suffix must lead back to the same value.
TEST(DateTimeRead, WrittenTextsReadBack) {
  const DateTime samples[] = {at(2026, 10, 4, 12, 0, 0, 500'000'000), at(-262143, 1, 1), at(262142, 12, 31, 23, 59, 59),
                              at(1, 2, 3, 4, 5, 6, 7), at(2016, 12, 31, 23, 59, 60, 250'000'000)};
  for (DateTime t : samples) {
    for (UtcSuffix s : {UtcSuffix::z, UtcSuffix::plus_zero}) {
      auto back = parse_rfc3339(format_rfc3339(t, s));
      ASSERT_TRUE(back) << format_rfc3339(t, s);
      EXPECT_EQ(*back, t);
    }
  }
}

// The nanoseconds are not padded, so this is no decimal number. It serves for comparison only,
// where equal strings mean equal seconds and nanoseconds.
std::string date_outcome(Expected<DateTime, std::string_view> r) {
  if (!r) return std::string(r.error());
  return std::to_string(r->unix_seconds()) + "." + std::to_string(r->nanos());
}

TEST(DateTimeRead, TheWrittenFormReadsLikeTheGeneralForm) {
  // "…Z" texts in the written layout take a shorter road; it must give what
  // the general reader gives, for written texts and for near misses.
  const char* cases[] = {
      "2026-10-04T12:00:00Z", "2026-10-04T12:00:00.5Z", "2026-10-04T12:00:00.123456789Z",
      "2026-10-04T12:00:00.1234567891Z", "2026-10-04T12:00:00.000000000Z", "2024-02-29T23:59:59.999999999Z",
      "2016-12-31T23:59:60Z", "2016-12-31T23:59:60.5Z", "0000-01-01T00:00:00Z", "0000-02-29T00:00:00Z",
      "9999-12-31T23:59:59Z", "1970-01-01T00:00:00Z", "1969-12-31T23:59:59.9Z", "2100-02-29T00:00:00Z",
      "2000-02-29T00:00:00Z", "2026-02-29T12:00:00Z", "2026-04-31T12:00:00Z", "2026-00-10T12:00:00Z",
      "2026-13-10T12:00:00Z", "2026-10-00T12:00:00Z", "2026-10-04T24:00:00Z", "2026-10-04T23:60:00Z",
      "2026-10-04T23:59:61Z", "2026-10-04T12:00:00z", "2026-10-04t12:00:00Z", "2026-10-04 12:00:00Z",
      "2026-10-04T12:00:00.Z", "2026-10-04T12:00:00ZZ", "2026-10-04T12:00:00Z ", "2026-10-04T12:00:00",
      "2026-10-04T12:00:00.", "2026-1a-04T12:00:00Z", "2026-10-04T12:0a:00Z", "+2026-10-04T12:00:00Z",
      "-2026-10-04T12:00:00Z", "2026-10-04T12:00:00+00:00", "2026-10-04T12:00:00.5+01:00", " 2026-10-04T12:00:00Z",
      "2026/10/04T12:00:00Z", "2026-10-04T12-00-00Z", "2026-10-04T12:00:00.5\xc3\xa9", "2026-10-04T12:00:00.5 Z",
      "", "Z", "2026-10-04T12:00:00Z\"",
  };
  // Only agreement is tested here, so a mistake shared by both readers would pass. The expected
  // values themselves are pinned in ExamplesAndErrors.
  for (const char* c : cases) EXPECT_EQ(date_outcome(parse_rfc3339(c)), date_outcome(parse_rfc3339_general(c))) << c;

  // The fixed seed makes each run repeat the same texts, so a failure can be reproduced. The
  // unsigned arithmetic wraps by definition, and the shift discards the low bits, which are the
  // least random in such a generator.
  uint64_t seed = 99;
  auto next = [&](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 20) % bound;
  };
  for (int i = 0; i < 20000; ++i) {
    // Spans about 6,300 years on either side of 1970, so negative years with a sign occur too.
    const int64_t seconds = static_cast<int64_t>(next(400'000'000'000)) - 200'000'000'000;
    // Cycling through these covers each written length: no fraction, then 3, 6 and 9 digits, then
    // a random value.
    const uint32_t nanos_choices[] = {0, 500'000'000, 123'456'000, 7, static_cast<uint32_t>(next(1'000'000'000))};
    auto t = DateTime::from_unix(seconds, nanos_choices[i % 5]);
    ASSERT_TRUE(t);
    std::string text = format_rfc3339(*t);
    // The unaltered text is checked against the original value, not merely against the other
    // reader.
    EXPECT_EQ(date_outcome(parse_rfc3339(text)), date_outcome(*t)) << text;
    // One byte changed: the short road must refuse it or read it as the
    // general reader does.
    text[next(text.size())] = "09:-.TZz +x"[next(11)];
    // Fatal, so the loop stops at the first text on which the readers disagree.
    ASSERT_EQ(date_outcome(parse_rfc3339(text)), date_outcome(parse_rfc3339_general(text))) << text;
  }
}

TEST(DateTime, UnixConversionsAndOrder) {
  EXPECT_EQ(at(1970, 1, 1).unix_seconds(), 0);
  EXPECT_EQ(at(2026, 10, 4, 12).unix_seconds(), 1791115200);
  // Half a second before 1970 must give -500, so the positive nanoseconds are added to second -1
  // and not subtracted.
  EXPECT_EQ(at(1969, 12, 31, 23, 59, 59, 500'000'000).unix_millis(), -500);
  // This date lies just beyond what signed 64-bit nanoseconds since 1970 can hold, about
  // 9,223,372,036 seconds, so it fails if seconds are derived from such a count.
  EXPECT_EQ(at(2262, 4, 12).unix_seconds(), 9223372800);
  // The leap second has to sort strictly between 23:59:59 and the following midnight.
  EXPECT_LT(at(2016, 12, 31, 23, 59, 59), at(2016, 12, 31, 23, 59, 60));
  EXPECT_LT(at(2016, 12, 31, 23, 59, 60), at(2017, 1, 1));
  // Each field has a different value, so two exchanged fields would show. The negative year checks
  // the calendar arithmetic before year 0.
  auto c = at(-44, 3, 15, 10, 20, 30, 40).civil();
  EXPECT_EQ(c.year, -44);
  EXPECT_EQ(c.month, 3u);
  EXPECT_EQ(c.day, 15u);
  EXPECT_EQ(c.hour, 10u);
  EXPECT_EQ(c.minute, 20u);
  EXPECT_EQ(c.second, 30u);
  EXPECT_EQ(c.nanos, 40u);
  // Nanoseconds must stay below one full second, and the two dates after it fail for a day that
  // does not exist and for a year past the last one allowed.
  EXPECT_FALSE(DateTime::from_unix(0, 1'000'000'000));
  EXPECT_FALSE(DateTime::from_civil({2026, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_civil({262143, 1, 1, 0, 0, 0, 0}));
  auto now = DateTime::now();
  // Holds on a machine whose clock is set later than November 2023.
  EXPECT_GT(now.unix_seconds(), 1'700'000'000);
  EXPECT_LT(now.nanos(), 1'000'000'000u);
}

// Single digits are padded to two, "%%" gives one percent sign, and the unknown "%Q" is copied
// through unchanged.
TEST(DateTime, FormatUtcPattern) {
  EXPECT_EQ(format_utc(at(2026, 10, 4, 9, 8, 7), "%Y%m%d-%H%M%S %% %Q"), "20261004-090807 % %Q");
}

}  // namespace
}  // namespace brelmor
