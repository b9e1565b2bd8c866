#include "brelmor/core/json/writer.h"

#include "json/shortest_double.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace brelmor::json {

namespace {

// 0: written as it is; 1: needs an escape.
constexpr auto kEscape = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_string(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end && !kEscape[static_cast<unsigned char>(*p)]) ++p;
  out += '"';
  if (p == end) {  // the common case: nothing to escape
    out.append(s.data(), s.size());
    out += '"';
    return;
  }
  const char* run = s.data();
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape[c]) {
      ++p;
      continue;
    }
    out.append(run, p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(u, 6);
      }
    }
    run = ++p;
  }
  out.append(run, end);
  out += '"';
}

namespace {

// "00" to "99", for writing digits two at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

constexpr auto kPowersOfTen = [] {
  std::array<uint64_t, 20> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

// How many decimal digits v has (1 for 0).
int digit_count(uint64_t v) {
  const int guess = (std::bit_width(v | 1) * 1233) >> 12;  // floor(log10) or one less
  return guess + (v >= kPowersOfTen[static_cast<size_t>(guess)]);
}

// Writes the digits of v so that they end just before `end`.
void put_digits(char* end, uint64_t v) {
  while (v >= 100) {
    const uint64_t pair = v % 100;
    v /= 100;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2);
  }
  if (v >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * v], 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

// Writes the number at `buf` (48 bytes at least); returns the end. The
// digits go straight to their place, the decimal point is made room for by
// moving the few digits before it.
char* write_number(char* buf, double v) {
  char* w = buf;
  auto put = [&w](std::string_view s) {
    std::memcpy(w, s.data(), s.size());
    return w + s.size();
  };
  if (!std::isfinite(v)) return put("null");
  if (v == 0) return put(std::signbit(v) ? "-0.0" : "0.0");
  // The shortest digits that read back as v; the notation is then chosen by
  // magnitude, never by the C locale.
  if (v < 0) {
    *w++ = '-';
    v = -v;
  }
  const detail::Decimal d = detail::shortest_decimal(v);
  const int nd = digit_count(d.digits);
  const int exp = d.exponent + nd - 1;

  if (exp >= 0 && exp < 16) {
    const int whole = exp + 1;
    if (nd > whole) {
      // "ddd.ddd": the whole part moves one place left to open the point.
      put_digits(w + 1 + nd, d.digits);
      std::memmove(w, w + 1, static_cast<size_t>(whole));
      w[whole] = '.';
      return w + nd + 1;
    }
    // "ddd000.0"
    put_digits(w + nd, d.digits);
    std::memset(w + nd, '0', static_cast<size_t>(whole - nd));
    w += whole;
    return put(".0");
  }
  if (exp < 0 && exp >= -5) {
    // "0.000ddd"
    const int zeros = -exp - 1;
    w = put("0.");
    std::memset(w, '0', static_cast<size_t>(zeros));
    w += zeros;
    put_digits(w + nd, d.digits);
    return w + nd;
  }
  // "d.ddde+x": the first digit moves one place left to open the point.
  put_digits(w + 1 + nd, d.digits);
  w[0] = w[1];
  if (nd > 1) {
    w[1] = '.';
    w += nd + 1;
  } else {
    w += 1;
  }
  *w++ = 'e';
  *w++ = exp < 0 ? '-' : '+';
  return std::to_chars(w, buf + 48, exp < 0 ? -exp : exp).ptr;
}

}  // namespace

void append_number(std::string& out, double v) {
  char buf[48];
  out.append(buf, write_number(buf, v));
}

Writer::Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  if (indent_ > 0) {
    out_ += '\n';
    out_.append(first_.size() * indent_, ' ');
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

char* Writer::start_value(char* w) {
  if (indent_ > 0 || after_key_) {
    before_value();
    return w;
  }
  if (!first_.empty()) {
    if (!first_.back()) *w++ = ',';
    first_.back() = false;
  }
  return w;
}

void Writer::number(double v) {
  char buf[56];
  char* w = start_value(buf);
  out_.append(buf, write_number(w, v));
}

void Writer::integer(uint64_t v) {
  char buf[32];
  char* w = start_value(buf);
  out_.append(buf, std::to_chars(w, buf + sizeof buf, v).ptr);
}

void Writer::integer(int64_t v) {
  char buf[32];
  char* w = start_value(buf);
  out_.append(buf, std::to_chars(w, buf + sizeof buf, v).ptr);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::date(DateTime t, UtcSuffix suffix) {
  char buf[64];
  char* w = start_value(buf);
  *w++ = '"';
  w = write_rfc3339(w, t, suffix);
  *w++ = '"';
  out_.append(buf, w);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void Writer::key(std::string_view name) {
  // Member names are short and plain: one append for separator, name and colon.
  if (indent_ == 0 && !after_key_ && name.size() <= 64) {
    bool plain = true;
    for (char c : name) plain &= !kEscape[static_cast<unsigned char>(c)];
    if (plain) {
      char buf[72];
      char* w = start_value(buf);
      *w++ = '"';
      std::memcpy(w, name.data(), name.size());
      w += name.size();
      *w++ = '"';
      *w++ = ':';
      out_.append(buf, w);
      after_key_ = true;
      return;
    }
  }
  before_value();
  append_string(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  bool empty = first_.back();
  first_.pop_back();
  if (indent_ > 0 && !empty) {
    out_ += '\n';
    out_.append(first_.size() * indent_, ' ');
  }
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void Writer::end_array() {
  bool empty = first_.back();
  first_.pop_back();
  if (indent_ > 0 && !empty) {
    out_ += '\n';
    out_.append(first_.size() * indent_, ' ');
  }
  out_ += ']';
}

}  // namespace brelmor::json
