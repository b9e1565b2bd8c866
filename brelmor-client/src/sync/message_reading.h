// What the readers and writers of both sync message directions share: turning
// a payload read into the message variant, keeping the result of an envelope
// reading, and the visitor that writes a payload by its alternative.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "brelmor/core/json/envelope.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::client::sync::detail {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Reading one message type (ClientMessage or ServerMessage).
template <class Message>
struct MessageReading {
  using Result = json::ReadResult<Message>;

  // One struct-shaped payload from either input into a fresh variant;
  // `expected` is the text of an error about its shape.
  template <class P, class In>
  static Result struct_payload(In&& in, const json::RecordSpec<P>& spec, std::string_view expected) {
    P p{};
    if (auto e = json::read_struct_payload(std::forward<In>(in), spec, expected, p); !e.ok()) return Unexpected{std::move(e).error()};
    return Message{std::move(p)};
  }

  // A payload read by a record reader of the model, wrapped as variant P.
  template <class P, class R>
  static Result record_payload(R&& result) {
    if (!result) return Unexpected{std::move(result).error()};
    return Message{P{std::move(*result)}};
  }

  static Result fail(json::JsonReadError e) { return Unexpected{std::move(e)}; }

  // Keeps a successful message in `out`, else hands its error on.
  template <class R>
  static json::Status keep(R&& result, std::optional<Message>& out) {
    if (!result) return std::move(result).error();
    out = std::move(*result);
    return {};
  }

  // The envelope readers that read a payload in place or buffered into
  // `out`; `absent` is left for the caller.
  static json::EnvelopeReaders readers(std::optional<Message>& out, Result (*stream)(size_t, json::TextReader&),
                                       Result (*content)(size_t, json::BufferedValue&&)) {
    json::EnvelopeReaders r;
    r.in_place = [&out, stream](size_t kind, json::TextReader& tr) { return keep(stream(kind, tr), out); };
    r.buffered = [&out, content](size_t kind, json::BufferedValue&& v) {
      return keep(content(kind, std::move(v)), out);
    };
    return r;
  }
};

// {"key": value}: the payload of the messages that name one thing by its id.
inline void write_text_object(json::Writer& w, std::string_view key, const std::string& value) {
  w.begin_object();
  w.key(key);
  w.string(value);
  w.end_object();
}

}  // namespace brelmor::client::sync::detail
