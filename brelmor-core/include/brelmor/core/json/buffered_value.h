// BufferedValue: one JSON value held in memory, keeping member order,
// repeated members and the class of each number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brelmor/core/json/error.h"

namespace brelmor::json {

class TextReader;
class Writer;

struct BufferedValue {
  struct Null {};
  struct Member;  // a (name, value) pair
  using Array = std::vector<BufferedValue>;
  using Object = std::vector<Member>;  // a list: order and repeats survive

  std::variant<Null, bool, uint64_t, int64_t, double, std::string, Array, Object> v;

  bool is_null() const { return std::holds_alternative<Null>(v); }
  // The found-value text of this value for error messages ("map", "integer `2`", ...).
  std::string describe() const;
};

// Not std::pair: a pair of an incomplete type cannot be checked for its
// constructors while BufferedValue is being defined.
struct BufferedValue::Member {
  Member() = default;
  Member(std::string name, BufferedValue value) : first(std::move(name)), second(std::move(value)) {}
  std::string first;
  BufferedValue second;
};

// Reads one value with the text reader's syntax rules; every level of
// nesting counts against the depth limit.
ReadResult<BufferedValue> read_buffered(TextReader& reader);
ReadResult<BufferedValue> parse_buffered(std::string_view whole_text);

// Appends the value to `w`: members in their order, repeats kept; integers
// as they were read, other numbers in the writer's shortest form (so 1e2
// becomes 100.0).
void write_buffered(Writer& w, const BufferedValue& value);

}  // namespace brelmor::json
