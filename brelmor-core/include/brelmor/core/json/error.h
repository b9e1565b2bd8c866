// JsonReadError: the error of every JSON reading, and the makers of its
// message templates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brelmor/core/result.h"

namespace brelmor::json {

// Whether the text itself is broken (syntax, including early end, depth and
// trailing characters) or well-formed JSON that does not fit the record.
enum class ErrorCategory { syntax, data };

struct JsonReadError {
  std::string message;
  uint32_t line = 0;    // 0: no position
  uint32_t column = 0;
  ErrorCategory category = ErrorCategory::data;

  // The message alone without position, else "{} at line {} column {}".
  std::string display() const;
};

template <class T>
using ReadResult = Expected<T, JsonReadError>;

// A string as the reader's messages quote it, without the quotes: '"' and
// '\\' escaped with a backslash, every other byte (control characters too)
// as it is.
std::string message_quoted(std::string_view s);

// What was found, as the first part of an invalid-type or invalid-value message.
namespace found {
std::string null();
std::string boolean(bool v);
std::string integer(uint64_t v);
std::string integer(int64_t v);
std::string floating(double v);
std::string string(std::string_view s);
std::string sequence();
std::string map();
}  // namespace found

JsonReadError invalid_type(std::string_view found, std::string_view expected);
JsonReadError invalid_value(std::string_view found, std::string_view expected);
JsonReadError invalid_length(uint64_t count, std::string_view expected);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (and the two/one forms).
JsonReadError unknown_variant(std::string_view name, std::span<const std::string_view> names);
JsonReadError missing_field(std::string_view name);
JsonReadError duplicate_field(std::string_view name);
JsonReadError custom_error(std::string_view message);
// A fixed-length array with surplus elements, as the buffered reader words it:
// "invalid length {count}, expected {expected} elements in sequence".
JsonReadError surplus_elements(uint64_t count, uint64_t expected);

}  // namespace brelmor::json
