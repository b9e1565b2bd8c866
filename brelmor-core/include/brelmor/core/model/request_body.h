// Reading a record posted to the local HTTP API: the content type, the size
// limit, one pass over the body keeping the member path, and the answer the
// client gets when the body does not read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "brelmor/core/json/error.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/track.h"
#include "brelmor/core/result.h"

namespace brelmor::model {

// The largest body read (2 MiB); one byte more is refused with 413.
inline constexpr size_t MAX_REQUEST_BODY = 2097152;

// The answer to a body that does not read (text/plain; charset=utf-8).
struct BodyRejection {
  int status;
  std::string text;
};

// A body that does not read: whether the text or the record is at fault,
// and the message with its path and position.
struct BodyError {
  json::ErrorCategory category;
  std::string message;  // "trail[2]: missing field `timestamp` at line 1 column 80"
};

// application/json, or application/<anything>+json, with or without
// parameters (type and subtype compared without case).
bool is_json_content_type(std::string_view content_type);

Expected<Track, BodyError> deserialize_track_body(std::string_view body);
Expected<ChatMessage, BodyError> deserialize_chat_body(std::string_view body);

// The whole reading: 415 without a JSON content type (the body unread), 413
// beyond MAX_REQUEST_BODY, 400 for broken JSON, 422 for JSON that does not
// fit the record.
Expected<Track, BodyRejection> read_track_request(std::string_view content_type, std::string_view body);
Expected<ChatMessage, BodyRejection> read_chat_request(std::string_view content_type, std::string_view body);

// The answers the server gives when the body cannot be gathered.
BodyRejection body_too_large();                                    // 413
BodyRejection body_not_received(std::string_view connection_error);  // 400
BodyRejection unsupported_content_type();                          // 415
BodyRejection body_error_answer(const BodyError& e);               // 400 or 422

}  // namespace brelmor::model
