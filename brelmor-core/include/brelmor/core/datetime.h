// DateTime: an instant in UTC with nanoseconds, over a span of years far
// wider than 1970–2262 (proleptic Gregorian calendar, years -262143..262142).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/core/result.h"

namespace brelmor {

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second;  // second 60 only for a leap second
  uint32_t nanos;
};

class DateTime {
 public:
  DateTime() = default;
  // Seconds since 1970-01-01T00:00:00Z and nanoseconds 0..999,999,999
  // (up to 1,999,999,999 when the second is a :59, for a leap second).
  static std::optional<DateTime> from_unix(int64_t seconds, uint32_t nanos = 0);
  static std::optional<DateTime> from_civil(const CivilTime& c);
  static DateTime now();

  int64_t unix_seconds() const { return seconds_; }
  // 0..999,999,999, except during a leap second (written ":60"), which is
  // held as the second :59 with 1,000,000,000 added to its nanoseconds.
  uint32_t nanos() const { return nanos_; }
  int64_t unix_millis() const;
  CivilTime civil() const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  int64_t seconds_ = 0;
  uint32_t nanos_ = 0;
};

// How a written date ends: "Z" (JSON forms) or "+00:00" (store columns).
enum class UtcSuffix { z, plus_zero };

// RFC 3339 text: fraction only when not zero, as 3, 6 or 9 digits; a year
// outside 0..9999 with its sign and at least four digits.
void append_rfc3339(std::string& out, DateTime t, UtcSuffix suffix = UtcSuffix::z);
std::string format_rfc3339(DateTime t, UtcSuffix suffix = UtcSuffix::z);
// The same text written at `buf`, which must hold 48 bytes; returns its end.
char* write_rfc3339(char* buf, DateTime t, UtcSuffix suffix = UtcSuffix::z);

// Writes the same texts one after another, keeping the date part of the
// last day written: dates written in bulk mostly share their day.
class Rfc3339Writer {
 public:
  // `buf` must hold 48 bytes; returns the end of the text.
  char* write(char* buf, DateTime t, UtcSuffix suffix = UtcSuffix::z);

 private:
  int64_t day_ = INT64_MIN;  // days since 1970-01-01 of prefix_
  char prefix_[16] = {};     // "2026-10-04T" (up to "+262142-12-31T")
  size_t prefix_size_ = 0;
};

// Reads an RFC 3339 date text with the lenient rules of the model's date
// fields. The error is one of: "input is out of range", "premature end of
// input", "input contains invalid characters", "trailing input".
Expected<DateTime, std::string_view> parse_rfc3339(std::string_view text);
// The same reading without the short road that parse_rfc3339 takes for the
// form this program writes ("2026-10-04T12:00:00.5Z"); that road is checked
// against it.
Expected<DateTime, std::string_view> parse_rfc3339_general(std::string_view text);
// The short road itself: a date in the written form at the start of `text`
// (years 0 to 9999, no leap second), read into `out`; returns its length, or
// 0 when the text does not start so. Where such a date is the whole text,
// parse_rfc3339 reads it the same.
size_t read_written_rfc3339(std::string_view text, DateTime& out);

// strftime-style formatting in UTC (%Y %m %d %H %M %S %%).
std::string format_utc(DateTime t, std::string_view format);

}  // namespace brelmor
