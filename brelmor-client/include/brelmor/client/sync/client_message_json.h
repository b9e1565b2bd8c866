// The JSON form of a ClientMessage: one compact text, "type" first, that is
// both the WebSocket frame and the `payload` column of an outbox row, and the
// reader that takes back everything the writer writes ("type" and "payload"
// in either order, the object or the [tag, payload] array form).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/client/sync/messages.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/result.h"
#include "brelmor/core/status.h"

namespace brelmor::client::sync {

// Why a message was not written. Nothing is sent or stored then.
struct MessageWriteError {
  std::string message;  // French, shown in the log
};

// Appends the message's envelope: {"type":"…","payload":…} with no white
// space, or {"type":"request_sync"}. Optional members of the message's own
// payload are written as null; the records inside keep their own forms.
void write_client_message(std::string& out, const ClientMessage& m);

// The compact text of one message: the WebSocket text frame and the outbox
// row's payload, byte for byte. A track whose coordinates are not finite
// (anywhere in the message, batches included) is refused: its text would
// not read back.
Expected<std::string, MessageWriteError> client_message_to_json(const ClientMessage& m);

// The text of the one WebSocket text frame that carries a message: every
// client message travels in a frame of its own.
struct TextFrame {
  std::string text;
};
Expected<TextFrame, MessageWriteError> encode_client_message(ClientMessage m);

// The same check on its own: ok when writable, else the French reason.
[[nodiscard]] BasicStatus<MessageWriteError> check_client_message(const ClientMessage& m);

// One message at the reader's position (white space may precede it); the
// reader is left just behind the message.
json::ReadResult<ClientMessage> read_client_message(json::TextReader& r);

// A whole text (an outbox row's payload): one message, then only white
// space, else "trailing characters".
json::ReadResult<ClientMessage> read_client_message_text(std::string_view text);

// One message held as a buffered value (an element of a buffered batch).
// Errors carry no position.
json::ReadResult<ClientMessage> read_client_message_content(json::BufferedValue&& v);

// The payload of the kind numbered `kind` (an index of kClientMessageTags),
// the tag having been read already: in place from the text, or from the
// buffered value of a payload that came before its tag.
json::ReadResult<ClientMessage> read_client_message_payload_stream(size_t kind, json::TextReader& r);
json::ReadResult<ClientMessage> read_client_message_payload_content(size_t kind, json::BufferedValue&& v);

}  // namespace brelmor::client::sync
