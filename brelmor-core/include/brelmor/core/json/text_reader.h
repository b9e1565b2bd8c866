// TextReader: reads JSON text in one pass, straight from the text, keeping
// the position of each error, the nesting depth (127 levels) and, when asked,
// the path of the value being read (for request bodies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brelmor/core/json/error.h"

namespace brelmor::json {

// nullopt: success.
using Status = std::optional<JsonReadError>;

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
  explicit TextReader(std::string_view text);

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
  // Arrays: begin_array consumes "["; next_element is true when an element
  // follows, false after the closing "]".
  Status begin_array();
  ReadResult<bool> next_element();

  // Skips one well-formed value of any depth without keeping it (iterative:
  // deep nesting never exhausts the stack, and is not limited).
  Status skip_value();
  // Only white space may remain, else "trailing characters".
  Status expect_end();

 private:
  std::string_view text_;
  size_t pos_ = 0;
  unsigned depth_ = 0;
  bool tracking_path_ = false;
  std::vector<PathStep> path_;
  // Per container: whether the next element/member is the first one.
  std::vector<bool> first_;
};

}  // namespace brelmor::json
