/*
 * Turns instants, held as Unix seconds plus nanoseconds, into civil dates and RFC 3339 text and
 * back. Civil fields pass through day-number arithmetic and are checked by from_unix, which sets
 * the bounds for seconds and nanoseconds. Writing splits the seconds into a day and a second of
 * the day, so that Rfc3339Writer can keep the date part between calls. Reading first tries a
 * strict fixed layout and falls back to a lenient scanner, which also supplies the error texts. A
 * leap second is carried throughout as second 59 with a billion extra nanoseconds.
 */
#include "brelmor/core/datetime.h"

#include "digit_pairs.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>

namespace brelmor {

namespace {

constexpr int64_t kMinYear = -262143;
constexpr int64_t kMaxYear = 262142;
constexpr uint32_t kNanosPerSecond = 1'000'000'000;

// Plain division rounds toward zero, which would put times before 1970 on the wrong day. For
// second -1, floor_div(-1, 86400) is -1 and floor_mod gives 86399, the last second of 1969-12-31.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start on March 1st, so January and February belong to the year before and
  // a leap day comes last, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year from March 1st, starting at 0: March 1st gives 2 / 5 + 0 = 0 and January 1st
  // gives 1532 / 5 + 0 = 306.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves the zero from 0000-03-01 to 1970-01-01. For that date era is 4 and doe is
  // 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Ymd {
  int64_t y;
  unsigned m, d;
};

// The date of a day number, by the branch-light method of Neri and
// Schneider: days are counted from a March 1st far enough in the past that
// every day of the supported span is a positive 32-bit count, and the year,
// month and day come out of a few multiplications and shifts.
constexpr Ymd civil_from_days(int64_t z) {
  constexpr uint32_t kEras = 700;  // 280,000 years before 0000-03-01
  constexpr int64_t kShift = 719468 + 146097 * int64_t{kEras};
  // This holds only for days within kMinYear to kMaxYear: there the sum is positive and 4 * n + 3
  // still fits in 32 bits. Days much further out would wrap silently.
  const uint32_t n = static_cast<uint32_t>(z + kShift);
  const uint32_t n1 = 4 * n + 3;
  const uint32_t century = n1 / 146097;
  const uint32_t n2 = (n1 % 146097) | 3;  // 4 × day of the century + 3
  // Multiplying by 2939745 and taking the high half divides by 1461, the quarter days in four
  // years; the low half keeps the remainder, from which the day of the year is recovered. Day 0
  // has n2 = 102035, giving year 69 of the century and day 306.
  const uint64_t p2 = uint64_t{2939745} * n2;
  const uint32_t year_of_century = static_cast<uint32_t>(p2 >> 32);
  const uint32_t day_of_year = static_cast<uint32_t>(p2) / 2939745 / 4;  // from March 1st
  // The high 16 bits give the month, 3 to 14, and the low ones the day. Day 306 gives 853059,
  // which is 13 * 65536 + 1091: month 13, so January, and day 1091 / 2141 + 1 = 1.
  const uint32_t n3 = 2141 * day_of_year + 197913;
  const uint32_t m = n3 >> 16;
  const uint32_t d = (n3 & 0xFFFF) / 2141 + 1;
  // March to December have 306 days, so from day 306 on the calendar year is one higher and the
  // month 12 lower.
  const bool january_or_february = day_of_year >= 306;
  const int64_t y = int64_t{100} * century + year_of_century - 400 * int64_t{kEras} + january_or_february;
  return {y, january_or_february ? m - 12 : m, d};
}

// Both bounds are inclusive: the first second of kMinYear and the last second of kMaxYear.
constexpr int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * 86400;
constexpr int64_t kMaxSeconds = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;

constexpr bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; callers check it first.
constexpr unsigned days_in_month(int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// A leap second is held as the second :59 with nanos from 1e9 up.
bool valid_instant(int64_t seconds, uint32_t nanos) {
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return false;
  if (nanos < kNanosPerSecond) return true;
  // The extra second is allowed at the end of any minute, not only where a leap second really took
  // place. floor_mod keeps the test right before 1970, where second -1 counts as 59.
  return nanos < 2 * kNanosPerSecond && floor_mod(seconds, 60) == 59;
}

// Writes exactly two digits, so v must be below 100.
void put2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// Seconds and nanoseconds out of bounds give nullopt, so the conversions below can rely on
// valid_instant.
std::optional<DateTime> DateTime::from_unix(int64_t seconds, uint32_t nanos) {
  if (!valid_instant(seconds, nanos)) return std::nullopt;
  DateTime t;
  t.seconds_ = seconds;
  t.nanos_ = nanos;
  return t;
}

std::optional<DateTime> DateTime::from_civil(const CivilTime& c) {
  if (c.year < kMinYear || c.year > kMaxYear) return std::nullopt;
  if (c.month < 1 || c.month > 12) return std::nullopt;
  // Must follow the month check, because days_in_month indexes its table by the month.
  if (c.day < 1 || c.day > days_in_month(c.year, c.month)) return std::nullopt;
  if (c.hour > 23 || c.minute > 59 || c.second > 60 || c.nanos >= kNanosPerSecond) return std::nullopt;
  unsigned second = c.second;
  uint32_t nanos = c.nanos;
  // Second 60 is stored as 59 with the nanoseconds raised: 23:59:60.5 becomes 23:59:59 with
  // 1,500,000,000. civil() undoes this.
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSecond;
  }
  int64_t s = days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + second;
  return from_unix(s, nanos);
}

DateTime DateTime::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  DateTime t;
  // Rounding down keeps the nanoseconds from 0 to 999,999,999 even for a clock before 1970: -1 ns
  // becomes second -1 with 999,999,999.
  t.seconds_ = floor_div(ns, kNanosPerSecond);
  t.nanos_ = static_cast<uint32_t>(floor_mod(ns, kNanosPerSecond));
  return t;
}

// Within a leap second the nanoseconds add 1000 to 1999 ms, so the result equals that of the
// following second; the two can't be told apart by milliseconds.
int64_t DateTime::unix_millis() const { return seconds_ * 1000 + nanos_ / 1'000'000; }

CivilTime DateTime::civil() const {
  // Rounding down leaves a second of the day from 0 to 86399 for negative times too, which the
  // unsigned casts below need.
  const int64_t days = floor_div(seconds_, 86400);
  const int64_t sod = seconds_ - days * 86400;
  const Ymd ymd = civil_from_days(days);
  CivilTime c{ymd.y,
              ymd.m,
              ymd.d,
              static_cast<unsigned>(sod / 3600),
              static_cast<unsigned>(sod / 60 % 60),
              static_cast<unsigned>(sod % 60),
              nanos_};
  // The reverse of the step in from_civil, so a leap second shows as second 60 with nanoseconds
  // below a billion.
  if (nanos_ >= kNanosPerSecond) {
    c.second = 60;
    c.nanos -= kNanosPerSecond;
  }
  return c;
}

void append_rfc3339(std::string& out, DateTime t, UtcSuffix suffix) {
  // Built in a local buffer and appended once: dates are written in bulk.
  char buf[64];
  // The date part takes at most 15 bytes and the time part 24, so 39 of the 64 are enough.
  out.append(buf, write_rfc3339(buf, t, suffix));
}

namespace {

using detail::kDigitPairs;

// Copies two digits from the table and returns the position after them; v must be below 100.
char* put_pair(char* w, uint32_t v) {
  std::memcpy(w, &kDigitPairs[2 * v], 2);
  return w + 2;
}

// "2026-10-04T" for a day number; up to 15 bytes.
char* write_day(char* w, int64_t days) {
  const Ymd d = civil_from_days(days);
  // Four-digit years are written bare; others get a sign and at least four digits, so year -5
  // becomes "-0005" and year 12345 "+12345".
  if (d.y >= 0 && d.y <= 9999) {
    w = put_pair(w, static_cast<uint32_t>(d.y / 100));
    w = put_pair(w, static_cast<uint32_t>(d.y % 100));
  } else {
    *w++ = d.y < 0 ? '-' : '+';
    const uint64_t magnitude = d.y < 0 ? static_cast<uint64_t>(-d.y) : static_cast<uint64_t>(d.y);
    char digits[24];
    int n = 0;
    // The digits come out last first, so they are kept aside and copied in reverse after the
    // padding.
    for (uint64_t m = magnitude; m > 0; m /= 10) digits[n++] = static_cast<char>('0' + m % 10);
    for (int i = n; i < 4; ++i) *w++ = '0';
    while (n > 0) *w++ = digits[--n];
  }
  *w++ = '-';
  w = put_pair(w, d.m);
  *w++ = '-';
  w = put_pair(w, d.d);
  *w++ = 'T';
  return w;
}

// "12:00:00.500Z" from the second of the day and the nanoseconds (a leap
// second's from 1e9 up); up to 24 bytes.
char* write_time_of_day(char* w, uint32_t second_of_day, uint32_t nanos, UtcSuffix suffix) {
  const uint32_t hour = second_of_day / 3600;
  const uint32_t rest = second_of_day - hour * 3600;
  const uint32_t minute = rest / 60;
  uint32_t second = rest - minute * 60;
  // Expects second_of_day to end in second 59 here, which valid_instant ensures, and shows it as
  // 60.
  if (nanos >= kNanosPerSecond) {
    second = 60;
    nanos -= kNanosPerSecond;
  }
  w = put_pair(w, hour);
  *w++ = ':';
  w = put_pair(w, minute);
  *w++ = ':';
  w = put_pair(w, second);
  if (nanos != 0) {
    *w++ = '.';
    // The fraction gets the shortest of 3, 6 or 9 digits that loses nothing: 500,000,000 gives
    // ".500", 500,000 gives ".000500" and 1 gives ".000000001". Zero gets no fraction at all.
    if (nanos % 1'000'000 == 0) {
      const uint32_t ms = nanos / 1'000'000;
      *w++ = static_cast<char>('0' + ms / 100);
      w = put_pair(w, ms % 100);
    } else if (nanos % 1000 == 0) {
      const uint32_t us = nanos / 1000;
      w = put_pair(w, us / 10000);
      w = put_pair(w, us / 100 % 100);
      w = put_pair(w, us % 100);
    } else {
      *w++ = static_cast<char>('0' + nanos / 100'000'000);
      // Nine digits are an odd count, so the first is written alone and the other eight as four
      // pairs.
      const uint32_t rest8 = nanos % 100'000'000;
      w = put_pair(w, rest8 / 1'000'000);
      w = put_pair(w, rest8 / 10'000 % 100);
      w = put_pair(w, rest8 / 100 % 100);
      w = put_pair(w, rest8 % 100);
    }
  }
  if (suffix == UtcSuffix::z) {
    *w++ = 'Z';
    return w;
  }
  std::memcpy(w, "+00:00", 6);
  return w + 6;
}

}  // namespace

// Returns the position after the last byte and adds no terminating zero. The caller provides the
// room, 39 bytes at most.
char* write_rfc3339(char* w, DateTime t, UtcSuffix suffix) {
  const int64_t days = floor_div(t.unix_seconds(), 86400);
  w = write_day(w, days);
  return write_time_of_day(w, static_cast<uint32_t>(t.unix_seconds() - days * 86400), t.nanos(), suffix);
}

char* Rfc3339Writer::write(char* w, DateTime t, UtcSuffix suffix) {
  const int64_t days = floor_div(t.unix_seconds(), 86400);
  // The date part is rebuilt only when the day changes, so runs of times on one day cost a copy.
  // prefix_, prefix_size_ and day_ must change together.
  if (days != day_) {
    prefix_size_ = static_cast<size_t>(write_day(prefix_, days) - prefix_);
    day_ = days;
  }
  // The target needs room for the whole of prefix_, even when the date is shorter; the time is
  // then written over the surplus from prefix_size_ on, and bytes past the returned end may have
  // been changed.
  std::memcpy(w, prefix_, sizeof prefix_);  // the whole array: a fixed-size copy
  w += prefix_size_;
  return write_time_of_day(w, static_cast<uint32_t>(t.unix_seconds() - days * 86400), t.nanos(), suffix);
}

std::string format_rfc3339(DateTime t, UtcSuffix suffix) {
  std::string s;
  append_rfc3339(s, t, suffix);
  return s;
}

namespace {

enum class DateError { none, out_of_range, premature, invalid, trailing };

// The date reader is lenient in the ways the model's date fields have
// always been: white space around numbers, one- or two-digit fields, a
// space or lower-case letters as separators, "UTC" as the offset.
class DateScanner {
 public:
  explicit DateScanner(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void ws() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }
  bool at_end() const { return p_ == end_; }
  // Neither cur nor advance checks the end; at_end must be tested first.
  char cur() const { return *p_; }
  void advance() { ++p_; }

  // One to `max` digits after optional white space.
  DateError number(int max, int64_t& v) {
    ws();
    if (at_end()) return DateError::premature;
    if (!is_digit(*p_)) return DateError::invalid;
    v = 0;
    // Stops after `max` digits without an error. In "20261-01-01" the year reads as 2026, and the
    // following literal('-') then fails on the "1".
    for (int i = 0; i < max && p_ < end_ && is_digit(*p_); ++i) v = v * 10 + (*p_++ - '0');
    return DateError::none;
  }

  // Exactly two digits (offset fields), after optional white space.
  DateError two_digits(int64_t& v) {
    ws();
    for (int i = 0; i < 2; ++i) {
      if (at_end()) return DateError::premature;
      if (!is_digit(*p_)) return DateError::invalid;
    }
    v = 0;
    for (int i = 0; i < 2; ++i) {
      if (at_end()) return DateError::premature;
      if (!is_digit(*p_)) return DateError::invalid;
      v = v * 10 + (*p_++ - '0');
    }
    return DateError::none;
  }

  // White space before the character is skipped, so "2026 - 10 - 04" has valid separators.
  DateError literal(char c) {
    ws();
    if (at_end()) return DateError::premature;
    if (*p_ != c) return DateError::invalid;
    ++p_;
    return DateError::none;
  }

 private:
  const char* p_;
  const char* end_;
};

// The fields as scanned, not yet checked for range. The two flags let scanning go on, so a syntax
// error later in the text is reported ahead of a range error.
struct ParsedDate {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;
  int64_t offset_seconds = 0;
  bool year_overflow = false;
  bool offset_out_of_range = false;
};

DateError scan_date(std::string_view text, ParsedDate& d) {
  DateScanner s(text);
// Leaves scan_date with the first error of a step; the loop form makes the macro a single
// statement.
#define BRELMOR_TRY(x)                          \
  do {                                          \
    DateError e_ = (x);                         \
    if (e_ != DateError::none) return e_;       \
  } while (0)
  s.ws();
  if (s.at_end()) return DateError::premature;
  // A signed year may have any number of digits, with no white space after the sign; an unsigned
  // one has at most four.
  if (s.cur() == '+' || s.cur() == '-') {
    bool negative = s.cur() == '-';
    s.advance();
    if (s.at_end()) return DateError::premature;
    if (!DateScanner::is_digit(s.cur())) return DateError::invalid;
    int64_t y = 0;
    while (!s.at_end() && DateScanner::is_digit(s.cur())) {
      // Stopping here keeps y at 1,000,000,009 or less, so no digit count can overflow it. A large
      // year that ends before the flag is set still fails the later range check.
      if (y > 100'000'000) d.year_overflow = true;
      else y = y * 10 + (s.cur() - '0');
      s.advance();
    }
    d.year = negative ? -y : y;
  } else {
    BRELMOR_TRY(s.number(4, d.year));
  }
  BRELMOR_TRY(s.literal('-'));
  BRELMOR_TRY(s.number(2, d.month));
  BRELMOR_TRY(s.literal('-'));
  BRELMOR_TRY(s.number(2, d.day));
  // No white space is skipped first, because a space may itself be the separator; a tab is refused
  // here.
  if (s.at_end()) return DateError::premature;
  if (s.cur() != 'T' && s.cur() != 't' && s.cur() != ' ') return DateError::invalid;
  s.advance();
  BRELMOR_TRY(s.number(2, d.hour));
  BRELMOR_TRY(s.literal(':'));
  BRELMOR_TRY(s.number(2, d.minute));
  BRELMOR_TRY(s.literal(':'));
  BRELMOR_TRY(s.number(2, d.second));
  if (!s.at_end() && s.cur() == '.') {
    s.advance();
    if (s.at_end()) return DateError::premature;
    if (!DateScanner::is_digit(s.cur())) return DateError::invalid;
    uint32_t n = 0;
    int count = 0;
    while (!s.at_end() && DateScanner::is_digit(s.cur())) {
      // Digits after the ninth are read but dropped, so the fraction is cut, not rounded.
      if (count < 9) {
        n = n * 10 + (s.cur() - '0');
        ++count;
      }
      s.advance();
    }
    // Scales to nanoseconds: ".5" has n = 5 and count = 1, and eight more factors of ten give
    // 500,000,000.
    for (; count < 9; ++count) n *= 10;
    d.nanos = n;
  }
  s.ws();
  // The offset is required; a text that stops after the time is premature.
  if (s.at_end()) return DateError::premature;
  char c = s.cur();
  if (c == 'Z' || c == 'z') {
    s.advance();
  } else if (c == 'U' || c == 'u') {
    s.advance();
    for (char want : {'t', 'c'}) {
      if (s.at_end()) return DateError::premature;
      // Setting bit 0x20 turns an ASCII capital into its small letter, so "UTC", "utc" and
      // mixtures pass.
      if ((s.cur() | 0x20) != want) return DateError::invalid;
      s.advance();
    }
  } else if (c == '+' || c == '-') {
    bool negative = c == '-';
    s.advance();
    int64_t oh = 0, om = 0;
    BRELMOR_TRY(s.two_digits(oh));
    s.ws();
    // The colon is optional: "+0530" and "+05:30" both give 19800 seconds.
    if (!s.at_end() && s.cur() == ':') s.advance();
    BRELMOR_TRY(s.two_digits(om));
    if (oh > 23 || om > 59) d.offset_out_of_range = true;
    d.offset_seconds = (negative ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return DateError::invalid;
  }
  s.ws();
  if (!s.at_end()) return DateError::trailing;
  return DateError::none;
#undef BRELMOR_TRY
}

// Eight bytes of text in their text order, and a layout of them such as
// "dddd-dd-": the bytes that must be digits ('d') and the fixed bytes.
uint64_t load8(const char* p) {
  uint64_t v;
  // The caller must have eight readable bytes; the copy allows any alignment.
  std::memcpy(&v, p, sizeof v);
  // Makes the first text byte the lowest one on any machine, as layout() and byte_at() expect.
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

struct Layout {
  uint64_t digits = 0;  // 0xFF where a digit stands
  uint64_t fixed = 0;   // the other bytes' values
};

constexpr Layout layout(const char (&pattern)[9]) {
  Layout l;
  for (int i = 0; i < 8; ++i) {
    if (pattern[i] == 'd') l.digits |= uint64_t{0xFF} << (8 * i);
    else l.fixed |= uint64_t{static_cast<unsigned char>(pattern[i])} << (8 * i);
  }
  return l;
}

// The value of each digit pair of `v` (checked against `l`) at the byte of
// its first digit, or nullopt when `v` does not match the layout.
std::optional<uint64_t> digit_pairs(uint64_t v, Layout l) {
  constexpr uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ull;
  constexpr uint64_t zeros = 0x3030303030303030ull;
  const bool fixed_ok = (v & ~l.digits) == l.fixed;
  // A digit has the high nibble 3 before and after adding 6.
  const bool digits_ok = (v & high_nibbles & l.digits) == (zeros & l.digits) &&
                         ((v + 0x0606060606060606ull) & high_nibbles & l.digits) == (zeros & l.digits);
  if (!fixed_ok || !digits_ok) return std::nullopt;
  const uint64_t d = (v & l.digits) - (zeros & l.digits);  // digit values; no borrow anywhere
  // Adds ten times each digit to its right neighbour: "42" has bytes 4 and 2, and its first byte
  // becomes 40 + 2. No byte passes 99, so nothing carries. The bytes between hold mixed values and
  // must not be read.
  return d * 10 + (d >> 8);
}

unsigned byte_at(uint64_t v, int i) { return static_cast<unsigned>(v >> (8 * i)) & 0xFF; }

// Days since 1970-01-01 of a date of the years 0 to 9999, in unsigned
// arithmetic: days_from_civil counted from one 400-year era earlier.
int64_t days_from_civil_0_9999(unsigned y, unsigned m, unsigned d) {
  // The added 400 years keep January of year 0 from going below zero: 0 + 400 - 1 = 399. The last
  // 146097 subtracted below takes those years off again.
  const unsigned yy = y + 400 - (m <= 2);
  const unsigned era = yy / 400;
  const unsigned yoe = yy - era * 400;
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t{era} * 146097 + doe - 719468 - 146097;
}

}  // namespace

size_t read_written_rfc3339(std::string_view text, DateTime& out) {
  const size_t n = text.size();
  // Twenty bytes is the shortest form, "2026-10-04T12:34:56Z", and the check covers both
  // eight-byte loads and the bytes up to p[19]. A result of 0 means only that the text is not in
  // this form, and leaves `out` unchanged.
  if (n < 20) return 0;
  const char* p = text.data();
  constexpr Layout kDate = layout("dddd-dd-");
  constexpr Layout kDayTime = layout("ddTdd:dd");
  const auto date = digit_pairs(load8(p), kDate);
  const auto day_time = digit_pairs(load8(p + 8), kDayTime);
  if (!date || !day_time || p[16] != ':' || !DateScanner::is_digit(p[17]) || !DateScanner::is_digit(p[18])) {
    return 0;
  }
  const unsigned year = byte_at(*date, 0) * 100 + byte_at(*date, 2);
  // Offsets follow the layouts: the month is at byte 5 of the first load, while day, hour and
  // minute are at 0, 3 and 6 of the second.
  const unsigned month = byte_at(*date, 5), day = byte_at(*day_time, 0), hour = byte_at(*day_time, 3);
  const unsigned minute = byte_at(*day_time, 6);
  const unsigned second = static_cast<unsigned>((p[17] - '0') * 10 + (p[18] - '0'));
  size_t i = 19;
  uint32_t nanos = 0;
  if (p[i] == '.') {
    ++i;
    int count = 0;
    while (i < n && DateScanner::is_digit(p[i])) {
      // A tenth digit is left to the general reader, which drops it.
      if (++count > 9) return 0;
      nanos = nanos * 10 + static_cast<uint32_t>(p[i] - '0');
      ++i;
    }
    if (count == 0) return 0;
    for (; count < 9; ++count) nanos *= 10;
  }
  if (i >= n || p[i] != 'Z') return 0;
  // Second 60 is refused here too, so leap seconds go through the general reader.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return 0;
  }
  // The dereference relies on the checks above: years 0 to 9999 and nanoseconds below a billion
  // lie within from_unix's bounds.
  out = *DateTime::from_unix(days_from_civil_0_9999(year, month, day) * 86400 + hour * 3600 + minute * 60 + second,
                             nanos);
  return i + 1;
}

Expected<DateTime, std::string_view> parse_rfc3339(std::string_view text) {
  // The quick reader counts only if it used the whole text, so trailing white space goes to the
  // general one. Empty text must be excluded, since the 0 returned for failure would equal its
  // size.
  if (DateTime fast; !text.empty() && read_written_rfc3339(text, fast) == text.size()) return fast;
  return parse_rfc3339_general(text);
}

// Scans first and checks ranges afterwards. The errors are views of string literals, so they stay
// valid after the call.
Expected<DateTime, std::string_view> parse_rfc3339_general(std::string_view text) {
  ParsedDate d;
  switch (scan_date(text, d)) {
    case DateError::none: break;
    case DateError::out_of_range: return Unexpected{std::string_view("input is out of range")};
    case DateError::premature: return Unexpected{std::string_view("premature end of input")};
    case DateError::invalid: return Unexpected{std::string_view("input contains invalid characters")};
    case DateError::trailing: return Unexpected{std::string_view("trailing input")};
  }
  const std::string_view out_of_range = "input is out of range";
  if (d.year_overflow || d.offset_out_of_range || d.year < kMinYear || d.year > kMaxYear) {
    return Unexpected{out_of_range};
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, static_cast<unsigned>(d.month)) || d.hour > 23 || d.minute > 59 ||
      d.second > 60) {
    return Unexpected{out_of_range};
  }
  int64_t second = d.second;
  uint32_t nanos = d.nanos;
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSecond;
  }
  int64_t local = days_from_civil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) * 86400 +
                  d.hour * 3600 + d.minute * 60 + second;
  // Local time minus the offset is UTC: 02:00 at +05:30 is 20:30 the day before. Offsets are whole
  // minutes, so a leap second still ends in 59. The shift can pass the first or last supported
  // second, hence the check that follows.
  auto t = DateTime::from_unix(local - d.offset_seconds, nanos);
  if (!t) return Unexpected{out_of_range};
  return *t;
}

std::string format_utc(DateTime t, std::string_view format) {
  const CivilTime c = t.civil();
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" at the very end has no letter after it and is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    char f = format[++i];
    switch (f) {
      case 'Y':
        if (c.year >= 0 && c.year <= 9999) {
          put2(out, static_cast<unsigned>(c.year / 100));
          put2(out, static_cast<unsigned>(c.year % 100));
        } else {
          // Other years are written as plain numbers without padding or plus sign, unlike in
          // write_day: -5 gives "-5".
          out += std::to_string(c.year);
        }
        break;
      case 'm': put2(out, c.month); break;
      case 'd': put2(out, c.day); break;
      case 'H': put2(out, c.hour); break;
      case 'M': put2(out, c.minute); break;
      case 'S': put2(out, c.second); break;
      case '%': out += '%'; break;
      // An unknown letter is kept with its "%", so "%q" comes out as "%q".
      default:
        out += '%';
        out += f;
    }
  }
  return out;
}

}  // namespace brelmor
