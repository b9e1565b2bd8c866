// TextReader: reads JSON text in one pass, straight from the text, keeping
// the position of each error, the nesting depth (127 levels) and, when asked,
// the path of the value being read (for request bodies).
#pragma once

#include <cstddef>
#include <cstdint>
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

inline constexpr unsigned max_depth = 127;

// One step of a path: a member name or an array index.
using PathStep = std::variant<std::string, size_t>;

// "position.latitude", "trail[2].timestamp", "[7].latitude".
std::string render_path(const std::vector<PathStep>& path);

struct Number {
  enum class Class { unsigned_integer, negative_integer, floating } cls;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  double as_double() const;
  std::string describe() const;  // found-value text: "integer `2`", "floating point `12.0`"
};

// What the next value starts with (after white space).
enum class Peek { end, null_, true_, false_, number, string, array, object, other };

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

  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  void skip_ws();
  // Skips white space and tells what the next value starts with.
  Peek peek();

  // An error of the text itself at the current offset.
  JsonReadError syntax_error(std::string_view message) const;
  // Adds the current position to a data error (for example a type mismatch).
  JsonReadError locate(JsonReadError e) const;

  // Token readers; each skips leading white space first.
  Status read_null();                       // exactly "null", else "expected ident"
  ReadResult<bool> read_bool();             // "true"/"false"
  ReadResult<Number> read_number();
  // Reads a string value; the result views the text or `scratch` (escapes).
  ReadResult<std::string_view> read_string(std::string& scratch);

  // Objects: begin_object consumes "{"; next_member reads the next name and
  // its ":" (true) or the closing "}" (false).
  Status begin_object();
  ReadResult<bool> next_member(std::string& name);
  // The same without copying: the name views the text or `scratch`.
  ReadResult<bool> next_member(std::string_view& name, std::string& scratch);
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
  // Per open container (at most max_depth): whether the next element or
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
  Status read_ident(std::string_view word);
  Status scan_number(bool keep, Number* out);
  Status scan_string(std::string* scratch, std::string_view* out);
  Status skip_string() { return scan_string(nullptr, nullptr); }
};

}  // namespace brelmor::json
