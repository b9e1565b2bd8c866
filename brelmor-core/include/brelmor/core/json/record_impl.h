// The generic record reading behind read.h: object and array forms, unknown,
// repeated and missing members, optional values and lists, for the text
// reader and for a BufferedValue. Included by read.h only.
#pragma once

#include <bit>
#include <cassert>

namespace brelmor::json {

namespace detail {

// Records have at most this many fields.
inline constexpr size_t kMaxFields = 64;

// The field of a name, or fields.size() for an unknown name. Names are
// unique in a record, so the search may start anywhere: it starts at `from`,
// the field after the last one met, since members mostly come in
// declaration order.
template <class T>
size_t find_field(const RecordSpec<T>& spec, std::string_view name, size_t from = 0) {
  const size_t n = spec.fields.size();
  for (size_t i = from; i < n; ++i) {
    if (spec.fields[i].name == name) return i;
  }
  for (size_t i = 0; i < from && i < n; ++i) {
    if (spec.fields[i].name == name) return i;
  }
  return n;
}

inline std::string struct_expected(std::string_view name) {
  std::string s = "struct ";
  s.append(name);
  return s;
}

inline std::string array_form_expected(std::string_view name, size_t count) {
  std::string s = "struct ";
  s.append(name).append(" with ").append(std::to_string(count)).append(" elements");
  return s;
}

// The fields not met in the object form, in declaration order. Only those
// with something to do are visited: an optional field's constructed value is
// already absent.
template <class T>
Status settle_missing(const RecordSpec<T>& spec, uint64_t seen, T& out) {
  for (uint64_t todo = spec.settle_mask & ~seen; todo != 0; todo &= todo - 1) {
    const Field<T>& f = spec.fields[static_cast<size_t>(std::countr_zero(todo))];
    if (f.presence == Presence::required) return missing_field(f.name);
    f.set_default(out);
  }
  return {};
}

// The array ended before field i: the fields that take a default in the
// array form do; the first one that does not fails.
template <class T>
Status settle_short_array(const RecordSpec<T>& spec, size_t i, T& out) {
  for (; i < spec.fields.size(); ++i) {
    const Field<T>& f = spec.fields[i];
    if (!f.array_default) return invalid_length(i, array_form_expected(spec.name, spec.fields.size()));
    if (f.set_default) f.set_default(out);
  }
  return {};
}

inline void push_step(TextReader& r, std::string_view name) {
  if (r.tracking_path()) r.path().emplace_back(std::string(name));
}
inline void push_step(TextReader& r, size_t index) {
  if (r.tracking_path()) r.path().emplace_back(index);
}
inline void pop_step(TextReader& r) {
  if (r.tracking_path()) r.path().pop_back();
}

template <class T>
Status read_object_form(TextReader& r, const RecordSpec<T>& spec, T& out) {
  assert(spec.fields.size() <= kMaxFields);
  if (auto e = r.begin_object(); !e.ok()) return e;
  const size_t n = spec.fields.size();
  uint64_t seen = 0;
  size_t next = 0;  // the field after the last one met
  std::string scratch;
  std::string_view name;
  for (;;) {
    auto more = r.member_begin();
    if (!more) return std::move(more).error();
    if (!*more) break;
    // The names from the expected one on are tried against the text itself
    // (an absent optional member only moves the match a little further);
    // any other name is read and looked up.
    size_t i = next;
    while (i < n && !r.take_key(spec.fields[i].name)) ++i;
    if (i < n) {
      name = spec.fields[i].name;
    } else {
      if (auto e = r.read_name(name, scratch); !e.ok()) return e;
      i = find_field(spec, name, next);
      if (auto e = r.member_colon(); !e.ok()) return e;
    }
    if (i == n) {
      push_step(r, name);
      if (auto e = r.skip_value(); !e.ok()) return e;
      pop_step(r);
      continue;
    }
    // Refused before the second value is read, whatever the first held.
    if (seen & (uint64_t{1} << i)) return r.locate(duplicate_field(spec.fields[i].name));
    seen |= uint64_t{1} << i;
    next = i + 1;
    push_step(r, spec.fields[i].name);
    if (auto e = spec.fields[i].read_text(r, out); !e.ok()) return e;
    pop_step(r);
  }
  if (auto e = settle_missing(spec, seen, out); !e.ok()) return r.locate(std::move(e).error());
  return {};
}

template <class T>
Status read_object_form(BufferedValue::Object&& members, const RecordSpec<T>& spec, T& out) {
  assert(spec.fields.size() <= kMaxFields);
  uint64_t seen = 0;
  size_t next = 0;
  for (auto& [name, value] : members) {
    const size_t i = find_field(spec, name, next);
    if (i == spec.fields.size()) continue;
    if (seen & (uint64_t{1} << i)) return duplicate_field(spec.fields[i].name);
    seen |= uint64_t{1} << i;
    next = i + 1;
    if (auto e = spec.fields[i].read_buffered(std::move(value), out); !e.ok()) return e;
  }
  return settle_missing(spec, seen, out);
}

}  // namespace detail

template <class T>
Status read_record(TextReader& r, const RecordSpec<T>& spec, T& out) {
  switch (r.peek()) {
    case Peek::object: return detail::read_object_form(r, spec, out);
    case Peek::array:
      if (spec.has_array_form) break;
      [[fallthrough]];
    default: return r.invalid_type_here(detail::struct_expected(spec.name));
  }
  if (auto e = r.begin_array(); !e.ok()) return e;
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    auto more = r.next_element();
    if (!more) return std::move(more).error();
    if (!*more) {
      if (auto e = detail::settle_short_array(spec, i, out); !e.ok()) return r.locate(std::move(e).error());
      return {};
    }
    detail::push_step(r, i);
    if (auto e = spec.fields[i].read_text(r, out); !e.ok()) return e;
    detail::pop_step(r);
  }
  return r.end_fixed_array();
}

template <class T>
Status read_record(BufferedValue&& v, const RecordSpec<T>& spec, T& out) {
  if (auto* members = std::get_if<BufferedValue::Object>(&v.v)) {
    return detail::read_object_form(std::move(*members), spec, out);
  }
  auto* items = std::get_if<BufferedValue::Array>(&v.v);
  if (!items || !spec.has_array_form) return invalid_type(v.describe(), detail::struct_expected(spec.name));
  const size_t n = spec.fields.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= items->size()) return detail::settle_short_array(spec, i, out);
    if (auto e = spec.fields[i].read_buffered(std::move((*items)[i]), out); !e.ok()) return e;
  }
  if (items->size() > n) return surplus_elements(items->size(), n);
  return {};
}

template <class T>
Status read_struct_payload(TextReader& r, const RecordSpec<T>& spec, std::string_view expected, T& out) {
  if (r.peek() != Peek::object) return r.invalid_type_here(expected);
  return detail::read_object_form(r, spec, out);
}

template <class T>
Status read_struct_payload(BufferedValue&& v, const RecordSpec<T>& spec, std::string_view expected, T& out) {
  auto* members = std::get_if<BufferedValue::Object>(&v.v);
  if (!members) return invalid_type(v.describe(), expected);
  return detail::read_object_form(std::move(*members), spec, out);
}

template <class T>
Status read_value(TextReader& r, std::optional<T>& out) {
  if (r.peek() == Peek::null_) {
    if (auto e = r.read_null(); !e.ok()) return e;
    out.reset();
    return {};
  }
  // A fresh inner value: nothing of an earlier one may show through.
  out.emplace();
  return read_value(r, *out);
}

template <class T>
Status read_value(BufferedValue&& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  return read_value(std::move(v), *out);
}

template <class T>
Status read_value(TextReader& r, std::vector<T>& out) {
  if (r.peek() != Peek::array) return r.invalid_type_here("a sequence");
  if (auto e = r.begin_array(); !e.ok()) return e;
  out.clear();
  for (size_t i = 0;; ++i) {
    auto more = r.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return {};
    detail::push_step(r, i);
    out.emplace_back();
    if (auto e = read_value(r, out.back()); !e.ok()) return e;
    detail::pop_step(r);
  }
}

template <class T>
Status read_value(BufferedValue&& v, std::vector<T>& out) {
  auto* items = std::get_if<BufferedValue::Array>(&v.v);
  if (!items) return invalid_type(v.describe(), "a sequence");
  out.clear();
  out.reserve(items->size());
  for (auto& item : *items) {
    out.emplace_back();
    if (auto e = read_value(std::move(item), out.back()); !e.ok()) return e;
  }
  return {};
}

template <class T>
ReadResult<T> read_json(std::string_view text) {
  TextReader r(text);
  return read_json<T>(r);
}

template <class T>
ReadResult<T> read_json(TextReader& r) {
  T out{};
  if (auto e = read_value(r, out); !e.ok()) return Unexpected{std::move(e).error()};
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

template <class T>
ReadResult<T> read_json_with_path(std::string_view text, std::vector<PathStep>& path_at_error) {
  TextReader r(text);
  r.track_path();
  T out{};
  if (auto e = read_value(r, out); !e.ok()) {
    path_at_error = std::move(r.path());
    return Unexpected{std::move(e).error()};
  }
  path_at_error.clear();
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

template <class T>
ReadResult<T> read_json(BufferedValue&& v) {
  T out{};
  if (auto e = read_value(std::move(v), out); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

}  // namespace brelmor::json
