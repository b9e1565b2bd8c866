// Turns the shared readers' status into a record-or-error result.
#pragma once

#include <utility>

#include "brelmor/core/json/read.h"

namespace brelmor::mission {

template <class T>
json::ReadResult<T> read_stream_as(json::TextReader& r) {
  T out{};
  if (auto e = json::read_value(r, out); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

template <class T>
json::ReadResult<T> read_content_as(json::BufferedValue&& v) {
  T out{};
  if (auto e = json::read_value(std::move(v), out); !e.ok()) return Unexpected{std::move(e).error()};
  return out;
}

}  // namespace brelmor::mission
