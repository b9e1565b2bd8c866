#include "brelmor/core/json/text_reader.h"

#include <array>
#include <charconv>
#include <limits>

#include "brelmor/core/json/writer.h"
#include "brelmor/core/utf8.h"

namespace brelmor::json {

namespace {

// Bytes that end the fast scan of a string: the quotation mark, the
// backslash, controls and the lead bytes of multi-byte UTF-8 sequences.
constexpr auto kStringStop = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

constexpr auto kPeek = [] {
  std::array<Peek, 256> t{};
  t.fill(Peek::other);
  t['n'] = Peek::null_;
  t['t'] = Peek::true_;
  t['f'] = Peek::false_;
  t['-'] = Peek::number;
  for (int c = '0'; c <= '9'; ++c) t[c] = Peek::number;
  t['"'] = Peek::string;
  t['['] = Peek::array;
  t['{'] = Peek::object;
  return t;
}();

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

double Number::as_double() const {
  switch (cls) {
    case Class::unsigned_integer: return static_cast<double>(u);
    case Class::negative_integer: return static_cast<double>(i);
    case Class::floating: break;
  }
  return f;
}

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

void TextReader::skip_ws() {
  size_t p = pos_;
  const size_t n = text_.size();
  const char* s = text_.data();
  while (p < n && is_ws(s[p])) ++p;
  pos_ = p;
}

Peek TextReader::peek() {
  skip_ws();
  if (pos_ >= text_.size()) return Peek::end;
  return kPeek[static_cast<unsigned char>(text_[pos_])];
}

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

Status TextReader::scan_number(bool keep, Number* out) {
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
  auto r = std::from_chars(s + start, s + pos_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small: find the decimal exponent of the first
    // significant digit; a tiny magnitude reads as zero, a huge one fails.
    const char* p = s + start + (negative ? 1 : 0);
    const char* end = s + pos_;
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
        if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
      }
      e10 += exp_negative ? -exp : exp;
    }
    if (e10 >= 0) return error_at(pos_, "number out of range", ErrorCategory::syntax);
    v = negative ? -0.0 : 0.0;
  }
  out->f = v;
  return {};
}

ReadResult<Number> TextReader::read_number() {
  if (peek() != Peek::number) return Unexpected{invalid_type_here("a number")};
  Number num{Number::Class::unsigned_integer};
  if (auto e = scan_number(true, &num); !e.ok()) return Unexpected{std::move(e).error()};
  return num;
}

Status TextReader::scan_string(std::string* scratch, std::string_view* out) {
  const size_t n = text_.size();
  const char* s = text_.data();
  ++pos_;  // the opening quotation mark
  const size_t start = pos_;
  bool escaped = false;  // the value is being built in *scratch
  size_t run = pos_;
  for (;;) {
    {
      size_t p = pos_;
      while (p < n && !kStringStop[static_cast<unsigned char>(s[p])]) ++p;
      pos_ = p;
    }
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
  if (depth_ >= max_depth) return error_at_byte(pos_, "recursion limit exceeded");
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

ReadResult<bool> TextReader::next_member(std::string_view& name, std::string& scratch) {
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
  if (auto e = scan_string(&scratch, &name); !e.ok()) return Unexpected{std::move(e).error()};
  skip_ws();
  if (pos_ >= n) return Unexpected{error_at(n, "EOF while parsing an object", ErrorCategory::syntax)};
  if (text_[pos_] != ':') return Unexpected{error_at_byte(pos_, "expected `:`")};
  ++pos_;
  return true;
}

ReadResult<bool> TextReader::next_member(std::string& name) {
  std::string scratch;
  std::string_view view;
  auto r = next_member(view, scratch);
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
  if (pos_ < n && text_[pos_] == ']') return Unexpected{error_at_byte(pos_, "trailing comma")};
  return true;
}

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
    switch (kPeek[static_cast<unsigned char>(s[pos_])]) {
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
      if (open.empty()) return {};
      skip_ws();
      const char close = open.back();
      if (pos_ >= n) return eof(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      const char c = s[pos_];
      if (c == close) {
        ++pos_;
        open.pop_back();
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
