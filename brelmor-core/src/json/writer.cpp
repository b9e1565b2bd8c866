#include "brelmor/core/json/writer.h"

#include <charconv>
#include <cmath>
#include <array>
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

// Writes the number at `buf` (48 bytes at least); returns the end.
char* write_number(char* buf, double v) {
  char* w = buf;
  auto put = [&w](std::string_view s) {
    std::memcpy(w, s.data(), s.size());
    return w + s.size();
  };
  if (!std::isfinite(v)) return put("null");
  if (v == 0) return put(std::signbit(v) ? "-0.0" : "0.0");
  // The shortest digits that read back as v, taken from the scientific form
  // (the quickest of the standard conversions); the notation is then chosen
  // by magnitude, never by the C locale.
  char sci[40];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *w++ = '-';
    ++p;
  }
  char digits[20];
  int nd = 0;
  digits[nd++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[nd++] = *p++;
  }
  ++p;  // 'e'
  const bool exp_negative = *p++ == '-';
  int exp = 0;
  while (p < end) exp = exp * 10 + (*p++ - '0');
  if (exp_negative) exp = -exp;

  if (exp >= -5 && exp < 16) {
    if (exp >= 0) {
      const int whole = exp + 1;
      for (int i = 0; i < whole; ++i) *w++ = i < nd ? digits[i] : '0';
      *w++ = '.';
      if (nd > whole) {
        for (int i = whole; i < nd; ++i) *w++ = digits[i];
      } else {
        *w++ = '0';
      }
    } else {
      *w++ = '0';
      *w++ = '.';
      for (int i = 0; i < -exp - 1; ++i) *w++ = '0';
      for (int i = 0; i < nd; ++i) *w++ = digits[i];
    }
  } else {
    *w++ = digits[0];
    if (nd > 1) {
      *w++ = '.';
      for (int i = 1; i < nd; ++i) *w++ = digits[i];
    }
    *w++ = 'e';
    *w++ = exp < 0 ? '-' : '+';
    w = std::to_chars(w, buf + 48, exp < 0 ? -exp : exp).ptr;
  }
  return w;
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
