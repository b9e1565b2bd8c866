/*
 * Pulls JSON tokens from one text with a single cursor, pos_, and checks the grammar on the way. A
 * caller looks at the next token with peek(), then reads a scalar, or opens a container and
 * repeats next_member or next_element, reading or skipping one value after each true, until false
 * reports that the closing bracket was consumed. Numbers have a short road and a general one;
 * general_roads_ forces the general one and bytewise string scanning. Lines and columns are not
 * tracked while reading: error_at derives them from a byte offset when an error is built.
 */
#include "brelmor/core/json/text_reader.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "brelmor/core/hex_digit.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/utf8.h"
#include "json/nearest_double.h"

namespace brelmor::json {

namespace {

// Bytes that end the fast scan of a string: the quotation mark, the
// backslash, controls and the lead bytes of multi-byte UTF-8 sequences.
constexpr auto kStringStop = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  // Continuation bytes stop the scan too, not just lead bytes, so that scan_string can check each
  // sequence and refuse a stray 0x80. 0x7F is no stop.
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline size_t find_string_stop_bytewise(const char* s, size_t p, size_t n) {
  while (p < n && !kStringStop[static_cast<unsigned char>(s[p])]) ++p;
  return p;
}

// The same stops found eight bytes at a time: the high bit of a byte of the
// result is set where `v` holds a quotation mark, a backslash, a control or
// a byte from 0x80 up. Only the lowest set bit is sure (a borrow may mark
// bytes above it), and it is the only one used.
inline uint64_t string_stops(uint64_t v) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t high = 0x8080808080808080ull;
  // A zero byte borrows and becomes 0xFF, which sets its high bit; & ~x drops bytes that had that
  // bit already. A quotation mark gives 0x22 ^ 0x22 = 0 and is marked.
  auto zero_byte = [](uint64_t x) { return (x - ones) & ~x & high; };
  return zero_byte(v ^ (ones * '"')) | zero_byte(v ^ (ones * '\\')) | ((v - ones * 0x20) & ~v & high) | (v & high);
}

// The first stop byte from p on, or n.
inline size_t find_string_stop(const char* s, size_t p, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n - p >= 8; p += 8) {
      uint64_t v;
      std::memcpy(&v, s + p, sizeof v);
      // In little-endian order the first text byte is the lowest. A stop in the fourth byte sets
      // bit 31, and 31 / 8 = 3 is its offset.
      if (const uint64_t stops = string_stops(v)) return p + static_cast<size_t>(std::countr_zero(stops)) / 8;
    }
  }
  return find_string_stop_bytewise(s, p, n);
}

// The digit values of the eight bytes of `v` (in text order): bytes below
// '0' borrow only from the bytes after them, so the leading digits are
// always right.
inline uint64_t digit_values(uint64_t v) { return v - 0x3030303030303030ull; }

// How many of those bytes are digits before the first one that is not: a
// value above 9 gains its high bit when 0x76 is added, or has it already.
inline int digit_run(uint64_t d) {
  // 9 + 0x76 is 0x7F, still without the high bit, but ':' has the value 0x0A and reaches 0x80; '.'
  // is 0xFE after the subtraction and has the bit already. A carry goes only into later bytes,
  // which do not matter after the first non-digit.
  const uint64_t not_digit = ((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The number that the first `run` (1 to 8) digit values of `d` spell: they
// are moved to the top, zero bytes below them reading as leading zeros, and
// summed in pairs, fours and eights by three multiplications.
inline uint64_t digits_value(uint64_t d, int run) {
  // For "123" and run = 3 the shift by 40 bits gives the digits 0 0 0 0 0 1 2 3 and pushes the
  // bytes after the run out at the top. A run of 0 would shift by 64, which is undefined, so
  // read_digits returns before that.
  d <<= 8 * (8 - run);
  // Bytes 0, 2, 4 and 6 now hold the pairs 00, 00, 01 and 23. A pair is at most 99, so nothing
  // carries into the next byte.
  d = d * 10 + (d >> 8);
  // The upper 32 bits collect first pair × 10^6 + third × 100 from one product and second × 10^4 +
  // fourth from the other: 01 × 100 + 23 = 123. The lower halves stay below 2^32, so they add no
  // carry.
  d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return d;
}

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads the digits from p on into w (w × 10 + digit for each; w wraps past
// 19 digits, which the caller refuses) and adds their count to `count`;
// eight at a time while eight bytes remain.
inline const char* read_digits(const char* p, const char* end, uint64_t& w, int64_t& count) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t v;
      std::memcpy(&v, p, sizeof v);
      const uint64_t d = digit_values(v);
      const int run = digit_run(d);
      if (run == 0) return p;
      // On "1234567890," with enough text after it, the first round gives 12345678 and the second,
      // with run = 2, 12345678 × 100 + 90.
      w = w * kPowersOfTen[run] + digits_value(d, run);
      count += run;
      p += run;
      if (run < 8) return p;
    }
  }
  for (; p < end && is_digit(*p); ++p, ++count) w = w * 10 + static_cast<unsigned>(*p - '0');
  return p;
}

}  // namespace

std::string Number::describe() const {
  switch (cls) {
    case Class::unsigned_integer: return found::integer(u);
    case Class::negative_integer: return found::integer(i);
    case Class::floating: break;
  }
  return found::floating(f);
}

TextReader::TextReader(std::string_view text) : text_(text) {}

JsonReadError TextReader::error_at(size_t p, std::string_view message, ErrorCategory category) const {
  JsonReadError e;
  e.message = std::string(message);
  e.category = category;
  if (p > text_.size()) p = text_.size();
  uint32_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < p; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  e.column = static_cast<uint32_t>(p - line_start);
  return e;
}

JsonReadError TextReader::error_at_byte(size_t p, std::string_view message) const {
  // The + 1 counts the offending byte itself, so the first byte of a line gets column 1. At the
  // end of the text there is no such byte and the position is the end.
  return error_at(p < text_.size() ? p + 1 : text_.size(), message, ErrorCategory::syntax);
}

JsonReadError TextReader::syntax_error(std::string_view message) const {
  return error_at(pos_, message, ErrorCategory::syntax);
}

JsonReadError TextReader::locate(JsonReadError e) const {
  JsonReadError located = error_at(pos_, "", e.category);
  e.line = located.line;
  e.column = located.column;
  return e;
}

void TextReader::skip_ws_run() {
  size_t p = pos_;
  const size_t n = text_.size();
  const char* s = text_.data();
  while (p < n && is_ws(s[p])) ++p;
  pos_ = p;
}

bool TextReader::is_plain(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// pos_ moves with each matching byte, so the error points at the first wrong one: the x in nulx.
// Bytes after the word are not looked at; in nullx the x is left to whatever is read next.
Status TextReader::read_ident(std::string_view word) {
  for (char want : word) {
    if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing a value", ErrorCategory::syntax);
    if (text_[pos_] != want) return error_at_byte(pos_, "expected ident");
    ++pos_;
  }
  return {};
}

Status TextReader::read_null() {
  skip_ws();
  return read_ident("null");
}

ReadResult<bool> TextReader::read_bool() {
  switch (peek()) {
    case Peek::true_:
      if (auto e = read_ident("true"); !e.ok()) return Unexpected{std::move(e).error()};
      return true;
    case Peek::false_:
      if (auto e = read_ident("false"); !e.ok()) return Unexpected{std::move(e).error()};
      return false;
    default: return Unexpected{invalid_type_here("a boolean")};
  }
}

namespace {

// The short road: a well-formed number of at most 19 significant digits and
// an exponent of at most five digits, from `pos` on. Integers are classed
// as the general road classes them; a float is the nearest double, which is
// what the general road's correctly rounded conversion gives. Anything else
// (a malformed number, more digits, a result that is subnormal, underflows
// or overflows) is left to the general road: false, with `pos` unchanged.
bool scan_plain_number(std::string_view text, size_t& pos, bool keep, Number* out) {
  const char* const s = text.data();
  const char* const end = s + text.size();
  // A local cursor: pos is set only at the end, so each early return leaves the general road its
  // starting point.
  const char* p = s + pos;
  const bool negative = p < end && *p == '-';
  p += negative;
  if (p == end) return false;
  uint64_t w = 0;  // may wrap past 19 digits, which this road then refuses
  int64_t digits = 0;
  if (*p == '0') {
    ++p;
    // A leading zero, as in 012, is refused here so that the general road reports it. A single 0
    // is not counted in digits.
    if (p < end && is_digit(*p)) return false;
  } else if (is_digit(*p)) {
    // Integer parts are short (degrees, knots): one digit at a time.
    for (; p < end && is_digit(*p); ++p, ++digits) w = w * 10 + static_cast<unsigned>(*p - '0');
  } else {
    return false;
  }
  bool is_float = false;
  int64_t fraction_digits = 0;
  if (p < end && *p == '.') {
    is_float = true;
    const char* const first = ++p;
    // Zeros before the first significant digit are not counted as digits.
    if (w == 0) {
      while (p < end && *p == '0') ++p;
    }
    p = read_digits(p, end, w, digits);
    // The skipped zeros count here, since they set the scale: 0.00125 gives w = 125 and
    // fraction_digits = 5, thus 125 × 10^-5, while digits is only 3.
    fraction_digits = p - first;
    if (fraction_digits == 0) return false;
  }
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    const bool exponent_negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const first = p;
    for (; p < end && is_digit(*p) && p - first < 5; ++p) exponent = exponent * 10 + (*p - '0');
    if (p == first || (p < end && is_digit(*p))) return false;
    if (exponent_negative) exponent = -exponent;
  }
  // The largest 19-digit number is below 2^64, so past this line w has not wrapped. A 20-digit
  // integer may still fit in uint64_t; the general road finds out.
  if (digits > 19) return false;
  if (keep) {
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (!is_float && !negative) {
      out->cls = Number::Class::unsigned_integer;
      out->u = w;
    } else if (!is_float && w != 0 && w <= kMinMagnitude) {
      out->cls = Number::Class::negative_integer;
      // 2^63 has no positive int64_t, so the minimum cannot be made by negation and is named
      // directly.
      out->i = w == kMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(w);
    } else {
      // Besides fractions and exponents this takes -0, which an integer could not keep apart from
      // 0, and negative integers below the int64_t minimum.
      double v = 0;
      // Zero stays zero for any exponent. nearest_double returns nullopt for w = 0 once the power
      // is outside -22 to 22, so 0e99 is settled here.
      if (w != 0) {
        // 12.5e3 has w = 125, exponent 3 and one fraction digit: 125 × 10^2.
        const std::optional<double> nearest = detail::nearest_double(w, exponent - fraction_digits);
        if (!nearest) return false;
        v = *nearest;
      }
      out->cls = Number::Class::floating;
      out->f = negative ? -v : v;
    }
  }
  pos = static_cast<size_t>(p - s);
  return true;
}

}  // namespace

Status TextReader::scan_number(bool keep, Number* out) {
  if (!general_roads_ && scan_plain_number(text_, pos_, keep, out)) return {};
  return scan_number_general(keep, out);
}

// Reads s[pos_] without a bounds check, so a caller must have seen the start of a number there. A
// malformed number leaves pos_ at its start.
Status TextReader::scan_number_general(bool keep, Number* out) {
  const size_t n = text_.size();
  const char* s = text_.data();
  const size_t start = pos_;
  // A local cursor: the member would be reloaded and stored at every digit.
  size_t p = pos_;
  bool negative = false;
  if (s[p] == '-') {
    negative = true;
    ++p;
  }
  if (p >= n) return error_at(n, "invalid number", ErrorCategory::syntax);
  uint64_t mantissa = 0;
  bool overflow = false;
  if (s[p] == '0') {
    ++p;
    if (p < n && is_digit(s[p])) return error_at_byte(p, "invalid number");
  } else if (is_digit(s[p])) {
    while (p < n && is_digit(s[p])) {
      unsigned d = static_cast<unsigned>(s[p] - '0');
      // Tests mantissa * 10 + d > 2^64 - 1 without computing it: 18446744073709551615 still fits,
      // a final 6 does not. The flag is never cleared, and from_chars then rereads the digits as a
      // double.
      if (mantissa > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      else mantissa = mantissa * 10 + d;
      ++p;
    }
  } else {
    return error_at_byte(p, "invalid number");
  }
  bool is_float = false;
  if (p < n && s[p] == '.') {
    is_float = true;
    ++p;
    if (p >= n) return error_at(n, "invalid number", ErrorCategory::syntax);
    if (!is_digit(s[p])) return error_at_byte(p, "invalid number");
    while (p < n && is_digit(s[p])) ++p;
  }
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    is_float = true;
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    if (p >= n) return error_at(n, "invalid number", ErrorCategory::syntax);
    if (!is_digit(s[p])) return error_at_byte(p, "invalid number");
    while (p < n && is_digit(s[p])) ++p;
  }
  pos_ = p;
  // A skipped number is checked for grammar only: 1e999 passes, and out may be null.
  if (!keep) return {};

  if (!is_float && !overflow) {
    if (!negative) {
      out->cls = Number::Class::unsigned_integer;
      out->u = mantissa;
      return {};
    }
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (mantissa != 0 && mantissa <= kMinMagnitude) {
      out->cls = Number::Class::negative_integer;
      out->i = mantissa == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(mantissa);
      return {};
    }
  }
  out->cls = Number::Class::floating;
  double v = 0;
  // The grammar has been checked above, so only the range can fail. from_chars accepts the leading
  // minus sign and ignores the locale.
  auto r = std::from_chars(s + start, s + pos_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small: find the decimal exponent of the first
    // significant digit; a tiny magnitude reads as zero, a huge one fails.
    const char* p = s + start + (negative ? 1 : 0);
    const char* end = s + pos_;
    // e10 is the decimal exponent of the first significant digit. 123e400 has 3 - 1 + 400 = 402
    // and is too large; 0.001e-400 has -2 - 1 - 400 = -403 and becomes zero.
    int64_t e10 = 0;
    bool seen_digit = false;
    int64_t int_digits = 0;
    for (; p < end && is_digit(*p); ++p) {
      if (*p != '0' || seen_digit) {
        seen_digit = true;
        ++int_digits;
      }
    }
    if (seen_digit) {
      e10 = int_digits - 1;
    } else if (p < end && *p == '.') {
      ++p;
      int64_t zeros = 0;
      while (p < end && *p == '0') {
        ++zeros;
        ++p;
      }
      e10 = -zeros - 1;
    }
    while (p < end && *p != 'e' && *p != 'E') ++p;
    if (p < end) {
      ++p;
      bool exp_negative = false;
      if (*p == '+' || *p == '-') exp_negative = *p++ == '-';
      int64_t exp = 0;
      for (; p < end; ++p) {
        // The cap keeps exp within ten digits, so no exponent, however long, overflows int64_t.
        if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
      }
      e10 += exp_negative ? -exp : exp;
    }
    // The sign is enough: a value outside the range of a double is either around 10^308 and above,
    // or around 10^-324 and below.
    if (e10 >= 0) return error_at(pos_, "number out of range", ErrorCategory::syntax);
    v = negative ? -0.0 : 0.0;
  }
  out->f = v;
  return {};
}

ReadResult<Number> TextReader::read_number() {
  Number num{Number::Class::unsigned_integer};
  if (auto e = read_number(num); !e.ok()) return Unexpected{std::move(e).error()};
  return num;
}

// Consumes a string from its opening quotation mark to the closing one. With out null it only
// validates, and scratch is not touched. Otherwise *out is a slice of the text when there is no
// escape, or a view of *scratch, valid until scratch changes.
Status TextReader::scan_string(std::string* scratch, std::string_view* out) {
  const size_t n = text_.size();
  const char* s = text_.data();
  ++pos_;  // the opening quotation mark
  const size_t start = pos_;
  bool escaped = false;  // the value is being built in *scratch
  // Marks the first byte not yet copied to *scratch. For ab, an escaped newline and cd, the
  // backslash copies ab, the newline is added, run moves to c, and the closing mark copies cd.
  size_t run = pos_;
  for (;;) {
    pos_ = general_roads_ ? find_string_stop_bytewise(s, pos_, n) : find_string_stop(s, pos_, n);
    if (pos_ >= n) return error_at(n, "EOF while parsing a string", ErrorCategory::syntax);
    const unsigned char c = static_cast<unsigned char>(s[pos_]);
    if (c == '"') {
      if (out) {
        if (escaped) {
          scratch->append(s + run, pos_ - run);
          *out = *scratch;
        } else {
          *out = text_.substr(start, pos_ - start);
        }
      }
      ++pos_;
      return {};
    }
    if (c == '\\') {
      if (out) {
        if (!escaped) {
          // assign, not append: it discards what an earlier string left in the scratch buffer.
          scratch->assign(s + start, pos_ - start);
          escaped = true;
        } else {
          scratch->append(s + run, pos_ - run);
        }
      }
      ++pos_;
      if (pos_ >= n) return error_at(n, "EOF while parsing a string", ErrorCategory::syntax);
      const char e = s[pos_++];
      char decoded = 0;
      switch (e) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': {
          auto hex4 = [&](uint32_t& v) -> Status {
            if (n - pos_ < 4) return error_at(n, "EOF while parsing a string", ErrorCategory::syntax);
            v = 0;
            for (int i = 0; i < 4; ++i) {
              int h = hex_value(s[pos_]);
              if (h < 0) return error_at_byte(pos_, "invalid escape");
              v = v * 16 + static_cast<uint32_t>(h);
              ++pos_;
            }
            return {};
          };
          uint32_t cp = 0;
          if (auto err = hex4(cp); !err.ok()) return err;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return error_at(pos_, "lone leading surrogate in hex escape", ErrorCategory::syntax);
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char want : {'\\', 'u'}) {
              if (pos_ >= n) return error_at(n, "EOF while parsing a string", ErrorCategory::syntax);
              if (s[pos_] != want) return error_at_byte(pos_, "unexpected end of hex escape");
              ++pos_;
            }
            uint32_t low = 0;
            if (auto err = hex4(low); !err.ok()) return err;
            if (low < 0xDC00 || low > 0xDFFF) {
              return error_at(pos_, "lone leading surrogate in hex escape", ErrorCategory::syntax);
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) append_utf8(*scratch, cp);
          run = pos_;
          continue;
        }
        default: return error_at_byte(pos_ - 1, "invalid escape");
      }
      if (out) *scratch += decoded;
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      return error_at_byte(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A multi-byte UTF-8 sequence: the error points at its lead byte when
    // that cannot lead, else at the first continuation byte refused.
    const Utf8Sequence q = utf8_sequence_at(text_, pos_);
    if (q.length == 0) return error_at_byte(pos_, "invalid unicode code point");
    if (q.matched < q.length) {
      // A sequence cut off by the end of the text is reported as an unfinished string, not as bad
      // UTF-8.
      if (pos_ + q.matched >= n) return error_at(n, "EOF while parsing a string", ErrorCategory::syntax);
      return error_at_byte(pos_ + q.matched, "invalid unicode code point");
    }
    pos_ += q.length;
  }
}

ReadResult<std::string_view> TextReader::read_string(std::string& scratch) {
  if (peek() != Peek::string) return Unexpected{invalid_type_here("a string")};
  std::string_view v;
  if (auto e = scan_string(&scratch, &v); !e.ok()) return Unexpected{std::move(e).error()};
  return v;
}

Status TextReader::open_container() {
  // Checked before pos_ moves, so the error points at the bracket that goes one level too deep.
  if (depth_ >= kMaxDepth) return error_at_byte(pos_, "recursion limit exceeded");
  ++depth_;
  ++pos_;
  set_first(true);
  return {};
}

void TextReader::close_container() {
  ++pos_;
  if (depth_ > 0) --depth_;
}

Status TextReader::begin_object() {
  if (peek() != Peek::object) return invalid_type_here("a map");
  return open_container();
}

Status TextReader::begin_array() {
  if (peek() != Peek::array) return invalid_type_here("a sequence");
  return open_container();
}

// True leaves pos_ on the quotation mark of a name; false means the closing brace has been
// consumed.
ReadResult<bool> TextReader::member_begin_general() {
  const size_t n = text_.size();
  skip_ws();
  if (pos_ >= n) return Unexpected{error_at(n, "EOF while parsing an object", ErrorCategory::syntax)};
  char c = text_[pos_];
  if (c == '}') {
    close_container();
    return false;
  }
  if (first()) {
    set_first(false);
  } else {
    if (c != ',') return Unexpected{error_at_byte(pos_, "expected `,` or `}`")};
    ++pos_;
    skip_ws();
    if (pos_ >= n) return Unexpected{error_at(n, "EOF while parsing a value", ErrorCategory::syntax)};
    c = text_[pos_];
    if (c == '}') return Unexpected{error_at_byte(pos_, "trailing comma")};
  }
  if (c != '"') return Unexpected{error_at_byte(pos_, "key must be a string")};
  return true;
}

Status TextReader::member_colon() {
  skip_ws();
  if (pos_ >= text_.size()) return error_at(text_.size(), "EOF while parsing an object", ErrorCategory::syntax);
  if (text_[pos_] != ':') return error_at_byte(pos_, "expected `:`");
  ++pos_;
  return {};
}

ReadResult<bool> TextReader::next_member(std::string_view& name, std::string& scratch) {
  auto more = member_begin();
  if (!more || !*more) return more;
  if (auto e = read_name(name, scratch); !e.ok()) return Unexpected{std::move(e).error()};
  if (auto e = member_colon(); !e.ok()) return Unexpected{std::move(e).error()};
  return true;
}

ReadResult<bool> TextReader::next_member(std::string& name) {
  std::string scratch;
  std::string_view view;
  auto r = next_member(view, scratch);
  // The view may point into the local scratch, so the bytes are copied before it goes away.
  if (r && *r) name.assign(view);
  return r;
}

ReadResult<bool> TextReader::next_element() {
  const size_t n = text_.size();
  skip_ws();
  if (pos_ >= n) return Unexpected{error_at(n, "EOF while parsing a list", ErrorCategory::syntax)};
  const char c = text_[pos_];
  if (c == ']') {
    close_container();
    return false;
  }
  if (first()) {
    set_first(false);
    return true;
  }
  if (c != ',') return Unexpected{error_at_byte(pos_, "expected `,` or `]`")};
  ++pos_;
  skip_ws();
  // At the end of the text the answer is still true; the value reader that follows then reports
  // the missing value.
  if (pos_ < n && text_[pos_] == ']') return Unexpected{error_at_byte(pos_, "trailing comma")};
  return true;
}

// Closes an array whose expected elements have been read. For [1,2,3] read as a pair the error
// points at the 3, while [1,2,] is a trailing comma.
Status TextReader::end_fixed_array() {
  const size_t n = text_.size();
  skip_ws();
  if (pos_ >= n) return error_at(n, "EOF while parsing a list", ErrorCategory::syntax);
  if (text_[pos_] == ']') {
    close_container();
    return {};
  }
  if (text_[pos_] == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < n && text_[pos_] == ']') return error_at_byte(pos_, "trailing comma");
  }
  return error_at_byte(pos_, "trailing characters");
}

// Two states alternate: the outer loop expects a value, the inner one has just finished one. For
// [1,{"a":[]}] open grows to ], then to ]}, the empty list adds nothing, and the two closing
// brackets empty it again. kMaxDepth does not apply here, as depth_ is not used.
Status TextReader::skip_value() {
  const size_t n = text_.size();
  const char* s = text_.data();
  // One byte per open container, so any depth costs heap, never stack.
  std::string open;
  auto eof = [&](std::string_view m) { return error_at(n, m, ErrorCategory::syntax); };
  auto member_name = [&]() -> Status {
    // At a member name (after white space): the name, white space, ":".
    if (s[pos_] != '"') return error_at_byte(pos_, "key must be a string");
    if (auto e = skip_string(); !e.ok()) return e;
    skip_ws();
    if (pos_ >= n) return eof("EOF while parsing an object");
    if (s[pos_] != ':') return error_at_byte(pos_, "expected `:`");
    ++pos_;
    return {};
  };
  for (;;) {
    // A value is due.
    skip_ws();
    if (pos_ >= n) return eof("EOF while parsing a value");
    switch (detail::kPeek[static_cast<unsigned char>(s[pos_])]) {
      case Peek::string:
        if (auto e = skip_string(); !e.ok()) return e;
        break;
      case Peek::number:
        if (auto e = scan_number(false, nullptr); !e.ok()) return e;
        break;
      case Peek::null_:
        if (auto e = read_ident("null"); !e.ok()) return e;
        break;
      case Peek::true_:
        if (auto e = read_ident("true"); !e.ok()) return e;
        break;
      case Peek::false_:
        if (auto e = read_ident("false"); !e.ok()) return e;
        break;
      case Peek::array:
        ++pos_;
        skip_ws();
        if (pos_ >= n) return eof("EOF while parsing a list");
        // An empty container is complete at once and is never pushed; that is why a ] met in the
        // inner loop after a comma can be called a trailing comma.
        if (s[pos_] == ']') {
          ++pos_;
          break;
        }
        open += ']';
        continue;
      case Peek::object:
        ++pos_;
        skip_ws();
        if (pos_ >= n) return eof("EOF while parsing an object");
        if (s[pos_] == '}') {
          ++pos_;
          break;
        }
        if (auto e = member_name(); !e.ok()) return e;
        open += '}';
        continue;
      default: return error_at_byte(pos_, "expected value");
    }
    // After a value: close containers until another value is due.
    for (;;) {
      // The outermost value is complete. pos_ stands right behind it, and white space after it is
      // left unread.
      if (open.empty()) return {};
      skip_ws();
      const char close = open.back();
      if (pos_ >= n) return eof(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      const char c = s[pos_];
      if (c == close) {
        ++pos_;
        open.pop_back();
        // A closed container is itself a finished value of the one around it, so the inner loop
        // goes on.
        continue;
      }
      if (c != ',') {
        return error_at_byte(pos_, close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      ++pos_;
      skip_ws();
      if (close == ']') {
        if (pos_ < n && s[pos_] == ']') return error_at_byte(pos_, "trailing comma");
        break;
      }
      if (pos_ >= n) return eof("EOF while parsing a value");
      if (s[pos_] == '}') return error_at_byte(pos_, "trailing comma");
      if (auto e = member_name(); !e.ok()) return e;
      break;
    }
  }
}

Status TextReader::expect_end() {
  skip_ws();
  if (pos_ < text_.size()) return error_at_byte(pos_, "trailing characters");
  return {};
}

// Describes the value it finds, so it consumes a scalar first; a malformed one yields its own
// syntax error instead of a type error. The position is then the last byte of the scalar.
JsonReadError TextReader::invalid_type_here(std::string_view expected) {
  switch (peek()) {
    case Peek::end: return error_at(text_.size(), "EOF while parsing a value", ErrorCategory::syntax);
    case Peek::null_:
      if (auto e = read_ident("null"); !e.ok()) return std::move(e).error();
      return locate(invalid_type(found::null(), expected));
    case Peek::true_:
      if (auto e = read_ident("true"); !e.ok()) return std::move(e).error();
      return locate(invalid_type(found::boolean(true), expected));
    case Peek::false_:
      if (auto e = read_ident("false"); !e.ok()) return std::move(e).error();
      return locate(invalid_type(found::boolean(false), expected));
    case Peek::number: {
      Number num{Number::Class::unsigned_integer};
      if (auto e = scan_number(true, &num); !e.ok()) return std::move(e).error();
      return locate(invalid_type(num.describe(), expected));
    }
    case Peek::string: {
      std::string scratch;
      std::string_view v;
      if (auto e = scan_string(&scratch, &v); !e.ok()) return std::move(e).error();
      return locate(invalid_type(found::string(v), expected));
    }
    case Peek::array: {
      JsonReadError e = invalid_type(found::sequence(), expected);
      // A container is not read: the position is its opening bracket, as pos_ + 1 counts just that
      // byte.
      JsonReadError at = error_at(pos_ + 1, "", ErrorCategory::data);
      e.line = at.line;
      e.column = at.column;
      return e;
    }
    case Peek::object: {
      JsonReadError e = invalid_type(found::map(), expected);
      JsonReadError at = error_at(pos_ + 1, "", ErrorCategory::data);
      e.line = at.line;
      e.column = at.column;
      return e;
    }
    case Peek::other: break;
  }
  return error_at_byte(pos_, "expected value");
}

}  // namespace brelmor::json
