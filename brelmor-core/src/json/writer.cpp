#include "brelmor/core/json/writer.h"

#include "digit_pairs.h"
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

// The escape of each byte that needs one: its text and length.
struct Escape {
  char text[7];
  uint8_t size;
};
constexpr auto kEscapes = [] {
  std::array<Escape, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
  t['"'] = {{'\\', '"'}, 2};
  t['\\'] = {{'\\', '\\'}, 2};
  t['\b'] = {{'\\', 'b'}, 2};
  t['\t'] = {{'\\', 't'}, 2};
  t['\n'] = {{'\\', 'n'}, 2};
  t['\f'] = {{'\\', 'f'}, 2};
  t['\r'] = {{'\\', 'r'}, 2};
  return t;
}();

uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t load4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store8(char* p, uint64_t v) { std::memcpy(p, &v, 8); }
void store4(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// A high bit set in each byte of x that needs an escape (a control, '"' or
// '\\'), and possibly in bytes above one of those, never below: the lowest
// set bit marks the first byte to escape.
uint64_t escape_bits(uint64_t x) {
  const uint64_t below_space = x - kOnes * 0x20;
  const uint64_t quote = (x ^ (kOnes * '"')) - kOnes;
  const uint64_t backslash = (x ^ (kOnes * '\\')) - kOnes;
  return (below_space | quote | backslash) & ~x & kHighs;
}

char* put_escape(char* w, unsigned char c) {
  std::memcpy(w, kEscapes[c].text, 6);
  return w + kEscapes[c].size;
}

// The general case of write_quoted below.
[[gnu::noinline]] char* write_quoted_any(char* w, const char* p, size_t size) {
  *w++ = '"';
  const char* end = p + size;
  while (end - p >= 8) {
    const uint64_t x = load8(p);
    store8(w, x);
    const uint64_t bits = escape_bits(x);
    if (!bits) {
      p += 8;
      w += 8;
      continue;
    }
    const int clean = std::countr_zero(bits) / 8;
    w = put_escape(w + clean, static_cast<unsigned char>(p[clean]));
    p += clean + 1;
  }
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (kEscape[c]) w = put_escape(w, c);
    else *w++ = static_cast<char>(c);
  }
  *w++ = '"';
  return w;
}

// Writes s quoted and escaped at w, which has room for 6 · size + 10 bytes;
// returns the end. Eight bytes are checked and copied at a time; up to 16
// (most member names and values) as two words that may overlap, checked
// together.
[[gnu::always_inline]] inline char* write_quoted(char* w, const char* p, size_t size) {
  uint64_t a, b, bits;
  if (size - 8 <= 8) {
    a = load8(p);
    b = load8(p + size - 8);
    bits = escape_bits(a) | escape_bits(b);
  } else if (size - 4 <= 3) {
    a = load4(p);
    b = load4(p + size - 4);
    bits = escape_bits(a | b << 32);
  } else if (size - 1 <= 2) {
    // Three bytes that may repeat, the rest of the word spaces.
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[size / 2])) << 8 |
        static_cast<unsigned>(static_cast<unsigned char>(p[size - 1])) << 16;
    b = a;
    bits = escape_bits(a | 0x2020202020000000u);
  } else {
    return write_quoted_any(w, p, size);
  }
  if (bits) return write_quoted_any(w, p, size);
  w[0] = '"';
  if (size >= 8) {
    store8(w + 1, a);
    store8(w + 1 + size - 8, b);
  } else if (size >= 4) {
    store4(w + 1, static_cast<uint32_t>(a));
    store4(w + 1 + size - 4, static_cast<uint32_t>(b));
  } else {
    w[1] = p[0];
    w[1 + size / 2] = p[size / 2];
    w[size] = p[size - 1];
  }
  w[size + 1] = '"';
  return w + size + 2;
}

// Up to this size a text is escaped into a stack buffer or the writer's
// held bytes; longer ones are appended run by run.
constexpr size_t kShortText = 512;

}  // namespace

void append_string(std::string& out, std::string_view s) {
  if (s.size() <= kShortText) {
    char buf[6 * kShortText + 10];
    out.append(buf, write_quoted(buf, s.data(), s.size()));
    return;
  }
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  out += '"';
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape[c]) {
      ++p;
      continue;
    }
    out.append(run, p);
    out.append(kEscapes[c].text, kEscapes[c].size);
    run = ++p;
  }
  out.append(run, end);
  out += '"';
}

namespace {

using brelmor::detail::kDigitPairs;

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

void put_pair(char* w, uint32_t v) { std::memcpy(w, &kDigitPairs[2 * v], 2); }

// Four digits of v < 10^4, then eight of v < 10^8, with leading zeros.
void put_4(char* w, uint32_t v) {
  const uint32_t high = v / 100;
  put_pair(w, high);
  put_pair(w + 2, v - high * 100);
}
void put_8(char* w, uint32_t v) {
  const uint32_t high = v / 10000;
  put_4(w, high);
  put_4(w + 4, v - high * 10000);
}

// The 17 digits of v < 10^17 with leading zeros: split into two halves of
// eight digits written with 32-bit arithmetic, which run side by side.
void put_17(char* w, uint64_t v) {
  const uint64_t top = v / 100'000'000;
  const uint32_t low = static_cast<uint32_t>(v - top * 100'000'000);
  const uint32_t first = static_cast<uint32_t>(top) / 100'000'000;
  const uint32_t middle = static_cast<uint32_t>(top) - first * 100'000'000;
  w[0] = static_cast<char>('0' + first);
  put_8(w + 1, middle);
  put_8(w + 9, low);
}

void copy16(char* to, const char* from) { std::memcpy(to, from, 16); }

// Writes the number at `buf`; returns the end. The text is at most 25
// bytes, but whole words are stored up to 48 bytes past `buf`.
char* write_number(char* buf, double v) {
  char* w = buf;
  if (!std::isfinite(v)) {
    std::memcpy(w, "null", 4);
    return w + 4;
  }
  if (v == 0) {
    if (std::signbit(v)) *w++ = '-';
    std::memcpy(w, "0.0", 3);
    return w + 3;
  }
  // The shortest digits that read back as v; the notation is then chosen by
  // magnitude, never by the C locale.
  if (v < 0) {
    *w++ = '-';
    v = -v;
  }
  const detail::Decimal d = detail::shortest_decimal(v);
  const int nd = digit_count(d.digits);
  const int exp = d.exponent + nd - 1;
  // All 17 places written, the digits are the last nd; the copies below
  // move 16 bytes at a time and the text's end is set by the counts.
  char digits[48] = {};
  put_17(digits, d.digits);
  const char* first = digits + 17 - nd;

  if (exp >= 0 && exp < 16) {
    const int whole = exp + 1;
    copy16(w, first);
    if (nd > whole) {
      // "ddd.ddd"
      w[whole] = '.';
      copy16(w + whole + 1, first + whole);
      return w + nd + 1;
    }
    // "ddd000.0"
    std::memset(w + nd, '0', 16);
    w += whole;
    std::memcpy(w, ".0", 2);
    return w + 2;
  }
  if (exp < 0 && exp >= -5) {
    // "0.000ddd"
    std::memcpy(w, "0.000000", 8);
    w += 1 - exp;
    copy16(w, first);
    copy16(w + 16, first + 16);
    return w + nd;
  }
  // "d.ddde+x"
  w[0] = first[0];
  if (nd > 1) {
    w[1] = '.';
    copy16(w + 2, first + 1);
    w += nd + 1;
  } else {
    w += 1;
  }
  *w++ = 'e';
  *w++ = exp < 0 ? '-' : '+';
  const uint32_t e = static_cast<uint32_t>(exp < 0 ? -exp : exp);
  if (e >= 100) {
    *w++ = static_cast<char>('0' + e / 100);
    put_pair(w, e % 100);
    return w + 2;
  }
  if (e >= 10) {
    put_pair(w, e);
    return w + 2;
  }
  *w++ = static_cast<char>('0' + e);
  return w;
}

}  // namespace

void append_number(std::string& out, double v) {
  char buf[64];
  out.append(buf, write_number(buf, v));
}

Writer::Writer(std::string& out, int indent) : out_(out), indent_(indent), w_(held_) {}

Writer::~Writer() {
  // A finished document was handed over already; this is for one left open.
  try {
    flush();
  } catch (...) {
  }
}

void Writer::flush() {
  if (w_ == held_) return;
  out_.append(held_, w_);
  w_ = held_;
}

void Writer::separators_into_out() {
  if (indent_ == 0) {
    if (comma_) out_ += ',';
    return;
  }
  if (after_key_ || depth_ == 0) return;
  out_ += comma_ ? ",\n" : "\n";
  out_.append(depth_ * static_cast<size_t>(indent_), ' ');
}

char* Writer::start_value_slow(size_t size) {
  if (static_cast<size_t>(held_ + kHeld - w_) < size + 1) flush();
  if (indent_ > 0) {
    flush();
    separators_into_out();
    return w_;
  }
  char* w = w_;
  *w = ',';
  return w + comma_;
}

[[gnu::always_inline]] inline char* Writer::start_value(size_t size) {
  if (indent_ > 0 || static_cast<size_t>(held_ + kHeld - w_) < size + 1) [[unlikely]]
    return start_value_slow(size);
  char* w = w_;
  *w = ',';
  return w + comma_;
}

[[gnu::always_inline]] inline void Writer::end_value(char* w) {
  w_ = w;
  comma_ = depth_ != 0;
  after_key_ = false;
  if (depth_ == 0) [[unlikely]]
    flush();
}

void Writer::null() {
  char* w = start_value(4);
  std::memcpy(w, "null", 4);
  end_value(w + 4);
}

void Writer::boolean(bool v) {
  char* w = start_value(5);
  std::memcpy(w, v ? "true" : "false", 5);
  end_value(w + (v ? 4 : 5));
}

void Writer::number(double v) {
  char* w = start_value(kValueRoom);
  end_value(write_number(w, v));
}

void Writer::integer(uint64_t v) {
  char* w = start_value(24);
  end_value(std::to_chars(w, w + 24, v).ptr);
}

void Writer::integer(int64_t v) {
  char* w = start_value(24);
  end_value(std::to_chars(w, w + 24, v).ptr);
}

void Writer::string(std::string_view s) {
  if (s.size() <= kShortText) {
    char* w = start_value(6 * s.size() + 10);
    end_value(write_quoted(w, s.data(), s.size()));
    return;
  }
  flush();
  separators_into_out();
  append_string(out_, s);
  end_value(w_);
}

void Writer::date(DateTime t, UtcSuffix suffix) {
  char* w = start_value(kValueRoom);
  *w++ = '"';
  w = dates_.write(w, t, suffix);
  *w++ = '"';
  end_value(w);
}

void Writer::raw(std::string_view json) {
  if (json.size() <= kHeld / 2) {
    char* w = start_value(json.size());
    if (!json.empty()) std::memcpy(w, json.data(), json.size());
    end_value(w + json.size());
    return;
  }
  flush();
  separators_into_out();
  out_.append(json);
  end_value(w_);
}

void Writer::key(std::string_view name) {
  if (name.size() <= kShortText) {
    char* w = start_value(6 * name.size() + 12);
    w = write_quoted(w, name.data(), name.size());
    *w++ = ':';
    if (indent_ > 0) *w++ = ' ';
    w_ = w;
  } else {
    flush();
    separators_into_out();
    append_string(out_, name);
    out_ += indent_ > 0 ? ": " : ":";
  }
  comma_ = false;
  after_key_ = true;
}

char* Writer::start_container(char bracket) {
  char* w = start_value(1);
  *w++ = bracket;
  w_ = w;
  ++depth_;
  comma_ = false;
  after_key_ = false;
  return w;
}

void Writer::end_container(char bracket) {
  const bool empty = !comma_;
  --depth_;
  if (indent_ > 0 && !empty) {
    flush();
    out_ += '\n';
    out_.append(depth_ * static_cast<size_t>(indent_), ' ');
  }
  if (w_ == held_ + kHeld) flush();
  *w_ = bracket;
  end_value(w_ + 1);
}

void Writer::begin_object() { start_container('{'); }
void Writer::end_object() { end_container('}'); }
void Writer::begin_array() { start_container('['); }
void Writer::end_array() { end_container(']'); }

}  // namespace brelmor::json
