// Turns the shared field readers' status into a record result.
#pragma once

#include <utility>

#include "brelmor/core/json/read.h"

namespace brelmor::model::detail {

// T must be default-constructible. A failed read may leave it partly filled, so only the error is
// returned and the partial value is dropped.
template <class T>
json::ReadResult<T> read_stream(json::TextReader& r) {
  T out{};
  if (auto e = json::read_value(r, out); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

template <class T>
json::ReadResult<T> read_content(json::BufferedValue&& v) {
  T out{};
  if (auto e = json::read_value(std::move(v), out); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

// The index of the matching name is cast to the enum, so the name list must follow the
// enumerators, numbered from 0 without gaps. Matching is exact, and an unknown name yields an
// error built from that name and the accepted list.
template <class T>
json::ReadResult<T> enum_from_name(std::string_view name) {
  const auto& names = json::EnumNames<T>::kNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<T>(i);
  return Unexpected{json::unknown_variant(name, names)};
}

}  // namespace brelmor::model::detail
