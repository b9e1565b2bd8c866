/*
 * Turns JSON into typed values, either straight from the text through a TextReader or from a
 * BufferedValue held in memory. The text readers look at the next token first, so that a wrong
 * type is reported by the TextReader, and use locate to put a position on errors of range or
 * content. The buffered ones have no text to point into and return their errors without a
 * position. Integers from both sources meet in integer_from, which checks the range. On failure a
 * single value keeps its old content, while a pair or an enum index may already be overwritten.
 */
#include "brelmor/core/json/read.h"

#include <limits>

namespace brelmor::json {

std::string render_path(const std::vector<PathStep>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (const auto* name = std::get_if<std::string>(&path[i])) {
      // A dot goes before a name except at the start, and an index takes none: the steps "a", 3,
      // "b" give a[3].b.
      if (i > 0) out += '.';
      out += *name;
    } else {
      out += '[';
      out += std::to_string(std::get<size_t>(path[i]));
      out += ']';
    }
  }
  return out;
}

std::string display_with_path(const JsonReadError& error, const std::vector<PathStep>& path) {
  if (path.empty()) return error.display();
  return render_path(path) + ": " + error.display();
}

namespace {

constexpr std::string_view kDateExpected = "an RFC 3339 formatted date and time string";
constexpr std::string_view kPairExpected = "an array of length 2";

template <class I>
Status integer_from(const Number& n, I& out, std::string_view expected) {
  switch (n.cls) {
    case Number::Class::unsigned_integer:
      if (n.u <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(n.u);
        return {};
      }
      return invalid_value(found::integer(n.u), expected);
    case Number::Class::negative_integer:
      // A negative number cannot fit an unsigned target and drops through to the error; for a
      // signed one only the lower bound can fail.
      if constexpr (std::is_signed_v<I>) {
        if (n.i >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
          out = static_cast<I>(n.i);
          return {};
        }
      }
      return invalid_value(found::integer(n.i), expected);
    // Numbers with a fraction or an exponent land here even when whole, such as 1.0 or 1e3. So do
    // -0 and integers outside the 64-bit ranges, because the reader classes them as floating.
    case Number::Class::floating: break;
  }
  return invalid_type(found::floating(n.f), expected);
}

template <class I>
Status read_integer(TextReader& r, I& out, std::string_view expected) {
  if (r.peek() != Peek::number) return r.invalid_type_here(expected);
  Number n{Number::Class::unsigned_integer};
  if (auto e = r.read_number(n); !e.ok()) return e;
  // integer_from knows no position. The reader already stands behind the number, so locate points
  // at its last byte.
  if (auto e = integer_from(n, out, expected); !e.ok()) return r.locate(std::move(e).error());
  return {};
}

// The number a buffered value holds, if it holds one.
std::optional<Number> buffered_number(const BufferedValue& v) {
  Number n{Number::Class::unsigned_integer};
  if (const auto* u = std::get_if<uint64_t>(&v.v)) {
    n.u = *u;
  } else if (const auto* i = std::get_if<int64_t>(&v.v)) {
    n.cls = Number::Class::negative_integer;
    n.i = *i;
  } else if (const auto* f = std::get_if<double>(&v.v)) {
    n.cls = Number::Class::floating;
    n.f = *f;
  } else {
    return std::nullopt;
  }
  return n;
}

template <class I>
Status read_integer(BufferedValue&& v, I& out, std::string_view expected) {
  auto n = buffered_number(v);
  if (!n) return invalid_type(v.describe(), expected);
  return integer_from(*n, out, expected);
}

}  // namespace

Status read_value(TextReader& r, std::string& out) {
  if (r.peek() != Peek::string) return r.invalid_type_here("a string");
  std::string scratch;
  auto s = r.read_string(scratch);
  if (!s) return std::move(s).error();
  // A string with escapes was decoded into scratch and can be moved out; one without is a view
  // into the text and has to be copied.
  if (!scratch.empty() && s->data() == scratch.data()) out = std::move(scratch);
  else out.assign(s->data(), s->size());
  return {};
}

Status read_value(TextReader& r, double& out) {
  if (r.peek() != Peek::number) return r.invalid_type_here("f64");
  Number n{Number::Class::unsigned_integer};
  if (auto e = r.read_number(n); !e.ok()) return e;
  out = n.as_double();
  return {};
}

Status read_value(TextReader& r, uint8_t& out) { return read_integer(r, out, "u8"); }
Status read_value(TextReader& r, uint16_t& out) { return read_integer(r, out, "u16"); }
Status read_value(TextReader& r, uint32_t& out) { return read_integer(r, out, "u32"); }
Status read_value(TextReader& r, uint64_t& out) { return read_integer(r, out, "u64"); }
Status read_value(TextReader& r, int32_t& out) { return read_integer(r, out, "i32"); }
Status read_value(TextReader& r, int64_t& out) { return read_integer(r, out, "i64"); }

Status read_value(TextReader& r, bool& out) {
  auto b = r.read_bool();
  if (!b) return std::move(b).error();
  out = *b;
  return {};
}

Status read_value(TextReader& r, DateTime& out) {
  if (r.peek() != Peek::string) return r.invalid_type_here(kDateExpected);
  // A date in the form this program writes is read in place: its bytes are
  // plain, so the string is exactly them.
  if (!r.general_roads()) {
    // offset() is at the opening quotation mark, hence the + 1 below. A length of 0 means the
    // bytes are not in that form. t is separate from out, so a failed attempt leaves out alone
    // before the general road starts.
    DateTime t;
    const size_t length = read_written_rfc3339(r.text().substr(r.offset() + 1), t);
    if (length != 0 && r.take_plain_string(length)) {
      out = t;
      return {};
    }
  }
  std::string scratch;
  auto s = r.read_string(scratch);
  if (!s) return std::move(s).error();
  auto t = r.general_roads() ? parse_rfc3339_general(*s) : parse_rfc3339(*s);
  if (!t) return r.locate(custom_error(t.error()));
  out = *t;
  return {};
}

Status read_value(TextReader& r, std::array<double, 2>& out) {
  if (r.peek() != Peek::array) return r.invalid_type_here(kPairExpected);
  if (auto e = r.begin_array(); !e.ok()) return e;
  for (size_t i = 0; i < 2; ++i) {
    auto more = r.next_element();
    if (!more) return std::move(more).error();
    // [1] stops here with i = 1: "invalid length 1, expected an array of length 2".
    if (!*more) return r.locate(invalid_length(i, kPairExpected));
    // The step is removed only after success. On an error it stays, so that the path still names
    // the failing element when display_with_path renders it.
    if (r.tracking_path()) r.path().emplace_back(i);
    if (auto e = read_value(r, out[i]); !e.ok()) return e;
    if (r.tracking_path()) r.path().pop_back();
  }
  // Consumes the closing bracket and refuses a third element.
  return r.end_fixed_array();
}

Status read_value(BufferedValue&& v, std::string& out) {
  if (auto* s = std::get_if<std::string>(&v.v)) {
    out = std::move(*s);
    return {};
  }
  return invalid_type(v.describe(), "a string");
}

Status read_value(BufferedValue&& v, double& out) {
  auto n = buffered_number(v);
  if (!n) return invalid_type(v.describe(), "f64");
  out = n->as_double();
  return {};
}

Status read_value(BufferedValue&& v, uint8_t& out) { return read_integer(std::move(v), out, "u8"); }
Status read_value(BufferedValue&& v, uint16_t& out) { return read_integer(std::move(v), out, "u16"); }
Status read_value(BufferedValue&& v, uint32_t& out) { return read_integer(std::move(v), out, "u32"); }
Status read_value(BufferedValue&& v, uint64_t& out) { return read_integer(std::move(v), out, "u64"); }
Status read_value(BufferedValue&& v, int32_t& out) { return read_integer(std::move(v), out, "i32"); }
Status read_value(BufferedValue&& v, int64_t& out) { return read_integer(std::move(v), out, "i64"); }

Status read_value(BufferedValue&& v, bool& out) {
  if (const auto* b = std::get_if<bool>(&v.v)) {
    out = *b;
    return {};
  }
  return invalid_type(v.describe(), "a boolean");
}

Status read_value(BufferedValue&& v, DateTime& out) {
  const auto* s = std::get_if<std::string>(&v.v);
  if (!s) return invalid_type(v.describe(), kDateExpected);
  auto t = parse_rfc3339(*s);
  if (!t) return custom_error(t.error());
  out = *t;
  return {};
}

Status read_value(BufferedValue&& v, std::array<double, 2>& out) {
  auto* items = std::get_if<BufferedValue::Array>(&v.v);
  if (!items) return invalid_type(v.describe(), kPairExpected);
  for (size_t i = 0; i < 2; ++i) {
    if (i >= items->size()) return invalid_length(i, kPairExpected);
    if (auto e = read_value(std::move((*items)[i]), out[i]); !e.ok()) return e;
  }
  // The full count is known here, unlike in the text: three items give "invalid length 3, expected
  // 2 elements in sequence".
  if (items->size() > 2) return surplus_elements(items->size(), 2);
  return {};
}

JsonReadError surplus_elements(uint64_t count, uint64_t expected) {
  return custom_error("invalid length " + std::to_string(count) + ", expected " + std::to_string(expected) +
                      " elements in sequence");
}

// Linear search by exact bytes; the first of two equal names wins. names.size() means not found,
// so callers must test for it before using the index.
static size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

// Accepts "name" or {"name": null} and sets index to the place of that name in names. An unknown
// name returns an error and leaves index at names.size().
Status read_enum_index(TextReader& r, std::span<const std::string_view> names, size_t& index) {
  std::string scratch;
  switch (r.peek()) {
    case Peek::string: {
      auto s = r.read_string(scratch);
      if (!s) return std::move(s).error();
      index = find_name(names, *s);
      if (index == names.size()) return r.locate(unknown_variant(*s, names));
      return {};
    }
    case Peek::object: {
      if (auto e = r.begin_object(); !e.ok()) return e;
      std::string_view name;
      auto more = r.next_member(name, scratch);
      if (!more) return std::move(more).error();
      // An empty object names no value.
      if (!*more) return r.syntax_error("expected value");
      index = find_name(names, name);
      if (index == names.size()) return r.locate(unknown_variant(name, names));
      switch (r.peek()) {
        case Peek::null_:
          if (auto e = r.read_null(); !e.ok()) return e;
          break;
        case Peek::object: return r.invalid_type_here("unit");
        default: return r.invalid_type_here("unit");
      }
      // Exactly one member: only the closing brace may follow.
      r.skip_ws();
      if (r.offset() >= r.text().size()) return r.syntax_error("EOF while parsing an object");
      // Looked at by hand, because next_member would accept a comma and read a second name instead
      // of refusing it here.
      if (r.text()[r.offset()] != '}') return r.error_at_byte(r.offset(), "expected value");
      // Called only to consume the brace and close the container.
      auto end = r.next_member(name, scratch);
      if (!end) return std::move(end).error();
      return {};
    }
    // At the end of the text invalid_type_here reports the end of input and does not use the
    // expected text.
    case Peek::end: return r.invalid_type_here("");
    default: return r.error_at_byte(r.offset(), "expected value");
  }
}

Status read_enum_index(BufferedValue&& v, std::span<const std::string_view> names, size_t& index) {
  if (const auto* s = std::get_if<std::string>(&v.v)) {
    index = find_name(names, *s);
    if (index == names.size()) return unknown_variant(*s, names);
    return {};
  }
  auto* members = std::get_if<BufferedValue::Object>(&v.v);
  if (!members) return invalid_type(v.describe(), "string or map");
  if (members->size() != 1) return invalid_value(found::map(), "map with a single key");
  auto& [name, value] = members->front();
  index = find_name(names, name);
  if (index == names.size()) return unknown_variant(name, names);
  if (value.is_null()) return {};
  // Here {} also passes for the unit payload, whereas the text form takes null alone.
  if (const auto* inner = std::get_if<BufferedValue::Object>(&value.v); inner && inner->empty()) {
    return {};
  }
  return invalid_type(value.describe(), "unit");
}

}  // namespace brelmor::json
