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

void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits that read back as v; the notation is chosen by
  // magnitude, never by the C locale.
  char buf[48];
  const double mag = std::fabs(v);
  if (mag >= 1e-5 && mag < 1e16) {
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
    bool has_point = false;
    for (const char* q = buf; q < end; ++q) has_point |= *q == '.';
    if (!has_point) {
      *end++ = '.';
      *end++ = '0';
    }
    out.append(buf, end);
    return;
  }
  // Exponent form: "1e+16", "1.5e-7" (no zero padding of the exponent).
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<size_t>(end - buf)));
  char* digits = e + 2;  // after the exponent's sign
  char* first = digits;
  while (first + 1 < end && *first == '0') ++first;
  if (first != digits) {
    std::memmove(digits, first, static_cast<size_t>(end - first));
    end -= first - digits;
  }
  out.append(buf, end);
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

void Writer::number(double v) {
  before_value();
  append_number(out_, v);
}

void Writer::integer(uint64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::integer(int64_t v) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::date(DateTime t, UtcSuffix suffix) {
  before_value();
  out_ += '"';
  append_rfc3339(out_, t, suffix);
  out_ += '"';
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
