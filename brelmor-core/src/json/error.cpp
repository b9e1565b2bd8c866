/*
 * Builds the error values and messages for JSON that is read but does not fit what the program
 * expects. Each builder composes its text and hands it to data_error, which sets the data category
 * and leaves line and column alone, so a caller that knows the position adds it with
 * TextReader::locate. The functions in found word what the input held, for use in "invalid type"
 * and "invalid value" messages. display() joins message and position for output.
 */
#include "brelmor/core/json/error.h"

#include <charconv>

#include "brelmor/core/json/writer.h"

namespace brelmor::json {

std::string JsonReadError::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string message_quoted(std::string_view v) {
  std::string s;
  s.reserve(v.size() + 8);
  for (char c : v) {
    // Only the quotation mark and the backslash are escaped; control characters pass through
    // unchanged.
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

namespace found {
std::string null() { return "null"; }
std::string boolean(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string integer(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string integer(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string floating(double v) {
  std::string s = "floating point `";
  append_number(s, v);
  s += '`';
  return s;
}
std::string string(std::string_view v) { return "string \"" + message_quoted(v) + '"'; }
std::string sequence() { return "sequence"; }
std::string map() { return "map"; }
}  // namespace found

static JsonReadError data_error(std::string message) {
  JsonReadError e;
  e.message = std::move(message);
  e.category = ErrorCategory::data;
  return e;
}

JsonReadError invalid_type(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(found).append(", expected ").append(expected);
  return data_error(std::move(m));
}

JsonReadError invalid_value(std::string_view found, std::string_view expected) {
  std::string m = "invalid value: ";
  m.append(found).append(", expected ").append(expected);
  return data_error(std::move(m));
}

JsonReadError invalid_length(uint64_t count, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(count) + ", expected ";
  m.append(expected);
  return data_error(std::move(m));
}

JsonReadError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m.append(name).append("`, ");
  // Three names a, b and c read "expected one of `a`, `b`, `c`". An empty list has its own
  // wording, since there is no name to offer.
  if (names.empty()) {
    m += "there are no variants";
  } else if (names.size() == 1) {
    m.append("expected `").append(names[0]).append("`");
  } else if (names.size() == 2) {
    m.append("expected `").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    m += "expected one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) m += ", ";
      m.append("`").append(names[i]).append("`");
    }
  }
  return data_error(std::move(m));
}

JsonReadError missing_field(std::string_view name) {
  std::string m = "missing field `";
  m.append(name).append("`");
  return data_error(std::move(m));
}

JsonReadError duplicate_field(std::string_view name) {
  std::string m = "duplicate field `";
  m.append(name).append("`");
  return data_error(std::move(m));
}

JsonReadError custom_error(std::string_view message) { return data_error(std::string(message)); }

}  // namespace brelmor::json
