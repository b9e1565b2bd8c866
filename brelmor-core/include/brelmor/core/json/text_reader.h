// TextReader: reads JSON text in one pass, straight from the text, keeping
// the position of each error, the nesting depth (127 levels) and, when asked,
// the path of the value being read (for request bodies).
//
// The common forms (plain decimal numbers, member names the caller expects,
// dates as this program writes them) take short roads; anything else takes
// the general road, which gives every result and every error. The short roads
// never fail: what they cannot settle they leave to the general road, so the
// two give the same values, texts and positions.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <variant>
#include <vector>

#include "brelmor/core/json/error.h"
#include "brelmor/core/status.h"

namespace brelmor::json {

// Success, or the error of a reading that yields nothing.
using Status = BasicStatus<JsonReadError>;

inline constexpr unsigned kMaxDepth = 127;

// One step of a path: a member name or an array index.
using PathStep = std::variant<std::string, size_t>;

// "position.latitude", "trail[2].timestamp", "[7].latitude".
std::string render_path(const std::vector<PathStep>& path);

struct Number {
  enum class Class { unsigned_integer, negative_integer, floating } cls;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  double as_double() const {
    switch (cls) {
      case Class::unsigned_integer: return static_cast<double>(u);
      case Class::negative_integer: return static_cast<double>(i);
      case Class::floating: break;
    }
    return f;
  }
  std::string describe() const;  // found-value text: "integer `2`", "floating point `12.0`"
};

// What the next value starts with (after white space).
enum class Peek { end, null_, true_, false_, number, string, array, object, other };

namespace detail {
inline constexpr auto kPeek = [] {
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
}  // namespace detail

class TextReader {
 public:
  // The reader keeps a view of `text`: the text must outlive it. A
  // temporary string would be gone before the first read, so that is refused
  // at compile time.
  explicit TextReader(std::string_view text);
  template <class S>
    requires std::is_same_v<S, std::string>
  explicit TextReader(S&&) = delete;

  // Keeps a path while reading; the record and list readers push and pop steps.
  void track_path() { tracking_path_ = true; }
  bool tracking_path() const { return tracking_path_; }
  std::vector<PathStep>& path() { return path_; }

  // Every reading takes the general road (the short roads are checked
  // against it).
  void take_general_roads() { general_roads_ = true; }
  bool general_roads() const { return general_roads_; }

  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // Compact text has no white space between tokens: one look settles that.
  void skip_ws() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
    skip_ws_run();
  }
  // Skips white space and tells what the next value starts with.
  Peek peek() {
    skip_ws();
    if (pos_ >= text_.size()) return Peek::end;
    return detail::kPeek[static_cast<unsigned char>(text_[pos_])];
  }

  // An error of the text itself at the current offset.
  JsonReadError syntax_error(std::string_view message) const;
  // Adds the current position to a data error (for example a type mismatch).
  JsonReadError locate(JsonReadError e) const;

  // Token readers; each skips leading white space first.
  Status read_null();                       // exactly "null", else "expected ident"
  ReadResult<bool> read_bool();             // "true"/"false"
  ReadResult<Number> read_number();
  // The same into `out`, for readers that convert the number at once.
  Status read_number(Number& out) {
    if (peek() != Peek::number) return invalid_type_here("a number");
    return scan_number(true, &out);
  }
  // Reads a string value; the result views the text or `scratch` (escapes).
  ReadResult<std::string_view> read_string(std::string& scratch);

  // Objects: begin_object consumes "{"; next_member reads the next name and
  // its ":" (true) or the closing "}" (false).
  Status begin_object();
  ReadResult<bool> next_member(std::string& name);
  // The same without copying: the name views the text or `scratch`.
  ReadResult<bool> next_member(std::string_view& name, std::string& scratch);
  // next_member in steps, for a caller that knows the names to expect:
  // member_begin reads up to the opening quotation mark of the next name
  // (true) or the closing "}" (false); then take_key reads an expected name
  // and its colon, or read_name any name and member_colon the ":" after it.
  ReadResult<bool> member_begin() {
    // Compact text: the first member's name, or a comma and the next one.
    const size_t n = text_.size();
    if (pos_ + 1 < n && !general_roads_) {
      const char c = text_[pos_];
      if (c == '"' && first()) {
        set_first(false);
        return true;
      }
      if (c == ',' && text_[pos_ + 1] == '"' && !first()) {
        ++pos_;
        return true;
      }
    }
    return member_begin_general();
  }
  // Takes `"plain":` when the text holds exactly that there. `plain` holds
  // no quotation mark, backslash, control or non-ASCII byte, so the text's
  // bytes are the name itself, with nothing to decode or check. Anything
  // else (white space before the colon included) is left to read_name.
  bool take_key(std::string_view plain) {
    assert(!plain.empty() && is_plain(plain));
    const size_t size = plain.size();
    if (general_roads_ || text_.size() - pos_ < size + 3) return false;
    const char* p = text_.data() + pos_ + 1;
    if (p[0] != plain[0] || !same_bytes(p, plain.data(), size) || p[size] != '"' || p[size + 1] != ':') return false;
    pos_ += size + 3;
    return true;
  }
  Status read_name(std::string_view& name, std::string& scratch) { return scan_string(&scratch, &name); }
  Status member_colon();

  // A string value that the caller has read from text() itself, at the
  // string's opening quotation mark: `length` plain bytes (as for take_key)
  // that end where the closing quotation mark stands. Takes the string, or
  // leaves the reader as it was when no quotation mark closes it there.
  bool take_plain_string(size_t length) {
    if (general_roads_ || pos_ >= text_.size() || text_[pos_] != '"' || text_.size() - pos_ < length + 2 ||
        text_[pos_ + 1 + length] != '"') {
      return false;
    }
    assert(is_plain(text_.substr(pos_ + 1, length)));
    pos_ += length + 2;
    return true;
  }

  // Arrays: begin_array consumes "["; next_element is true when an element
  // follows, false after the closing "]".
  Status begin_array();
  ReadResult<bool> next_element();
  // After the last element a fixed-length array may hold: "]" closes it, a
  // surplus element fails with "trailing characters" ("trailing comma" for
  // ",]").
  Status end_fixed_array();

  // Skips one well-formed value of any depth without keeping it (iterative:
  // deep nesting never exhausts the stack, and is not limited).
  Status skip_value();
  // Only white space may remain, else "trailing characters".
  Status expect_end();

  // The invalid-type error for the value at the current offset: reads a
  // scalar to name what was found ("integer `2`", "string \"x\"", "map").
  // A malformed value gives its syntax error instead.
  JsonReadError invalid_type_here(std::string_view expected);
  // A syntax error found at the byte at offset p (not yet taken): its
  // position is just after that byte.
  JsonReadError error_at_byte(size_t p, std::string_view message) const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
  unsigned depth_ = 0;
  bool tracking_path_ = false;
  std::vector<PathStep> path_;
  bool general_roads_ = false;
  // Per open container (at most kMaxDepth): whether the next element or
  // member is the first one.
  uint64_t first_bits_[2] = {0, 0};

  JsonReadError error_at(size_t p, std::string_view message, ErrorCategory category) const;
  Status open_container();
  void close_container();
  // Outside any container (a caller's mistake) there is nothing to track.
  bool first() const { return depth_ == 0 || ((first_bits_[(depth_ - 1) >> 6] >> ((depth_ - 1) & 63)) & 1); }
  void set_first(bool v) {
    if (depth_ == 0) return;
    uint64_t bit = uint64_t{1} << ((depth_ - 1) & 63);
    if (v) first_bits_[(depth_ - 1) >> 6] |= bit;
    else first_bits_[(depth_ - 1) >> 6] &= ~bit;
  }
  void skip_ws_run();
  ReadResult<bool> member_begin_general();
  static bool is_plain(std::string_view name);
  // Compares n bytes; names are short, so a word or two at a time.
  static bool same_bytes(const char* a, const char* b, size_t n) {
    auto load8 = [](const char* p) {
      uint64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    auto load4 = [](const char* p) {
      uint32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    if (n >= 8) {
      if (n > 16) return load8(a) == load8(b) && std::memcmp(a + 8, b + 8, n - 8) == 0;
      return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  Status read_ident(std::string_view word);
  Status scan_number(bool keep, Number* out);
  Status scan_number_general(bool keep, Number* out);
  Status scan_string(std::string* scratch, std::string_view* out);
  Status skip_string() { return scan_string(nullptr, nullptr); }
};

}  // namespace brelmor::json
