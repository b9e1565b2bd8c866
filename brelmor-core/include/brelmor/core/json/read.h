// The record readers: one set of rules for every record of the system, read
// from text (in place) or from a BufferedValue.
//
// A record type T gets its reader by specialising RecordReader<T> with a
// RecordSpec: its name and its fields in declaration order. An enumeration E
// gets its wire names by specialising EnumNames<E> (names in declaration
// order, the enumerator's value being its index).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::json {

enum class Presence { required, optional, defaulted };

template <class T>
struct Field {
  std::string_view name;
  Presence presence;
  // In the array form, may be left out at the end and then takes its default.
  bool array_default = false;
  Status (*read_text)(TextReader&, T&);
  Status (*read_buffered)(BufferedValue&&, T&);
  // Gives a missing defaulted field its default. nullptr: the value the
  // record was constructed with is the default.
  void (*set_default)(T&) = nullptr;
};

template <class T>
struct RecordSpec {
  std::string_view name;  // "Track": expected text "struct Track"
  std::span<const Field<T>> fields;
  bool has_array_form = true;
  // The fields that a missing member leaves something to do for: a required
  // one (an error) or one with a default to set.
  uint64_t settle_mask = settle_mask_of(fields);

  static constexpr uint64_t settle_mask_of(std::span<const Field<T>> fields) {
    uint64_t mask = 0;
    for (size_t i = 0; i < fields.size() && i < 64; ++i) {
      const Field<T>& f = fields[i];
      if (f.presence == Presence::required || (f.presence == Presence::defaulted && f.set_default)) {
        mask |= uint64_t{1} << i;
      }
    }
    return mask;
  }
};

template <class T>
struct RecordReader;  // static const RecordSpec<T>& spec();

template <class E>
struct EnumNames;  // static constexpr std::array<std::string_view, N> kNames;

template <class T>
concept JsonRecord = requires { RecordReader<T>::spec(); };
template <class E>
concept JsonEnum = std::is_enum_v<E> && requires { EnumNames<E>::kNames; };

// Shared field readers, one per value kind.
Status read_value(TextReader& r, std::string& out);
Status read_value(TextReader& r, double& out);
Status read_value(TextReader& r, uint8_t& out);
Status read_value(TextReader& r, uint16_t& out);
Status read_value(TextReader& r, uint32_t& out);
Status read_value(TextReader& r, uint64_t& out);
Status read_value(TextReader& r, int32_t& out);
Status read_value(TextReader& r, int64_t& out);
Status read_value(TextReader& r, bool& out);
Status read_value(TextReader& r, DateTime& out);
Status read_value(TextReader& r, std::array<double, 2>& out);  // coordinate pair

Status read_value(BufferedValue&& v, std::string& out);
Status read_value(BufferedValue&& v, double& out);
Status read_value(BufferedValue&& v, uint8_t& out);
Status read_value(BufferedValue&& v, uint16_t& out);
Status read_value(BufferedValue&& v, uint32_t& out);
Status read_value(BufferedValue&& v, uint64_t& out);
Status read_value(BufferedValue&& v, int32_t& out);
Status read_value(BufferedValue&& v, int64_t& out);
Status read_value(BufferedValue&& v, bool& out);
Status read_value(BufferedValue&& v, DateTime& out);
Status read_value(BufferedValue&& v, std::array<double, 2>& out);

// Enumerations by index into their names.
Status read_enum_index(TextReader& r, std::span<const std::string_view> names, size_t& index);
Status read_enum_index(BufferedValue&& v, std::span<const std::string_view> names, size_t& index);

template <JsonEnum E>
Status read_value(TextReader& r, E& out) {
  size_t i = 0;
  if (auto e = read_enum_index(r, EnumNames<E>::kNames, i); !e.ok()) return e;
  out = static_cast<E>(i);
  return {};
}
template <JsonEnum E>
Status read_value(BufferedValue&& v, E& out) {
  size_t i = 0;
  if (auto e = read_enum_index(std::move(v), EnumNames<E>::kNames, i); !e.ok()) return e;
  out = static_cast<E>(i);
  return {};
}

// The generic record reading (object and array forms, unknown, repeated,
// missing and null members). Implemented in record_impl.h.
template <class T>
Status read_record(TextReader& r, const RecordSpec<T>& spec, T& out);
template <class T>
Status read_record(BufferedValue&& v, const RecordSpec<T>& spec, T& out);
// A struct-shaped sync payload: object form only; anything else fails with
// invalid type, expected `expected` ("struct variant ClientMessage::TrackDelete").
template <class T>
Status read_struct_payload(TextReader& r, const RecordSpec<T>& spec, std::string_view expected, T& out);
template <class T>
Status read_struct_payload(BufferedValue&& v, const RecordSpec<T>& spec, std::string_view expected, T& out);

template <JsonRecord T>
Status read_value(TextReader& r, T& out) {
  return read_record(r, RecordReader<T>::spec(), out);
}
template <JsonRecord T>
Status read_value(BufferedValue&& v, T& out) {
  return read_record(std::move(v), RecordReader<T>::spec(), out);
}

// Optional: null is absent; anything else is read with the inner kind.
template <class T>
Status read_value(TextReader& r, std::optional<T>& out);
template <class T>
Status read_value(BufferedValue&& v, std::optional<T>& out);
// List: an array read element by element ("a sequence").
template <class T>
Status read_value(TextReader& r, std::vector<T>& out);
template <class T>
Status read_value(BufferedValue&& v, std::vector<T>& out);

// A whole text: one value, then only white space.
template <class T>
ReadResult<T> read_json(std::string_view text);
// The same from a reader over the whole text that the caller set up.
template <class T>
ReadResult<T> read_json(TextReader& r);
// Same, keeping the path for the error (request bodies).
template <class T>
ReadResult<T> read_json_with_path(std::string_view text, std::vector<PathStep>& path_at_error);
template <class T>
ReadResult<T> read_json(BufferedValue&& v);

// The message of a request body that does not read: the rendered path and
// ": " in front when the path holds a step, then the display text.
std::string display_with_path(const JsonReadError& error, const std::vector<PathStep>& path);

}  // namespace brelmor::json

// A field whose reader is the shared reader of its member's type.
#define BRELMOR_JSON_FIELD(Type, member, presence, array_default)                                   \
  ::brelmor::json::Field<Type> {                                                                    \
    #member, presence, array_default,                                                               \
        [](::brelmor::json::TextReader& r, Type& t) { return ::brelmor::json::read_value(r, t.member); }, \
        [](::brelmor::json::BufferedValue&& v, Type& t) {                                           \
          return ::brelmor::json::read_value(std::move(v), t.member);                               \
        },                                                                                          \
        nullptr                                                                                     \
  }

#include "brelmor/core/json/record_impl.h"
