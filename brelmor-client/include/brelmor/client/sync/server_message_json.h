// The JSON form of a ServerMessage: the decoder of one WebSocket text frame,
// with "type" and "payload" in either order (the payload read in place when
// the type comes first, buffered otherwise), and the writer that the test
// server uses to speak as the COP server does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "brelmor/client/sync/messages.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::client::sync {

// One frame's whole text: one message, then only white space. Keeps no
// state; the error carries one message text with its place.
json::ReadResult<ServerMessage> decode_server_message(std::string_view frame);

// One message at the reader's position; the reader is left just behind it.
json::ReadResult<ServerMessage> read_server_message(json::TextReader& r);

// The payload of the kind numbered `kind` (an index of kServerMessageTags),
// the tag having been read already: in place, or from a buffered payload.
json::ReadResult<ServerMessage> read_server_message_payload_stream(size_t kind, json::TextReader& r);
json::ReadResult<ServerMessage> read_server_message_payload_content(size_t kind, json::BufferedValue&& v);

// Appends {"type":"…","payload":…} as the server writes it: every member of
// the message's own payload, the carried records in their own forms.
void write_server_message(std::string& out, const ServerMessage& m);
// The same with the payload member before the type member.
void write_server_message_payload_first(std::string& out, const ServerMessage& m);

}  // namespace brelmor::client::sync
