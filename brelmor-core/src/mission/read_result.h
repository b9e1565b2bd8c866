// Turns the shared readers' status into a record-or-error result.
#pragma once

#include <utility>

#include "brelmor/core/json/read.h"

namespace brelmor::mission {

template <class T>
json::ReadResult<T> read_stream_as(json::TextReader& r) {
  T out{};
  if (auto e = json::read_value(r, out)) return Unexpected{std::move(*e)};
  return out;
}

template <class T>
json::ReadResult<T> read_content_as(json::BufferedValue&& v) {
  T out{};
  if (auto e = json::read_value(std::move(v), out)) return Unexpected{std::move(*e)};
  return out;
}

}  // namespace brelmor::mission
